#include "converter/ConverterSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <span>
#include <utility>
#include <variant>

#include <unistd.h>

#include "check/CheckDate.h"
#include "check/DeliveryCheck.h"
#include "check/SpanMeasureWorker.h"
#include "converter/ConverterFiles.h"
#include "converter/FieldChecks.h"
#include "model/ByteSource.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/Edition.h"
#include "model/FileSystem.h"
#include "model/Messages.h"
#include "model/ShownDocuments.h"
#include "model/StationFields.h"
#include "settings/WorkSettings.h"
#include "ui/FileDialogs.h"
#include "ui/WindowMessenger.h"

namespace keld::converter {

namespace {

using settings::WorkSettings;
using settings::WorkSlot;

constexpr int kWatchDogMilliseconds = 200;

const QString kOpenFilter = QStringLiteral("KELD files (*.wav)");
constexpr std::string_view kUnsavedQuestion = "編集データが保存されていません。新しいファイルを開いてよろしいですか？";
constexpr std::string_view kReadOnlyWarning =
    "ファイルが読み込み専用のため、上書き保存することはできません。\nファイルを開きますか？";
constexpr std::string_view kDriveWarning =
    "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\nファイルを開きますか？";
constexpr std::string_view kCannotOpen = "ファイルを開くことができません。";
constexpr std::string_view kOverwriteQuestion = "指定したファイルは既に存在します。上書きしてよろしいですか？";
constexpr std::string_view kCloseQuestion = "編集データが変更されています。終了してよろしいですか？";
constexpr std::string_view kImported = "取り込みを実行しました。";
constexpr std::string_view kAttachmentSaved = "添付ファイルを保存しました。";
constexpr std::string_view kRulesRefused = "判定ルールファイルを使用できません。";

/// The folder part of `path` with its trailing separator, "" when it has none.
QString FolderPart(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

/// A file that can be read: a regular file (never a pipe or a device, which
/// could keep the open waiting) that this process may open for reading.
bool IsReadableFile(const QString& path)
{
    const std::string native = Native(path);
    return RegularFileMode(native).has_value() && ::access(native.c_str(), R_OK) == 0;
}

/// The folder a dialog starts in from a work value that holds a folder or a file.
QString DialogFolder(WorkSettings& store, WorkSlot slot)
{
    const QString value = store.ReadWorkString(slot);
    if (value.isEmpty() || QFileInfo(value).isDir()) {
        return value;
    }
    return QFileInfo(value).absolutePath();
}

/// Whether the folder of `target` has room for a copy of `source`. The save
/// builds the new file beside its target, so no other folder needs room.
bool TargetHasRoom(const std::string& source, const std::string& target)
{
    constexpr int kTargetFolderFull = 1;  // CheckFreeSpace's bit for the target's folder
    return (CheckFreeSpace(source, target, FolderOf(target)) & kTargetFolderFull) == 0;
}

/// The text of a station field as it is stored. When it holds a character
/// that CP932 cannot hold, which only a field read from the file can (bytes
/// that did not decode), the field keeps its bytes if the text still reads as
/// them; otherwise the text is stored without those characters.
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

ConverterSession::ConverterSession(SessionSeams seams, QObject* parent)
    : QObject(parent),
      prompt_(seams.prompt),
      dialogs_(seams.dialogs),
      settings_(seams.settings),
      progress_(seams.progress),
      viewer_(seams.viewer),
      player_(seams.player)
{
    if (player_ != nullptr) {
        transport_ = std::make_unique<PlaybackTransport>(*player_, [this] { return file_.get(); });
    }
    watchDog_.setInterval(kWatchDogMilliseconds);
    connect(&watchDog_, &QTimer::timeout, this, &ConverterSession::WatchDogTimer);
    ReadRules();
}

ConverterSession::~ConverterSession()
{
    measuring_.reset();  // a running check stops, before the file it reads goes
    file_.reset();
    RemoveShownDocuments();  // the programs have opened the documents shown from this session by now
}

void ConverterSession::SetModified(bool modified)
{
    if (std::exchange(modified_, modified) != modified) {
        emit ModifiedChanged(modified);
    }
}

// ---- Opening ------------------------------------------------------------------

void ConverterSession::OpenFile(const QString& path)
{
    Open(path, Refusal::LeavesNoFile);
}

void ConverterSession::OpenDroppedFile(const QString& path)
{
    Open(path, Refusal::KeepsOpenFile);
}

void ConverterSession::Open(const QString& path, Refusal refusal)
{
    if (!ConfirmDroppingEdits()) {
        return;
    }
    loading_ = true;
    const QString openPath = filePath_;
    if (!ChooseFileToOpen(path)) {
        EndLoading();
        return;
    }
    const CursorScope hourglass;
    if (refusal == Refusal::LeavesNoFile) {
        CloseOpenFile();
    }
    std::unique_ptr<KeldFile> file = LoadChosenFile();
    if (!file) {
        EndLoading();
        if (refusal == Refusal::LeavesNoFile) {
            emit WaveformDisabled();
        } else {
            filePath_ = openPath;  // the open file's path again
        }
        return;
    }
    if (refusal == Refusal::KeepsOpenFile) {
        CloseOpenFile();
    }
    TakeFile(std::move(file));
    StartAudioLoad();
}

bool ConverterSession::ConfirmDroppingEdits()
{
    return !modified_ || prompt_->Ask(UserPrompt::Kind::Confirmation, kUnsavedQuestion);
}

bool ConverterSession::ChooseFileToOpen(const QString& path)
{
    ui::FileDialogRequest request;
    request.filter = kOpenFilter;
    const bool askFirst = path.isEmpty();
    if (askFirst) {
        filePath_ = settings_->ReadWorkString(WorkSlot::LastOpened);
        request.folder = FolderPart(filePath_);
        if (QFileInfo(filePath_).isFile()) {
            request.fileName = QFileInfo(filePath_).fileName();
        }
    } else {
        filePath_ = QFileInfo(path).absoluteFilePath();
    }

    for (bool ask = askFirst;; ask = true) {
        if (ask) {
            const ui::FileDialogResult chosen = dialogs_->OpenFile(nullptr, request);
            if (!chosen.accepted) {
                settings_->WriteWorkString(WorkSlot::LastOpened, FolderPart(chosen.nameAtClose));
                return false;
            }
            filePath_ = chosen.path;
        }
        if (!IsReadableFile(filePath_)) {
            prompt_->Error(std::string(kCannotOpen) + "\n" + filePath_.toStdString());
            return false;
        }
        settings_->WriteWorkString(WorkSlot::LastOpened, filePath_);
        if (TakeDespiteWarnings(filePath_)) {
            return true;
        }
        // Another file: the dialog starts in the folder of this one, with no name.
        request.folder = FolderPart(filePath_);
        request.fileName.clear();
    }
}

bool ConverterSession::TakeDespiteWarnings(const QString& path)
{
    if (CheckWritable(Native(FolderPart(path))) != 0) {
        return prompt_->Ask(UserPrompt::Kind::Warning, kDriveWarning);
    }
    return !IsReadOnlyFile(path) || prompt_->Ask(UserPrompt::Kind::Warning, kReadOnlyWarning);
}

void ConverterSession::CloseOpenFile()
{
    if (player_ != nullptr && file_) {
        player_->Stop();  // nothing of the file that goes plays on
    }
    DiscardCheck();
    playSource_.reset();
    file_.reset();
    ClearFileInfo();
}

std::unique_ptr<KeldFile> ConverterSession::LoadChosenFile()
{
    std::string error;
    std::unique_ptr<KeldFile> file = LoadKeldFile(Native(filePath_), *prompt_, &error, progress_);
    if (!file && !error.empty()) {  // an empty reason: refused by the checks, which have said why
        prompt_->Error(std::string(kCannotOpen) + "\n" + filePath_.toStdString());
    }
    if (file && file->AudioCutShort()) {
        prompt_->Warning(msg::kAudioCutShort);  // it opens all the same; a save keeps its whole frames
    }
    return file;
}

void ConverterSession::TakeFile(std::unique_ptr<KeldFile> file)
{
    file_ = std::move(file);
    readOnly_ = IsReadOnlyFile(filePath_);
    ShowFileInfo(*file_);
    SetModified(false);
    file_->BuildChunkMap(Native(filePath_));
}

void ConverterSession::StartAudioLoad()
{
    loadDone_ = false;
    if (player_ != nullptr) {
        player_->TakeFile(filePath_, file_->Summary.Format.FormatTag == 1);  // a file it cannot play only stays silent
        audioLoading_ = true;
        StartCheck();
        player_->StartLoading(filePath_, file_->Summary.FileName,
                              [session = QPointer<ConverterSession>(this)](std::vector<std::uint8_t> energy,
                                                                           std::uint32_t recordBytes, int rate) {
                                  if (session) {
                                      emit session->EnergyDataReady(energy, recordBytes, rate);
                                  }
                              });
    } else {
        loadDone_ = true;  // nothing to load: the watchdog ends the open
    }
    emit WaveformReady(WaveformMarkers(*file_));
}

void ConverterSession::StartWatchDog()
{
    watchDog_.start();
}

void ConverterSession::LoadFinished()
{
    loadDone_ = true;
    emit WaveformChanged();
    // Queued: nothing of the load's end shares the processor with the meters.
    QMetaObject::invokeMethod(
        this, [this, generation = checkGeneration_] { MeasureCheck(generation); }, Qt::QueuedConnection);
}

void ConverterSession::WatchDogTimer()
{
    watchDog_.stop();
    if (loadDone_) {
        if (progress_ != nullptr) {
            progress_->Hide();
        }
        emit WaveformChanged();
        EndLoading();
        loadDone_ = false;
    }
    watchDog_.start();
}

// ---- Showing ------------------------------------------------------------------

void ConverterSession::ClearFileInfo()
{
    view_ = FileView();
    station_ = StationFieldTexts();
    readOnly_ = false;
    emit FileCleared();
    SetModified(false);
}

void ConverterSession::ShowFileInfo(const KeldFile& file)
{
    ShowView(ViewOf(file));
}

void ConverterSession::ShowView(FileView view)
{
    view.CsvApplicationName = settings_->ReadWorkString(WorkSlot::CsvProgram);
    view.PdfApplicationName = settings_->ReadWorkString(WorkSlot::PdfProgram);
    view_ = std::move(view);
    station_ = {view_.BroadCastCode, view_.BroadCastComment, view_.Remarks};
    stationFieldsEmpty_ = view_.BroadCastCode.isEmpty() && view_.BroadCastComment.isEmpty();
    emit FileShown(view_);
}

// ---- The station's fields -----------------------------------------------------

void ConverterSession::SetStationFields(const StationFieldTexts& texts)
{
    station_ = texts;
    SetModified(true);
    JudgeCheck();  // the record as it stands now; nothing is measured again
}

void ConverterSession::StoreStationFields()
{
    if (!file_) {
        return;
    }
    KeldSummary& summary = file_->Summary;
    StationTexts texts;
    texts.Code = StoredText(station_.Code, LineBreaks::Kept, CmFieldText(summary.CmRecord, "BroadCastCode"));
    texts.Comment = StoredText(station_.Comment, LineBreaks::CrLf, CmFieldText(summary.CmRecord, "BroadCastComment"));
    texts.Remarks = StoredText(station_.Remarks, LineBreaks::CrLf, KeldFile::CopyField(kDescriptionSize, summary.Bext));
    StoreStationTexts(summary, texts);
    file_->RefreshImages();
}

bool ConverterSession::CheckFields()
{
    FieldCheckResult result;
    result.CMLength = IsNumberText(view_.CMLength);
    result.CreationDate = IsDateText(view_.CreationDate);
    result.Limitation = IsDateText(view_.Limitation);
    result.CommonCode = IsSingleByteText(view_.CommonCode);
    emit FieldsChecked(result);
    return result.AllPass();
}

// ---- Saving ---------------------------------------------------------------------

void ConverterSession::SaveFile()
{
    KeldFile* file = CurrentFile();
    if (file == nullptr || loading_ || busy_) {
        return;
    }
    CheckFields();  // marks only: the four fields it checks are not the station's to correct
    std::optional<CursorScope> cursor(std::in_place);
    busy_ = true;
    if (player_ != nullptr) {
        player_->Stop();
    }
    const std::optional<SaveTarget> target = ChooseSaveTarget(*file);
    if (target) {
        WriteTo(*file, *target);
    }
    if (progress_ != nullptr) {
        progress_->Hide();
    }
    if (target) {
        OpenFile(target->written);
        emit MainPageWanted();
    }
    cursor.reset();
    busy_ = false;
}

std::optional<ConverterSession::SaveTarget> ConverterSession::ChooseSaveTarget(const KeldFile& file)
{
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*settings_, WorkSlot::Folder);
    request.fileName = view_.FileName;
    request.filter = QStringLiteral("WAV files (*.wav)");
    request.defaultSuffix = QStringLiteral("wav");
    request.confirmOverwrite = true;
    // Every refusal sends the user back to the dialog, so the loop ends with
    // a name that can be written or with a cancel.
    for (;;) {
        const ui::FileDialogResult answer = dialogs_->SaveFile(nullptr, request);
        if (!answer.accepted) {
            return std::nullopt;
        }
        const QFileInfo name(answer.path);
        request.folder = name.absolutePath();
        request.fileName = name.fileName();
        // The file that gets written is the one with the extension, so that
        // one is the file whose existence and attribute count.
        const SaveTarget target{answer.path, FromNative(EnsureExtension(Native(answer.path), ".wav"))};
        if (const std::optional<std::string_view> refusal = SaveRefusal(target, file)) {
            prompt_->Warning(*refusal);
            continue;
        }
        return target;
    }
}

std::optional<std::string_view> ConverterSession::SaveRefusal(const SaveTarget& target, const KeldFile& file) const
{
    const bool exists = QFileInfo::exists(target.written);
    if (CheckWritable(Native(QFileInfo(target.chosen).absolutePath())) != 0) {
        return exists ? "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\n"
                        "別の保存場所を指定してください。"
                      : "ドライブが書き込み禁止または空き容量がないために、使用することはできません。\n"
                        "別の保存場所を指定してください。";
    }
    if (exists && IsReadOnlyFile(target.written)) {
        return "ファイルが読み込み専用のため、上書き保存することはできません。\n別のファイルを指定してください。";
    }
    if (!TargetHasRoom(file.FilePath(), Native(target.written))) {
        return "保存先のドライブの空き容量が不足しています。\n別の保存場所を指定してください。";
    }
    return std::nullopt;
}

void ConverterSession::WriteTo(KeldFile& file, const SaveTarget& target)
{
    StoreStationFields();
    file.SetProgressSink(progress_);
    file.SetViewerNotifier(viewer_);
    file.WriteKeldFile(Native(target.written), file.FilePath(), kStationEdition);  // reports its own outcome
    settings_->WriteWorkString(WorkSlot::Folder, QFileInfo(target.chosen).absolutePath());
    SetModified(false);
}

// ---- The exchange text ------------------------------------------------------------

void ConverterSession::ExportCMData()
{
    if (!file_) {
        return;
    }
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*settings_, WorkSlot::ExportedText);
    request.filter = QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked below
    const ui::FileDialogResult answer = dialogs_->SaveFile(nullptr, request);
    if (!answer.accepted) {
        return;
    }
    const std::string target = EnsureExtension(Native(answer.path), ".csv");
    if (QFileInfo::exists(FromNative(target)) && !prompt_->Ask(UserPrompt::Kind::Confirmation, kOverwriteQuestion)) {
        return;
    }
    StoreStationFields();
    file_->ExportExchangeText(target, StationScope);
    settings_->WriteWorkString(WorkSlot::ExportedText, answer.path);
}

void ConverterSession::ImportCMData()
{
    if (!file_) {
        return;
    }
    if ((modified_ || !stationFieldsEmpty_)
        && !prompt_->Ask(UserPrompt::Kind::Confirmation, "既に入力された項目があります。上書きしますか？")) {
        return;
    }
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*settings_, WorkSlot::ImportedText);
    request.filter = QStringLiteral("CSV files (*.csv)");
    const ui::FileDialogResult answer = dialogs_->OpenFile(nullptr, request);
    if (!answer.accepted) {
        return;
    }
    // A failed import has changed nothing and said why; the display stays as it is.
    if (!file_->ImportExchangeText(Native(answer.path), StationScope)) {
        return;
    }
    FileView view = ViewOf(*file_);
    view.CsvDocuments.reset();  // the CSV list keeps its lines
    ShowView(std::move(view));
    SetModified(true);
    JudgeCheck();
    settings_->WriteWorkString(WorkSlot::ImportedText, answer.path);
    prompt_->Information(kImported);
}

// ---- Attached documents and their programs ------------------------------------------

void ConverterSession::ShowAttachedDocument(int kind, const std::optional<QString>& entry)
{
    if (!file_ || !entry) {
        return;
    }
    const std::optional<std::string> name = Cp932Bytes(*entry);
    const std::string path = name ? file_->ShowDocumentFile(kind, *name) : std::string();
    // A bracketed name gives a path written in the file, in CP932.
    const QString shown =
        name && name->find('[') != std::string::npos ? QString::fromStdString(cp932::ToUtf8(path)) : FromNative(path);
    const QString& program = kind == kPdfDocument ? view_.PdfApplicationName : view_.CsvApplicationName;
    ui::OpenWithApplication(program, shown, QString(), *prompt_);  // always started, never messaged
}

void ConverterSession::SaveAttachedDocument(int kind, const std::optional<QString>& entry)
{
    if (!file_ || !entry) {
        return;
    }
    const bool pdf = kind == kPdfDocument;
    const WorkSlot slot = pdf ? WorkSlot::SavedPdf : WorkSlot::SavedCsv;
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*settings_, slot);
    request.fileName = *entry;
    request.filter = pdf ? QStringLiteral("PDF files (*.pdf)") : QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = pdf ? QStringLiteral("pdf") : QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked below
    const ui::FileDialogResult answer = dialogs_->SaveFile(nullptr, request);
    if (!answer.accepted) {
        return;
    }
    if (QFileInfo::exists(answer.path) && !prompt_->Ask(UserPrompt::Kind::Confirmation, kOverwriteQuestion)) {
        return;
    }
    const std::optional<std::string> name = Cp932Bytes(*entry);
    ExtractOutcome outcome = ExtractOutcome::NotFound;
    if (name) {
        file_->ExtractDocument(kind, *name, Native(answer.path), &outcome);
    }
    if (outcome == ExtractOutcome::NotFound || outcome == ExtractOutcome::FileOnDisk) {
        // Nothing was written: the entry names no document stored in this file.
        prompt_->Warning("添付ファイルがファイル内に見つからないため、保存できません。");
        return;
    }
    settings_->WriteWorkString(slot, answer.path);
    if (outcome == ExtractOutcome::Written) {
        prompt_->Information(kAttachmentSaved);
    }
}

void ConverterSession::SelectApplication(int kind)
{
    if (!file_) {
        return;
    }
    const bool pdf = kind == kPdfDocument;
    QString& program = pdf ? view_.PdfApplicationName : view_.CsvApplicationName;
    const QFileInfo current(program);
    ui::FileDialogRequest request;
    request.folder = program.isEmpty() ? QString() : current.absolutePath();
    if (current.isFile()) {
        request.fileName = current.fileName();
    }
    // Any program file: this platform marks programs by a permission, not a name.
    request.filter = pdf ? QStringLiteral("PDF Application files (*)") : QStringLiteral("CSV Application files (*)");
    const ui::FileDialogResult answer = dialogs_->OpenFile(nullptr, request);
    if (!answer.accepted) {
        return;
    }
    settings_->WriteWorkString(pdf ? WorkSlot::PdfProgram : WorkSlot::CsvProgram, answer.path);
    program = answer.path;
    emit ApplicationNamesChanged(view_.CsvApplicationName, view_.PdfApplicationName);
}

// ---- The delivery check ------------------------------------------------------------

void ConverterSession::ReadRules()
{
    rules_ = check::RuleSet();
    rulesFile_.clear();
    const QString path = settings_->ReadWorkString(WorkSlot::RulesFile);
    if (path.isEmpty()) {
        return;
    }
    // A file gone or refused since it was chosen: the built-in rules, and the page shows that they judge.
    std::variant<check::RuleSet, check::RulesError> read = check::ReadRulesFile(Native(path));
    if (check::RuleSet* rules = std::get_if<check::RuleSet>(&read)) {
        rules_ = *rules;
        rulesFile_ = path;
    }
}

void ConverterSession::ChooseRulesFile()
{
    ui::FileDialogRequest request;
    request.folder = DialogFolder(*settings_, WorkSlot::RulesFile);
    request.filter = QStringLiteral("JSON files (*.json)");
    const ui::FileDialogResult answer = dialogs_->OpenFile(nullptr, request);
    if (!answer.accepted) {
        return;
    }
    std::variant<check::RuleSet, check::RulesError> read = check::ReadRulesFile(Native(answer.path));
    if (const check::RulesError* error = std::get_if<check::RulesError>(&read)) {
        prompt_->Warning(std::string(kRulesRefused) + "\n" + answer.path.toStdString() + "\n" + error->message);
        return;
    }
    UseRules(std::get<check::RuleSet>(std::move(read)), answer.path);
}

void ConverterSession::UseBuiltInRules()
{
    UseRules(check::RuleSet(), QString());
}

void ConverterSession::UseRules(check::RuleSet rules, const QString& rulesFile)
{
    // Silence is measured against the threshold: a new one needs a new measurement.
    const bool measureAgain = rules.silenceThreshold != rules_.silenceThreshold && (measured_ || measuring_);
    rules_ = std::move(rules);
    rulesFile_ = rulesFile;
    settings_->WriteWorkString(WorkSlot::RulesFile, rulesFile);
    if (measureAgain) {
        StartCheck();
        MeasureCheck(checkGeneration_);
    } else {
        JudgeCheck();
    }
}

void ConverterSession::StartCheck()
{
    DiscardCheck();
    if (!checkEnabled_) {
        return;
    }
    checkRunning_ = true;
    checkedSize_ = static_cast<std::uint64_t>(std::max<qint64>(QFileInfo(filePath_).size(), 0));
}

void ConverterSession::MeasureCheck(std::uint64_t generation)
{
    if (generation != checkGeneration_ || !checkRunning_ || measuring_) {
        return;
    }
    const check::Facts facts = check::FileFacts(*file_, checkedSize_, nullptr);
    if (!check::CanMeasure(facts.format)) {
        TakeMeasurement(checkGeneration_, {}, {});  // judged without figures
        return;
    }
    // It starts once the load has ended, so it takes no processor time from
    // the load, and the file's data it reads is in the page cache by then.
    // Two threads: the load no longer needs a core.
    constexpr unsigned kMeterThreads = 2;
    measuring_ = std::make_unique<check::SpanMeasureWorker>(
        Native(filePath_), file_->Summary.DataPosition, facts.format, facts.spanFrom, facts.spanTo,
        rules_.silenceThreshold, kMeterThreads,
        // The result crosses to the GUI thread, where a newer check makes it stale.
        [session = QPointer<ConverterSession>(this), generation = checkGeneration_](check::SpanMeasurement measured,
                                                                                    check::LoudnessCurve curve) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [session, generation, measured, curve = std::move(curve)]() mutable {
                    if (session) {
                        session->TakeMeasurement(generation, measured, std::move(curve));
                    }
                },
                Qt::QueuedConnection);
        });
}

void ConverterSession::TakeMeasurement(std::uint64_t generation, const check::SpanMeasurement& measured,
                                       check::LoudnessCurve curve)
{
    if (generation != checkGeneration_ || !checkRunning_) {
        return;
    }
    checkRunning_ = false;
    measured_ = true;
    if (measuring_) {  // else the format is not measured
        measurement_ = measured;
    }
    measuring_.reset();  // its thread has posted this and is ending
    curve_ = std::move(curve);
    JudgeCheck();
}

void ConverterSession::JudgeCheck()
{
    if (!file_ || !measured_) {
        return;
    }
    ConverterCheck result;
    result.facts = check::FileFacts(*file_, checkedSize_, measurement_ ? &*measurement_ : nullptr);
    result.judgement = check::Judge(result.facts, rules_, check::Today());
    result.rules = rules_;
    result.rulesFile = rulesFile_;
    result.curve = curve_;
    check_ = std::move(result);
    clearReported_ = false;
    emit CheckReady(*check_);
}

void ConverterSession::DiscardCheck()
{
    ++checkGeneration_;
    measuring_.reset();  // a running one stops at the end of its block
    checkRunning_ = false;
    measured_ = false;
    measurement_.reset();
    curve_ = check::LoudnessCurve();
    check_.reset();
    if (!std::exchange(clearReported_, true)) {
        emit CheckCleared();
    }
}

// ---- Playback ---------------------------------------------------------------------------

void ConverterSession::PlaybackStarted(qint64 milliseconds)
{
    playSource_.reset();
    if (!file_ || !check::CanMeasure(file_->Summary.Format)) {
        return;
    }
    const WaveFormat& format = file_->Summary.Format;
    playSource_ = OpenFileSource(Native(filePath_));
    live_.Reset(format.SamplesPerSec, format.Channels);
    liveFrame_ = static_cast<std::uint64_t>(std::max<qint64>(milliseconds, 0)) * format.SamplesPerSec / 1000;
}

void ConverterSession::PlaybackAt(qint64 milliseconds)
{
    if (!playSource_ || !file_) {
        return;
    }
    const WaveFormat& format = file_->Summary.Format;
    const std::uint64_t frameBytes = format.BlockAlign;
    const std::uint64_t played =
        static_cast<std::uint64_t>(std::max<qint64>(milliseconds, 0)) * format.SamplesPerSec / 1000;
    // After a stall only the last windows' worth counts.
    const std::uint64_t window = 31ULL * format.SamplesPerSec / 10;
    liveFrame_ = std::max(liveFrame_, played > window ? played - window : 0);
    std::vector<std::int16_t> samples;
    while (liveFrame_ < played) {
        const std::uint64_t frames = std::min<std::uint64_t>(played - liveFrame_, 8192);
        samples.resize(static_cast<std::size_t>(frames * format.Channels));
        // The data is little-endian, as is every machine this runs on.
        const std::size_t read = playSource_->ReadAt(file_->Summary.DataPosition + liveFrame_ * frameBytes,
                                                     samples.data(), static_cast<std::size_t>(frames * frameBytes));
        live_.Feed(samples.data(), static_cast<std::size_t>(read / frameBytes));
        if (read < frames * frameBytes) {
            liveFrame_ = played;  // beyond the data: nothing more to take
            break;
        }
        liveFrame_ += frames;
    }
    const check::LiveReading reading = live_.Reading();
    emit LiveLoudnessChanged(LiveLoudness{reading.momentary, reading.shortTerm});
}

// ---- Handed over, closing -------------------------------------------------------------

void ConverterSession::EndLoading()
{
    loading_ = false;
    if (startingUp_) {
        startingUp_ = false;
        if (!heldHandOver_.isEmpty()) {
            // After the caller has finished with the first open.
            QMetaObject::invokeMethod(
                this, [this, text = std::exchange(heldHandOver_, {})] { TakeHandOver(text); }, Qt::QueuedConnection);
        }
    }
}

void ConverterSession::TakeHandOver(const QByteArray& text)
{
    if (startingUp_) {
        heldHandOver_ = text;  // nor is the window wanted before it is complete
        return;
    }
    const QString path = ui::MessagePath(text);
    emit WindowWanted();
    if (busy_ || loading_) {
        return;
    }
    if (!QFileInfo(path).isFile() || SameNameNoCase(Native(path), Native(filePath_))) {
        return;
    }
    if (!ConfirmDroppingEdits()) {
        return;
    }
    SetModified(false);
    OpenFile(path);
    emit MainPageWanted();
}

int ConverterSession::RestoreVolume()
{
    int volume = settings_->ReadWorkInteger(WorkSlot::Volume);
    if (volume < 0 || volume > 32767) {
        volume = 0;
        settings_->WriteWorkInteger(WorkSlot::Volume, 0);
    }
    SetVolume(volume);
    return volume;
}

void ConverterSession::SetVolume(int volume)
{
    if (player_ != nullptr) {
        player_->SetVolume(volume);
    }
}

bool ConverterSession::ConfirmClose()
{
    if (busy_) {
        return false;
    }
    if (modified_ && !prompt_->Ask(UserPrompt::Kind::Confirmation, kCloseQuestion)) {
        return false;
    }
    if (player_ != nullptr) {
        settings_->WriteWorkInteger(WorkSlot::Volume, player_->Volume());
    }
    return true;
}

}  // namespace keld::converter
