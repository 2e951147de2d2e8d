// Editing the station's fields, saving, the CM data exchange text and the
// attached documents.
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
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

#include <sys/stat.h>

#include "CmRecordLayout.h"
#include "ConverterFiles.h"
#include "Cp932.h"
#include "FieldChecks.h"
#include "FileSystem.h"
#include "StationFields.h"
#include "TKELDMainBR.h"
#include "TMOPlayer.h"
#include "TPROGForm.h"
#include "WorkSettings.h"
#include "Edition.h"
#include "WindowMessenger.h"

namespace keld::converter {

namespace {

using settings::WorkSettings;
using settings::WorkSlot;

constexpr int kCodeLimit = 16;      // bytes of "BroadCastCode"
constexpr int kCommentLimit = 128;  // bytes of "BroadCastComment", line breaks as CR LF

const QString kRefusedCharacterHint = QStringLiteral("この文字は入力できません。");
constexpr std::string_view kOverwriteQuestion = "指定したファイルは既に存在します。上書きしてよろしいですか？";

/// The folder a dialog starts in from a work value that holds a folder or a file.
QString DialogFolder(WorkSettings& store, WorkSlot slot)
{
    const QString value = store.ReadWorkString(slot);
    if (value.isEmpty() || QFileInfo(value).isDir()) {
        return value;
    }
    return QFileInfo(value).absolutePath();
}

/// The CP932 name of a document list entry: the bytes kept with the entry
/// when there are any, else its text converted.
std::optional<std::string> DocumentName(const QTreeWidgetItem& item)
{
    const QByteArray stored = item.data(0, Qt::UserRole).toByteArray();
    if (!stored.isEmpty()) {
        return stored.toStdString();
    }
    return Cp932Bytes(item.text(0));
}

const QTreeWidgetItem* SelectedEntry(const QTreeWidget& list)
{
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? nullptr : selected.constFirst();
}

/// The station code's input rule: the text must be CP932 and fit the field.
/// Remembers whether the last refusal was for a character CP932 cannot hold.
class Cp932Validator final : public QValidator {
public:
    Cp932Validator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& input, int& /*position*/) const override
    {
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
/// is taken only as far as it fits the field's bytes in CP932 (line breaks
/// count as CR LF). Characters CP932 cannot hold are refused and `refused`
/// runs. Texts set by the program are taken as they are.
class StationComment final : public QPlainTextEdit {
public:
    StationComment(int limit, std::function<void()> refused, QWidget* parent)
        : QPlainTextEdit(parent), limit_(limit), refused_(std::move(refused))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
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
        const QString fit = commit.isEmpty() ? commit : Fit(commit);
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
            textCursor().insertText(Fit(source->text()));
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
        if (text.isEmpty() || modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            return {};
        }
        const QChar first = text.front();
        const bool pair = first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate();
        return first.isPrint() || pair || first == u'\t' || first.category() == QChar::Other_Format ? text : QString();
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

/// The text of a station field as it is stored. When it holds a character
/// that CP932 cannot hold, which only a field read from the file can (bytes
/// that did not decode), the field keeps its bytes (`fieldText`, its text as
/// stored now) if the text still reads as them; otherwise the text is stored
/// without those characters.
std::optional<std::string> StoredText(const QString& text, LineBreaks breaks, const std::string& fieldText)
{
    if (std::optional<std::string> bytes = Cp932Bytes(text, breaks)) {
        return bytes;
    }
    auto lines = [](QString value) {
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        value.replace(u'\r', u'\n');
        return value;
    };
    const QString stored = QString::fromStdString(cp932::ToUtf8(fieldText));
    if (lines(stored) == lines(text)) {
        return std::nullopt;
    }
    return Cp932Bytes(FittingText(text, INT_MAX, breaks), breaks);
}

}  // namespace

// ---- The station's fields ---------------------------------------------------

QPlainTextEdit* TKELDMainBR::MakeStationComment(QWidget* parent)
{
    return new StationComment(kCommentLimit, [this] { ShowInputHint(BroadCastComment); }, parent);
}

void TKELDMainBR::SetUpStationFields()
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
    connect(BroadCastCode, &QLineEdit::textChanged, this, &TKELDMainBR::FieldUpdated);
    connect(BroadCastComment, &QPlainTextEdit::textChanged, this, &TKELDMainBR::FieldUpdated);
    connect(Remarks, &QPlainTextEdit::textChanged, this, &TKELDMainBR::FieldUpdated);
}

void TKELDMainBR::ShowInputHint(QWidget* field)
{
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), kRefusedCharacterHint, field);
}

void TKELDMainBR::FieldUpdated()
{
    Modified = true;
}

void TKELDMainBR::StoreStationFields()
{
    TBWFChunck* file = CurrentFile();
    if (file == nullptr) {
        return;
    }
    KeldSummary& summary = file->Summary;
    StationTexts texts;
    texts.Code = StoredText(BroadCastCode->text(), LineBreaks::Kept, CmFieldText(summary.CmRecord, "BroadCastCode"));
    texts.Comment = StoredText(BroadCastComment->toPlainText(), LineBreaks::CrLf,
                               CmFieldText(summary.CmRecord, "BroadCastComment"));
    texts.Remarks =
        StoredText(Remarks->toPlainText(), LineBreaks::CrLf, TBWFChunck::CopyField(kDescriptionSize, summary.Bext));
    StoreStationTexts(summary, texts);
    file->RefreshImages();
}

bool TKELDMainBR::CheckFields()
{
    const std::pair<QLineEdit*, bool> checks[] = {
        {CMLength, IsNumberText(CMLength->text())},
        {CreationDate, IsDateText(CreationDate->text())},
        {Limitation, IsDateText(Limitation->text())},
        {CommonCode, IsSingleByteText(CommonCode->text())},
    };
    bool allPass = true;
    for (const auto& [field, passes] : checks) {
        if (!passes) {
            QPalette palette = field->palette();
            palette.setColor(QPalette::Text, Qt::red);
            field->setPalette(palette);
            allPass = false;
        }
    }
    return allPass;
}

// ---- Commands ---------------------------------------------------------------

void TKELDMainBR::FileCommand(int index)
{
    if (index == 8) {  // BTOpen: with or without a file
        if (!Loading) {
            OpenFile(QString());
            MainTabClick();
        }
        return;
    }
    if (CurrentFile() == nullptr) {
        return;
    }
    switch (index) {
    case 4:
        SaveAttachedPdf();
        break;
    case 10:
        ShowAttachedDocument(kPdfDocument);
        break;
    case 12:
        SaveFile();  // does nothing while Loading
        break;
    case 14:
        ExportCMData();
        break;
    case 16:
        ShowAttachedDocument(kCsvDocument);
        break;
    case 20:
        ImportCMData();
        break;
    case 22:
        SelectCsvApplication();
        break;
    case 24:
        SelectPdfApplication();
        break;
    case 26:
        SaveAttachedCsv();
        break;
    default:
        break;
    }
}

void TKELDMainBR::SaveFile()
{
    TBWFChunck* file = CurrentFile();
    if (file == nullptr || Loading || Busy) {
        return;
    }
    CheckFields();  // marks only: the four fields it checks are not the station's to correct

    std::optional<CursorScope> cursor(std::in_place);
    Busy = true;
    if (parts_.player != nullptr) {
        parts_.player->MMAudioPlayer.Stop();
    }

    ui::FileDialogRequest request;
    request.folder = DialogFolder(*parts_.settings, WorkSlot::Folder);
    request.fileName = BWFFileName->text();
    request.filter = QStringLiteral("WAV files (*.wav)");
    request.defaultSuffix = QStringLiteral("wav");
    request.confirmOverwrite = true;

    // Every check sends the user back to the dialog, so the loop ends with a
    // name that can be written or with a cancel.
    std::optional<QString> chosen;
    QString target;
    while (!chosen) {
        const ui::FileDialogResult answer = dialogs_->SaveFile(this, request);
        if (!answer.accepted) {
            break;
        }
        const QFileInfo name(answer.path);
        request.folder = name.absolutePath();
        request.fileName = name.fileName();
        // The file that gets written is the one with the extension, so that
        // one is the file whose existence and attribute count.
        target = FromNative(EnsureExtension(Native(answer.path), ".wav"));
        const bool exists = QFileInfo::exists(target);
        if (CheckWritable(Native(name.absolutePath())) != 0) {
            prompt_->Warning(exists ? "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\n"
                                      "別の保存場所を指定してください。"
                                    : "ドライブが書き込み禁止または空き容量がないために、使用することはできません。\n"
                                      "別の保存場所を指定してください。");
            continue;
        }
        if (exists && IsReadOnlyFile(target)) {
            prompt_->Warning("ファイルが読み込み専用のため、上書き保存することはできません。\n別のファイルを指定してください。");
            continue;
        }
        const int space = CheckFreeSpace(file->FilePath(), Native(target), file->TempFolder());
        if (space == 1) {
            prompt_->Warning("保存先のドライブの空き容量が不足しています。\n別の保存場所を指定してください。");
            continue;
        }
        if (space != 0) {
            prompt_->Warning("一時ファイルの保存先ドライブの空き容量が不足しています。\n容量を確保してからやり直してください。");
            continue;
        }
        chosen = answer.path;
    }

    if (chosen) {
        StoreStationFields();
        file->SetProgressSink(parts_.progForm);
        file->SetViewerNotifier(&viewerMessenger_);
        file->WriteKeldFile(Native(target), file->FilePath(), kStationEdition);  // reports its own outcome
        parts_.settings->WriteWorkString(WorkSlot::Folder, QFileInfo(*chosen).absolutePath());
        Modified = false;
    }

    if (parts_.progForm != nullptr) {
        parts_.progForm->hide();
    }
    if (chosen) {
        Modified = false;
        OpenFile(target);  // the name written, extension included
        MainTabClick();
    }
    cursor.reset();
    Busy = false;
}

void TKELDMainBR::ExportCMData()
{
    TBWFChunck* file = CurrentFile();
    if (file == nullptr) {
        return;
    }
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*parts_.settings, WorkSlot::ExportedText);
    request.filter = QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked below
    const ui::FileDialogResult answer = dialogs_->SaveFile(this, request);
    if (!answer.accepted) {
        return;
    }
    const std::string target = EnsureExtension(Native(answer.path), ".csv");
    if (QFileInfo::exists(FromNative(target)) && !prompt_->Ask(UserPrompt::Kind::Confirmation, kOverwriteQuestion)) {
        return;
    }
    StoreStationFields();
    file->ExportExchangeText(target, StationScope);
    parts_.settings->WriteWorkString(WorkSlot::ExportedText, answer.path);
}

void TKELDMainBR::ImportCMData()
{
    TBWFChunck* file = CurrentFile();
    if (file == nullptr) {
        return;
    }
    if ((Modified || !StationFieldsEmpty)
        && !prompt_->Ask(UserPrompt::Kind::Confirmation, "既に入力された項目があります。上書きしますか？")) {
        return;
    }
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*parts_.settings, WorkSlot::ImportedText);
    request.filter = QStringLiteral("CSV files (*.csv)");
    const ui::FileDialogResult answer = dialogs_->OpenFile(this, request);
    if (!answer.accepted) {
        return;
    }
    // A failed import has changed nothing and said why; the window stays as it is.
    if (!file->ImportExchangeText(Native(answer.path), StationScope)) {
        return;
    }
    QList<QTreeWidgetItem*> csvLines;
    for (int i = 0; i < CSVList->topLevelItemCount(); ++i) {
        csvLines.append(CSVList->topLevelItem(i)->clone());
    }
    ShowFileInfo(*file);
    CSVList->clear();
    CSVList->addTopLevelItems(csvLines);
    Modified = true;
    parts_.settings->WriteWorkString(WorkSlot::ImportedText, answer.path);
}

void TKELDMainBR::ShowAttachedDocument(int kind)
{
    TBWFChunck* file = CurrentFile();
    const QTreeWidgetItem* entry = SelectedEntry(kind == kPdfDocument ? *PDFList : *CSVList);
    if (file == nullptr || entry == nullptr) {
        return;
    }
    const std::optional<std::string> name = DocumentName(*entry);
    const std::string path = name ? file->ShowDocumentFile(kind, *name) : std::string();
    // A bracketed name gives a path written in the file, in CP932.
    const QString shown = name && name->find('[') != std::string::npos ? QString::fromStdString(cp932::ToUtf8(path))
                                                                      : FromNative(path);
    const QString program = (kind == kPdfDocument ? PdfApplicationName : CsvApplicationName)->text();
    ui::OpenWithApplication(program, shown, QString(), *prompt_);  // always started, never messaged
}

void TKELDMainBR::SaveAttachedDocument(int kind)
{
    TBWFChunck* file = CurrentFile();
    const bool pdf = kind == kPdfDocument;
    const QTreeWidgetItem* entry = SelectedEntry(pdf ? *PDFList : *CSVList);
    if (file == nullptr || entry == nullptr) {
        return;
    }
    const WorkSlot slot = pdf ? WorkSlot::SavedPdf : WorkSlot::SavedCsv;
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*parts_.settings, slot);
    request.fileName = entry->text(0);
    request.filter = pdf ? QStringLiteral("PDF files (*.pdf)") : QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = pdf ? QStringLiteral("pdf") : QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked below
    const ui::FileDialogResult answer = dialogs_->SaveFile(this, request);
    if (!answer.accepted) {
        return;
    }
    if (QFileInfo::exists(answer.path) && !prompt_->Ask(UserPrompt::Kind::Confirmation, kOverwriteQuestion)) {
        return;
    }
    const std::optional<std::string> name = DocumentName(*entry);
    ExtractOutcome outcome = ExtractOutcome::NotFound;
    if (name) {
        file->ExtractDocument(kind, *name, Native(answer.path), &outcome);
    }
    if (outcome == ExtractOutcome::NotFound || outcome == ExtractOutcome::FileOnDisk) {
        // Nothing was written: the entry names no document stored in this file.
        prompt_->Warning("添付ファイルがファイル内に見つからないため、保存できません。");
        return;
    }
    parts_.settings->WriteWorkString(slot, answer.path);
}

void TKELDMainBR::SaveAttachedPdf()
{
    SaveAttachedDocument(kPdfDocument);
}

void TKELDMainBR::SaveAttachedCsv()
{
    SaveAttachedDocument(kCsvDocument);
}

void TKELDMainBR::SelectApplication(int kind)
{
    if (CurrentFile() == nullptr) {
        return;
    }
    const bool pdf = kind == kPdfDocument;
    QLineEdit* field = pdf ? PdfApplicationName : CsvApplicationName;
    const QFileInfo current(field->text());
    ui::FileDialogRequest request;
    request.folder = field->text().isEmpty() ? QString() : current.absolutePath();
    if (current.isFile()) {
        request.fileName = current.fileName();
    }
    // Any program file: this platform marks programs by a permission, not a name.
    request.filter = pdf ? QStringLiteral("PDF Application files (*)") : QStringLiteral("CSV Application files (*)");
    const ui::FileDialogResult answer = dialogs_->OpenFile(this, request);
    if (!answer.accepted) {
        return;
    }
    parts_.settings->WriteWorkString(pdf ? WorkSlot::PdfProgram : WorkSlot::CsvProgram, answer.path);
    field->setText(answer.path);
}

void TKELDMainBR::SelectPdfApplication()
{
    SelectApplication(kPdfDocument);
}

void TKELDMainBR::SelectCsvApplication()
{
    SelectApplication(kCsvDocument);
}

}  // namespace keld::converter
