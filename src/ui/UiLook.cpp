#include "ui/UiLook.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace keld::ui {

namespace {

/// The families of `font` from the one it matches onwards, or all of them
/// when it matches none: fonts asking for these get the same face, without
/// looking again for the families before it, which are not installed.
QStringList FromMatchedFamily(const QFont& font)
{
    const QStringList families = font.families();
    const qsizetype matched = families.indexOf(QFontInfo(font).family());
    return matched < 0 ? families : families.mid(matched);
}

}  // namespace

QFont TextFont(int pixels, bool bold)
{
    // Looked up once (with the size the windows use most): every size and
    // weight then asks for the installed face first.
    static const QStringList families = [] {
        QFont font;
        font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                          QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("sans-serif")});
        font.setPixelSize(12);
        return FromMatchedFamily(font);
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont TabFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    font.setPixelSize(13);
    return font;
}

namespace {

template <typename Field>
void Style(Field* field, bool editable)
{
    field->setFont(TextFont(15));
    field->setReadOnly(!editable);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, editable ? kEditableField : kReadOnlyField);
    palette.setColor(QPalette::Text, Qt::black);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

}  // namespace

void StyleField(QLineEdit* field, bool editable)
{
    Style(field, editable);
    field->setFrame(true);
}

void StyleField(QPlainTextEdit* field, bool editable)
{
    Style(field, editable);
    field->setFrameShape(QFrame::StyledPanel);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->document()->setDocumentMargin(2);  // a one-line memo needs no scroll bar
}

CaptionLayer::CaptionLayer(QWidget* parent) : QWidget(parent)
{
    // The captions are all in the face: no fallback faces are looked up for them.
    QFont font = TextFont(12);
    font.setStyleStrategy(QFont::NoFontMerging);
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
}

bool CaptionLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void CaptionLayer::Add(const QString& text, int x, int y, const std::optional<QColor>& colour)
{
    captions_.push_back({text, QPoint(x, y), colour, QRect()});
}

void CaptionLayer::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const int lineHeight = fontMetrics().height();
    for (Caption& caption : captions_) {
        if (!caption.box.isNull() && !event->region().intersects(caption.box)) {
            continue;
        }
        painter.setPen(caption.colour.value_or(palette().color(QPalette::WindowText)));
        // One line from the top left corner, as a label sized to its text draws it.
        QRectF drawn;
        painter.drawText(QRectF(caption.topLeft, QSizeF(width(), lineHeight)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption.text, &drawn);
        caption.box = drawn.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
}

}  // namespace keld::ui
