/*
 * One row of the viewer's file list, built once with fixed positions from the skin layout on a
 * page-coloured segment. InitRow gives the empty row its two-digit number and background picture.
 * ShowRow fills the fields from a scanned list row and stores FileIndex, and ShowCheck colours the
 * check results. A release of the number button with tag 406 reaches RowAction(6), which hands the
 * stored FileIndex to OpenInConverter.
 */
#include "viewer/FileRow.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QTextDocument>

#include <cmath>

#include "model/Cp932.h"
#include "scan/ListExport.h"
#include "ui/SkinLayout.h"
#include "ui/UiLook.h"

namespace keld::viewer {

namespace {

namespace layout = ui::layout;

// The row keeps this text in CP932; it is turned into UTF-8 first, then into a QString.
QString FromCp932(const std::string& text)
{
    return QString::fromStdString(cp932::ToUtf8(text));
}

// Read-only, with no frame and no scroll bars, so text longer than the field is cut off rather
// than scrolled.
QPlainTextEdit* Memo(QWidget* parent, const QRect& place)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setFont(ui::TextFont(12));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, ui::kReadOnlyField);
    palette.setColor(QPalette::Text, Qt::black);
    memo->setPalette(palette);
    memo->setGeometry(place);
    return memo;
}

// The translucent background lets FieldBackground's picture show behind the text.
QLabel* Centred(QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ui::TextFont(12));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(place);
    return label;
}

// Text is replaced only when it differs, so showing the same row again does not rebuild the
// document.
void SetLines(QPlainTextEdit* memo, const QString& text)
{
    if (memo->toPlainText() != text) {
        memo->setPlainText(text);
    }
}

/// The width a line of `memo` has for its text.
int LineRoom(const QPlainTextEdit* memo)
{
    // documentMargin is a real number; rounding it up keeps the room on the small side, so text
    // measured against it does not overrun.
    const int margin = static_cast<int>(std::ceil(memo->document()->documentMargin()));
    return memo->contentsRect().width() - 2 * margin - memo->cursorWidth();
}

/// `name` as the two lines of the file-name field give room for it: whole
/// when it fits one line; else broken after its last space, "_" or "-" that
/// the first line holds, the rest shortened in the middle (so the extension
/// stays); with no such break, one line shortened in the middle. A word is
/// never broken across the lines.
QString FittedName(const QFontMetrics& metrics, const QString& name, int room)
{
    if (metrics.horizontalAdvance(name) <= room) {
        return name;
    }
    qsizetype firstLine = 0;
    // firstLine becomes the length of the longest prefix that fits. For "my_long_file.wav" with
    // room for 9 characters it is 9 ("my_long_f").
    while (firstLine < name.size() && metrics.horizontalAdvance(name.left(firstLine + 1)) <= room) {
        ++firstLine;
    }
    // Only characters on the first line count as breaks; in the example the last one is the "_" at
    // index 7.
    qsizetype lastBreak = -1;
    for (qsizetype i = 0; i < firstLine; ++i) {
        if (name[i] == QLatin1Char(' ') || name[i] == QLatin1Char('_') || name[i] == QLatin1Char('-')) {
            lastBreak = i;
        }
    }
    // A break at index 0 would leave the first line empty, so it is handled like no break at all.
    if (lastBreak <= 0) {
        return metrics.elidedText(name, Qt::ElideMiddle, room);
    }
    const qsizetype restStart = lastBreak + 1;
    // A space is dropped at the line end, while "_" and "-" stay: the example gives "my_long_"
    // over "file.wav", which is elided in the middle if it is still too wide.
    const QString head = name.left(name[lastBreak] == QLatin1Char(' ') ? lastBreak : restStart);
    return head + QLatin1Char('\n') + metrics.elidedText(name.mid(restStart), Qt::ElideMiddle, room);
}

/// The colour of text of `tone`: black, amber or red.
QColor InkOf(CheckTone tone)
{
    switch (tone) {
    case CheckTone::Fail:
        return QColor(255, 0, 0);
    case CheckTone::Warn:
        return QColor(0xD9, 0x7A, 0x00);
    case CheckTone::Plain:
        break;
    }
    // Plain, and any value the switch does not name, gives black.
    return QColor(0, 0, 0);
}

void SetInk(QWidget* widget, QPalette::ColorRole role, CheckTone tone)
{
    QPalette palette = widget->palette();
    palette.setColor(role, InkOf(tone));
    widget->setPalette(palette);
}

/// The largest font from the number's own size down that shows `number`
/// whole in `label`.
QFont NumberFont(const QLabel* label, const QString& number)
{
    constexpr int kLargest = 11;
    constexpr int kSmallest = 6;
    QFont font = ui::TextFont(kLargest);
    // Tries sizes from 11 down to 7 and stops at the first that fits. Size 6 is never set, so a
    // number too wide even at 7 keeps size 7.
    for (int pixels = kLargest; pixels > kSmallest; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(number) <= label->contentsRect().width()) {
            break;
        }
    }
    return font;
}

}  // namespace

FileRow::FileRow(int tag, const ui::PictureList* pictures, QWidget* parent) : QWidget(parent), pictures_(pictures)
{
    // The tag names the object, e.g. tag 3 gives "FileRows3".
    setObjectName(QStringLiteral("FileRows%1").arg(tag));
    setFixedSize(layout::kViewerFirstRow.size());

    Segment = new QWidget(this);
    Segment->setGeometry(rect());
    Segment->setAutoFillBackground(true);
    QPalette palette = Segment->palette();
    palette.setColor(QPalette::Window, ui::kPageColour);
    Segment->setPalette(palette);

    // The picture source answers only group 4, with this row's pictures; every other group gets
    // null.
    NumberButton = new ui::ImageButton([this](int group) { return group == 4 ? pictures_ : nullptr; }, Segment);
    NumberButton->setGeometry(layout::kViewerRowSelectButton);
    NumberButton->setToolTip(QStringLiteral("コンバーターで表示"));
    NumberButton->setAccessibleName(QStringLiteral("表示 %1").arg(tag));
    // Tags split into group and index: 406 gives group 406/100 = 4 and index 406%100 = 6. Other
    // groups are ignored.
    connect(NumberButton, &ui::ImageButton::Released, this, [this](int tag) {
        if (tag / 100 == 4) {
            RowAction(tag % 100);
        }
    });

    // The number lies on the button; a press on it is a press on the button.
    NumberLabel = new QLabel(NumberButton);
    NumberLabel->setGeometry(layout::kViewerRowNumber);
    NumberLabel->setAlignment(Qt::AlignCenter);
    NumberLabel->setFont(ui::TextFont(11));
    NumberLabel->setAttribute(Qt::WA_TranslucentBackground);
    NumberLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    FieldBackground = new QLabel(Segment);
    FieldBackground->setGeometry(layout::kViewerRowBackground);

    const auto& columns = layout::kViewerColumns;
    // The fields are children of FieldBackground, so the column rectangles are relative to it.
    FileName = Memo(FieldBackground, columns[0].field);
    // No wrapping, so only the line break that FittedName inserts splits the name, and a word is
    // never wrapped.
    FileName->setLineWrapMode(QPlainTextEdit::NoWrap);
    Title = Memo(FieldBackground, columns[1].field);
    CMLength = Centred(FieldBackground, columns[2].field);
    Channels = Centred(FieldBackground, columns[3].field);
    Loudness = Centred(FieldBackground, columns[4].field);
    Verdict = Centred(FieldBackground, columns[5].field);
    CodeInfo = Memo(FieldBackground, columns[6].field);
    Limitation = Memo(FieldBackground, columns[7].field);
    Attachments = Centred(FieldBackground, columns[8].field);
    Comment = Centred(FieldBackground, columns[9].field);
}

void FileRow::InitRow(int number)
{
    // "%02d" shows 7 as "07"; ShowRow later replaces it with the row's own number text.
    NumberLabel->setText(QString::asprintf("%02d", number));
    NumberButton->SetTag(406);
    if (pictures_ != nullptr) {
        // Without pictures, the background stays empty.
        FieldBackground->setPixmap(QPixmap::fromImage(pictures_->Picture(1)));
    }
}

void FileRow::ShowRow(const scan::ListRow& row, int fileIndex, int codeSelection)
{
    // Kept for RowAction, which passes it to OpenInConverter.
    FileIndex = fileIndex;
    const QString number = QString::fromStdString(row.number);
    // The font is chosen from the label's width before the text is set.
    NumberLabel->setFont(NumberFont(NumberLabel, number));
    NumberLabel->setText(number);
    NumberButton->setAccessibleName(QStringLiteral("表示 %1").arg(number));
    const QString fileName = QString::fromStdString(row.fileNameUtf8);
    SetLines(FileName, FittedName(FileName->fontMetrics(), fileName, LineRoom(FileName)));
    // The full name goes in the tooltip, since the field may show it shortened.
    FileName->setToolTip(fileName);
    SetLines(Title, FromCp932(row.titleCp932));
    CMLength->setText(FromCp932(row.cmLengthCp932));
    QPalette palette = CMLength->palette();
    // A flagged length is red, anything else black: the same colours InkOf gives Fail and Plain.
    palette.setColor(QPalette::WindowText, row.lengthFlagged ? QColor(255, 0, 0) : QColor(0, 0, 0));
    CMLength->setPalette(palette);
    Channels->setText(QString::fromUtf8(row.ChannelsMark().data(), static_cast<qsizetype>(row.ChannelsMark().size())));
    // With no code for this selection, CodeInfo keeps the text it showed before.
    if (const std::optional<std::string> code = row.CodeCp932(codeSelection)) {
        SetLines(CodeInfo, FromCp932(*code));
    }
    SetLines(Limitation, FromCp932(row.limitationCp932));
    const QString mark = QString::fromUtf8(scan::kMarkUtf8.data(), static_cast<qsizetype>(scan::kMarkUtf8.size()));
    Attachments->setText(row.attachment ? mark : QString());
    Comment->setText(row.comment ? mark : QString());
}

void FileRow::ShowCheck(const RowCheck& check, CheckTone expiry)
{
    Loudness->setText(check.loudness);
    SetInk(Loudness, QPalette::WindowText, check.loudnessTone);
    Verdict->setText(check.verdict);
    SetInk(Verdict, QPalette::WindowText, check.verdictTone);
    Segment->setToolTip(check.findings);
    // The expiry tone colours Limitation's Text role, the role a QPlainTextEdit draws its text
    // with, unlike the labels' WindowText.
    SetInk(Limitation, QPalette::Text, expiry);
}

void FileRow::ShowSelected(bool selected)
{
    if (selected) {
        NumberButton->ShowPressed();
    } else {
        NumberButton->ShowNormal();
    }
}

void FileRow::RowAction(int index)
{
    // Only index 6 acts, and only when a callback is set; any other index does nothing.
    if (index == 6 && OpenInConverter) {
        OpenInConverter(FileIndex);
    }
}

}  // namespace keld::viewer
