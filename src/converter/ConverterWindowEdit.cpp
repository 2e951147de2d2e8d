// The station's fields as they take typed text, and the file commands, which
// the session runs: saving, the CM data exchange text, the attached documents.
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolTip>
#include <QValidator>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "converter/ConverterWindow.h"
#include "converter/FieldChecks.h"

namespace keld::converter {

namespace {

constexpr int kCodeLimit = 16;      // bytes of "BroadCastCode"
constexpr int kCommentLimit = 128;  // bytes of "BroadCastComment", line breaks as CR LF

const QString kRefusedCharacterHint = QStringLiteral("この文字は入力できません。");

const QTreeWidgetItem* SelectedEntry(const QTreeWidget& list)
{
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? nullptr : selected.constFirst();
}

/// The station code's input rule: control characters are left out (a paste
/// keeps the rest), and the text must be CP932 and fit the field. Remembers
/// whether the last refusal was for a character CP932 cannot hold.
class Cp932Validator final : public QValidator {
public:
    Cp932Validator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& input, int& position) const override
    {
        const QString kept = WithoutControlCharacters(input, LineBreaks::Kept);
        if (kept.size() != input.size()) {
            position = static_cast<int>(WithoutControlCharacters(input.left(position), LineBreaks::Kept).size());
            input = kept;
        }
        const std::optional<std::string> bytes = Cp932Bytes(input);
        refusedCharacter_ = !bytes;
        return bytes && static_cast<int>(bytes->size()) <= limit_ ? Acceptable : Invalid;
    }

    /// Whether the last refusal was for a character; clears it.
    bool TakeRefusedCharacter() const { return std::exchange(refusedCharacter_, false); }

private:
    int limit_;
    mutable bool refusedCharacter_ = false;
};

/// The station's comment: what the station types, pastes, drops or composes
/// is taken without control characters (line breaks stay) and only as far as
/// it fits the field's bytes in CP932 (line breaks count as CR LF).
/// Characters CP932 cannot hold are refused and `refused` runs. Tab moves
/// the focus on. Texts set by the program are taken as they are.
class StationComment final : public QPlainTextEdit {
public:
    StationComment(int limit, std::function<void()> refused, QWidget* parent)
        : QPlainTextEdit(parent), limit_(limit), refused_(std::move(refused))
    {
        setTabChangesFocus(true);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->text().startsWith(u'\t')) {
            event->ignore();  // a tab never enters the text, whatever modifiers are held
            return;
        }
        const QString typed = TypedText(*event);
        if (!typed.isEmpty() && Fit(typed) != typed) {
            event->accept();  // refused whole: a keystroke either fits or does nothing
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void inputMethodEvent(QInputMethodEvent* event) override
    {
        const QString commit = event->commitString();
        const QString fit = commit.isEmpty() ? commit : Fit(WithoutControlCharacters(commit, LineBreaks::CrLf));
        if (fit == commit) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        QInputMethodEvent trimmed(event->preeditString(), event->attributes());
        trimmed.setCommitString(fit, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&trimmed);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (source->hasText()) {
            textCursor().insertText(Fit(WithoutControlCharacters(source->text(), LineBreaks::CrLf)));
            ensureCursorVisible();
        }
    }

private:
    /// The text a key inserts, as the edit would take it; "" for keys that insert nothing.
    QString TypedText(const QKeyEvent& event) const
    {
        if (isReadOnly()) {
            return {};
        }
        if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
            && (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
            return QStringLiteral("\n");
        }
        const QString text = event.text();
        const Qt::KeyboardModifiers modifiers = event.modifiers();
        if (text.isEmpty() || modifiers == Qt::ControlModifier
            || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            return {};
        }
        const QChar first = text.front();
        const bool pair = first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate();
        return first.isPrint() || pair || first.category() == QChar::Other_Format ? text : QString();
    }

    /// As much of `inserted` as fits beside the text that stays.
    QString Fit(const QString& inserted)
    {
        const QTextCursor cursor = textCursor();
        QString staying = toPlainText();
        staying.remove(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
        const std::optional<std::string> used =
            Cp932Bytes(FittingText(staying, INT_MAX, LineBreaks::CrLf), LineBreaks::CrLf);
        bool dropped = false;
        const QString fit =
            FittingText(inserted, limit_ - static_cast<int>(used ? used->size() : 0), LineBreaks::CrLf, &dropped);
        if (dropped && refused_) {
            refused_();
        }
        return fit;
    }

    int limit_;
    std::function<void()> refused_;
};

}  // namespace

// ---- The station's fields ---------------------------------------------------

QPlainTextEdit* ConverterWindow::MakeStationComment(QWidget* parent)
{
    return new StationComment(
        kCommentLimit, [this] { ShowInputHint(BroadCastComment); }, parent);
}

void ConverterWindow::SetUpStationFields()
{
    // The limits count CP932 bytes, so whatever the station types fits its
    // record field whole. No input method mode is forced on either field
    // (off for the code, hiragana for the comment would be the wish): the
    // platform's input methods offer no such switch to a widget.
    BroadCastCode->setMaxLength(kCodeLimit);
    auto* validator = new Cp932Validator(kCodeLimit, BroadCastCode);
    BroadCastCode->setValidator(validator);
    connect(BroadCastCode, &QLineEdit::inputRejected, this, [this, validator] {
        if (validator->TakeRefusedCharacter()) {
            ShowInputHint(BroadCastCode);
        }
    });
    connect(BroadCastCode, &QLineEdit::textChanged, this, &ConverterWindow::FieldUpdated);
    connect(BroadCastComment, &QPlainTextEdit::textChanged, this, &ConverterWindow::FieldUpdated);
    connect(Remarks, &QPlainTextEdit::textChanged, this, &ConverterWindow::FieldUpdated);
}

void ConverterWindow::ShowInputHint(QWidget* field)
{
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), kRefusedCharacterHint, field);
}

void ConverterWindow::FieldUpdated()
{
    session_->SetStationFields({BroadCastCode->text(), BroadCastComment->toPlainText(), Remarks->toPlainText()});
}

bool ConverterWindow::CheckFields()
{
    return session_->CheckFields();
}

void ConverterWindow::MarkFailedFields(const FieldCheckResult& result)
{
    const std::pair<QLineEdit*, bool> checks[] = {
        {CMLength, result.CMLength},
        {CreationDate, result.CreationDate},
        {Limitation, result.Limitation},
        {CommonCode, result.CommonCode},
    };
    for (const auto& [field, passes] : checks) {
        if (!passes) {
            QPalette palette = field->palette();
            palette.setColor(QPalette::Text, Qt::red);
            field->setPalette(palette);
        }
    }
}

// ---- Commands ---------------------------------------------------------------

void ConverterWindow::FileCommand(ButtonTag tag)
{
    switch (tag) {
    case ButtonTag::Open:  // with or without a file
        if (!Loading()) {
            OpenFile(QString());
            MainTabClick();
        }
        break;
    case ButtonTag::SavePdf:
        SaveAttachedPdf();
        break;
    case ButtonTag::ShowPdf:
        ShowAttachedDocument(kPdfDocument);
        break;
    case ButtonTag::Save:
        SaveFile();
        break;
    case ButtonTag::Export:
        ExportCMData();
        break;
    case ButtonTag::ShowCsv:
        ShowAttachedDocument(kCsvDocument);
        break;
    case ButtonTag::Import:
        ImportCMData();
        break;
    case ButtonTag::SelectCsvProgram:
        SelectCsvApplication();
        break;
    case ButtonTag::SelectPdfProgram:
        SelectPdfApplication();
        break;
    case ButtonTag::SaveCsv:
        SaveAttachedCsv();
        break;
    default:
        break;
    }
}

void ConverterWindow::SaveFile()
{
    session_->SaveFile();
}

void ConverterWindow::ExportCMData()
{
    session_->ExportCMData();
}

void ConverterWindow::ImportCMData()
{
    session_->ImportCMData();
}

std::optional<QString> ConverterWindow::SelectedDocument(int kind) const
{
    const QTreeWidgetItem* entry = SelectedEntry(kind == kPdfDocument ? *PDFList : *CSVList);
    return entry != nullptr ? std::optional<QString>(entry->text(0)) : std::nullopt;
}

void ConverterWindow::ShowAttachedDocument(int kind)
{
    session_->ShowAttachedDocument(kind, SelectedDocument(kind));
}

void ConverterWindow::SaveAttachedPdf()
{
    session_->SaveAttachedDocument(kPdfDocument, SelectedDocument(kPdfDocument));
}

void ConverterWindow::SaveAttachedCsv()
{
    session_->SaveAttachedDocument(kCsvDocument, SelectedDocument(kCsvDocument));
}

void ConverterWindow::SelectPdfApplication()
{
    session_->SelectApplication(kPdfDocument);
}

void ConverterWindow::SelectCsvApplication()
{
    session_->SelectApplication(kCsvDocument);
}

}  // namespace keld::converter
