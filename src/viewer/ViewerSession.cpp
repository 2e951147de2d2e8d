/*
 * Scans the listed folder into a list of files, shows it page by page, watches it for changes and
 * runs the delivery check of its files on a worker thread. Start and FolderCommand go through
 * ScanFolder, which rebuilds the list and calls StartChecks. StartChecks numbers a new batch in
 * batch_ and hands the files over in a queued call; the worker's results come back queued to
 * TakeChecks, which keeps only those of the batch in hand. Each watchdog tick compares a light
 * signature scan with the last full scan's signatures and, on a change, starts the rescan delay
 * that ends in DelayedRescan. Commands and ticks run with the watchdog stopped.
 */
#include "viewer/ViewerSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <span>
#include <variant>

#include "check/CheckCache.h"
#include "check/CheckDate.h"
#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "scan/FolderScan.h"
#include "scan/ListExport.h"
#include "ui/FileDialogs.h"
#include "ui/WindowMessenger.h"
#include "viewer/ViewerCheck.h"

namespace keld::viewer {

namespace {

using settings::WorkSlot;

// An empty path stays empty, so emptiness still means no folder: "/mo" gives "/mo/", and "/mo/" is
// returned as it is.
QString WithSlash(const QString& path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// An empty path counts as no folder without asking the file system.
bool IsFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The local file-name encoding, which the std::string paths of the scan, check and export code
// use; FromNative converts back.
std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromNative(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

/// The busy cursor of the host for the length of a scope.
class BusyCursor {
public:
    // The destructor ends the busy cursor even when the scope is left by an exception, as in
    // WatchDogTick.
    BusyCursor(ViewerHost& host, Qt::CursorShape shape) : host_(host) { host_.BeginBusy(shape); }
    ~BusyCursor() { host_.EndBusy(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    ViewerHost& host_;
};

/// The watchdog's steps with the watchdog stopped, started again afterwards.
class WatchDogPaused {
public:
    // The destructor starts the watchdog whether or not it ran before the scope.
    explicit WatchDogPaused(ViewerHost& host) : host_(host) { host_.StopWatchDog(); }
    ~WatchDogPaused() { host_.StartWatchDog(); }
    WatchDogPaused(const WatchDogPaused&) = delete;
    WatchDogPaused& operator=(const WatchDogPaused&) = delete;

private:
    ViewerHost& host_;
};

// ---- The check's texts ------------------------------------------------------------

CheckTone ToneOf(check::Level level)
{
    // Only Fail maps to Fail; every other level maps to Warn, never to Plain.
    return level == check::Level::Fail ? CheckTone::Fail : CheckTone::Warn;
}

/// The short text of a finding, for the verdict column.
QString ShortText(const check::Finding& finding, const check::Facts& facts, const check::Judgement& judgement)
{
    using check::RuleId;
    // TruePeak breaks out to the return after the switch, which also takes any value outside the
    // listed rules.
    switch (finding.rule) {
    case RuleId::Format:
        return facts.unreadable ? QStringLiteral("読み込めません") : QStringLiteral("形式が基準外");
    case RuleId::Loudness:
        return QStringLiteral("ラウドネス基準外");
    case RuleId::SilenceHead:
        return QStringLiteral("頭の無音が基準外");
    case RuleId::SilenceTail:
        return QStringLiteral("尻の無音が基準外");
    case RuleId::Length:
        return QStringLiteral("秒数が不一致");
    case RuleId::Marks:
        return QStringLiteral("キューが不正");
    case RuleId::Record:
        return QStringLiteral("CM情報が不足");
    case RuleId::Expiry:
        // Any expiry state other than Expired or Near gives the unreadable-date text.
        return judgement.expiry == check::ExpiryState::Expired ? QStringLiteral("期限切れ")
               : judgement.expiry == check::ExpiryState::Near  ? QStringLiteral("期限が近い")
                                                               : QStringLiteral("期限が読めない");
    case RuleId::TruePeak:
        break;
    }
    return QStringLiteral("ピークが基準外");
}

// Judges the stored facts again on each call with `today`, so expiry findings follow the date
// without measuring the file again.
RowCheck RowCheckOf(const check::Facts& facts, const check::RuleSet& rules, check::CheckDate today)
{
    const check::Judgement judgement = check::Judge(facts, rules, today);
    RowCheck row;
    row.ready = true;
    // For example, an integrated loudness of -23.04 shows as "-23.0".
    row.loudness =
        facts.loudness.integrated ? QString::number(*facts.loudness.integrated, 'f', 1) : QStringLiteral("-");
    QStringList lines;
    for (const check::Finding& finding : judgement.findings) {
        if (finding.rule == check::RuleId::Loudness) {
            // Relies on CheckTone's order Plain < Warn < Fail, so a Fail finding wins over a Warn
            // finding in either order.
            row.loudnessTone = std::max(row.loudnessTone, ToneOf(finding.level));
        }
        lines.append(QString::fromUtf8(finding.level == check::Level::Fail ? kVerdictFail : kVerdictWarn)
                     + QStringLiteral("：") + QString::fromStdString(finding.message));
    }
    row.findings = lines.isEmpty() ? QString::fromUtf8(kNoFindings) : lines.join(QLatin1Char('\n'));
    if (judgement.verdict == check::Verdict::Pass) {
        row.verdict = QString::fromUtf8(kVerdictPass);
        return row;
    }
    const check::Level level = judgement.verdict == check::Verdict::Fail ? check::Level::Fail : check::Level::Warn;
    row.verdictTone = ToneOf(level);
    row.verdict = QString::fromUtf8(level == check::Level::Fail ? kVerdictFail : kVerdictWarn);
    // Finds the first finding at the verdict's level. For example, a Fail verdict with findings
    // [Warn Loudness, Fail Length] gives "不合格" and then "秒数が不一致" on a second line. When there is
    // none, the verdict keeps one line.
    const auto first = std::find_if(judgement.findings.begin(), judgement.findings.end(),
                                    [level](const check::Finding& f) { return f.level == level; });
    if (first != judgement.findings.end()) {
        row.verdict += QLatin1Char('\n') + ShortText(*first, facts, judgement);
    }
    return row;
}

/// The validity column's tone: the expiry rule's view of the record's date.
CheckTone ExpiryToneOf(const KeldFile& file, const check::RuleSet& rules, check::CheckDate today)
{
    // Judges Facts that hold only the record flag and its expiry text, and reads nothing but the
    // expiry state; a file without a CM record stays Plain.
    check::Facts facts;
    facts.hasRecord = (file.Summary.Flags & kHasCmRecord) != 0;
    if (!facts.hasRecord) {
        return CheckTone::Plain;
    }
    facts.expiry = cp932::ToUtf8(CmFieldText(file.Summary.CmRecord, "Limitation"));
    switch (check::Judge(facts, rules, today).expiry) {
    case check::ExpiryState::Expired:
        return CheckTone::Fail;
    case check::ExpiryState::Near:
        return CheckTone::Warn;
    default:
        return CheckTone::Plain;
    }
}

/// The rules of the rules file at `path` (UTF-8); the built-in rules for ""
/// or a file that cannot be read as rules.
check::RuleSet RulesOf(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    // A read error is dropped: when the result holds no RuleSet, the default rules come back.
    auto read = check::ReadRulesFile(Native(path));
    const auto* rules = std::get_if<check::RuleSet>(&read);
    return rules != nullptr ? *rules : check::RuleSet();
}

/// The key of each of `files`: its change signature out of `signatures`
/// (its path when it has none).
std::vector<std::string> CheckKeys(std::span<const std::unique_ptr<KeldFile>> files,
                                   const std::vector<std::string>& signatures)
{
    // The first comma field of each signature is taken as its path. With emplace, the first
    // signature of a path wins. The whole signature is the key, so a file whose signature changes
    // gets a new key and loses its stored result.
    std::unordered_map<std::string, const std::string*> byPath;
    for (const std::string& signature : signatures) {
        const std::vector<std::string> fields = SplitCommaText(signature, 1);
        if (!fields.empty()) {
            byPath.emplace(fields.front(), &signature);
        }
    }
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const auto& file : files) {
        const auto found = byPath.find(file->FilePath());
        keys.push_back(found != byPath.end() ? *found->second : file->FilePath());
    }
    return keys;
}

}  // namespace

void ProgramHandOver::Open(const QString& file, UserPrompt& prompt)
{
    ui::OpenWithApplication(program_, file, windowTitle_, prompt);
}

// rules_ is declared before rulesHash_, so the hash is that of the default rules; StartChecks
// compares the rules it reads against it.
ViewerSession::ViewerSession(ViewerSeams seams, QObject* parent)
    : QObject(parent),
      drive_(seams.drive),
      settings_(seams.settings),
      prompt_(seams.prompt),
      dialogs_(seams.dialogs),
      host_(seams.host),
      converter_(seams.converter),
      dialogParent_(seams.dialogParent),
      rulesHash_(check::RulesHash(rules_))
{
    // Results come over to this object's thread; a result posted while the
    // session goes is dropped with it.
    worker_ = std::make_unique<CheckWorker>(
        seams.checkCache.empty() ? check::DefaultCachePath() : seams.checkCache,
        [this](std::uint64_t batch, std::vector<CheckResult> results) {
            // Runs on the worker's thread; the queued call moves the results into the lambda and
            // runs TakeChecks on the session's thread.
            QMetaObject::invokeMethod(
                this, [this, batch, results = std::move(results)] { TakeChecks(batch, results); },
                Qt::QueuedConnection);
        });
}

// Defined here, where CheckWorker is a complete type, as the unique_ptr's destructor needs it; the
// header only declares the class.
ViewerSession::~ViewerSession() = default;

void ViewerSession::Tell(UserPrompt::Kind kind, std::string_view text)
{
    prompt_->Show(kind, text, UserPrompt::Buttons::Ok);
}

// ---- The list and its pages ---------------------------------------------------------

const KeldFile* ViewerSession::FileAt(int index) const
{
    return index >= 0 && index < FileCount() ? files_[static_cast<std::size_t>(index)].get() : nullptr;
}

bool ViewerSession::Scrollable() const
{
    // Exactly ten files scroll, with LastPosition 0; with 25 files LastPosition is 15.
    return FileCount() >= kRowsPerPage;
}

int ViewerSession::LastPosition() const
{
    return Scrollable() ? FileCount() - kRowsPerPage : 0;
}

std::array<ViewerSession::PageRow, ViewerSession::kRowsPerPage> ViewerSession::Page() const
{
    std::array<PageRow, kRowsPerPage> rows;
    const check::CheckDate today = check::Today();
    // Rows past the end of the list keep their fileIndex but have a null file, no expiry tone and
    // no check; today's date is read once for all rows.
    for (int k = 0; k < kRowsPerPage; ++k) {
        const int index = position_ + k;
        PageRow& row = rows[static_cast<std::size_t>(k)];
        row.fileIndex = index;
        row.file = FileAt(index);
        row.selected = index == selected_;
        if (row.file != nullptr) {
            row.expiry = ExpiryToneOf(*row.file, rules_, today);
            row.check = CheckOf(index);
        }
    }
    return rows;
}

RowCheck ViewerSession::CheckOf(int index) const
{
    if (FileAt(index) == nullptr) {
        return {};
    }
    // Needs checkKeys_ to match files_ index by index, which StartChecks rebuilds after every
    // scan.
    const auto found = checked_.find(checkKeys_[static_cast<std::size_t>(index)]);
    return found == checked_.end() ? RowCheck() : RowCheckOf(found->second, rules_, check::Today());
}

void ViewerSession::ShowList()
{
    // With position 20 and a list shortened to 12 files, LastPosition is 2, so the page moves up
    // to 2.
    position_ = std::clamp(position_, 0, LastPosition());
    emit listChanged(FileCount(), LastPosition(), Scrollable());
    emit checkProgress(CheckedCount(), FileCount());
    ShowPage(position_);
}

void ViewerSession::ShowPage(int position)
{
    position_ = position;
    emit headerChanged(volumeName_, advertiserName_);
    emit pageChanged(position_);
}

// Keeps checked_, so a rescan can reuse results; StartChecks drops those whose files are gone.
// Clearing checkIndex_ also makes TakeChecks drop results still queued for the old list.
void ViewerSession::FreeFileList()
{
    files_.clear();
    checkKeys_.clear();
    checkIndex_.clear();
    checkedCount_ = 0;
    selected_ = -1;
    worker_->Cancel();
}

// ---- The check of the listed files ----------------------------------------------------

void ViewerSession::StartChecks()
{
    // The rules file is read again on each scan; rules with another hash make every stored result
    // void.
    rules_ = RulesOf(settings_->ReadWorkString(WorkSlot::RulesFile));
    const std::uint64_t rulesHash = check::RulesHash(rules_);
    if (rulesHash != rulesHash_) {
        checked_.clear();
        rulesHash_ = rulesHash;
    }
    checkKeys_ = CheckKeys(files_, signatureList_);
    checkIndex_.clear();
    for (std::size_t i = 0; i < checkKeys_.size(); ++i) {
        checkIndex_.emplace(checkKeys_[i], static_cast<int>(i));
    }
    // Drops the results of files no longer listed, so the count below is exactly the listed files
    // that have a result.
    std::erase_if(checked_, [this](const auto& entry) { return !checkIndex_.contains(entry.first); });
    checkedCount_ = static_cast<int>(checked_.size());

    // The worker gets the files once the list has been shown: the check never delays it.
    worker_->Cancel();
    // A new batch number makes TakeChecks drop the old batch's queued results, and makes an older
    // queued hand-over skip.
    const std::uint64_t batch = ++batch_;
    QMetaObject::invokeMethod(
        this,
        [this, batch] {
            if (batch == batch_) {
                HandChecksToWorker();
            }
        },
        Qt::QueuedConnection);
}

void ViewerSession::HandChecksToWorker()
{
    // Skips when the keys no longer match the list, so no job is built from stale keys.
    if (checkKeys_.size() != files_.size()) {
        return;  // the list went since, without a new check
    }
    // From the page shown on, so that its rows fill first.
    std::vector<CheckJob> jobs;
    const int count = FileCount();
    for (int k = 0; k < count; ++k) {
        // Starts at the page shown and wraps: with 25 files at position 20, the order is 20..24
        // and then 0..19. With no files the loop does not run, so there is no modulo by zero.
        const auto index = static_cast<std::size_t>((position_ + k) % count);
        if (!checked_.contains(checkKeys_[index])) {
            jobs.push_back({files_[index]->FilePath(), checkKeys_[index]});
        }
    }
    if (!jobs.empty()) {
        worker_->Start(batch_, std::move(jobs), rules_);
    }
}

void ViewerSession::TakeChecks(std::uint64_t batch, const std::vector<CheckResult>& results)
{
    if (batch != batch_) {
        return;  // a later check has every file of this one that is still listed
    }
    for (const CheckResult& result : results) {
        const auto found = checkIndex_.find(result.job.key);
        if (found == checkIndex_.end()) {
            continue;
        }
        // insert_or_assign reports insertion only for a new key, so a file delivered twice is
        // counted once.
        if (checked_.insert_or_assign(result.job.key, result.facts).second) {
            ++checkedCount_;
        }
        emit checkArrived(found->second);
    }
    emit checkProgress(checkedCount_, FileCount());
}

int ViewerSession::IndexOf(const std::string& path) const
{
    // A linear search; with duplicate paths the first match is taken.
    const auto found =
        std::find_if(files_.begin(), files_.end(), [&path](const auto& file) { return file->FilePath() == path; });
    return found == files_.end() ? -1 : static_cast<int>(found - files_.begin());
}

// ---- Folder and scan ------------------------------------------------------------------

bool ViewerSession::IsDriveReady(const QString& root)
{
    return drive_->IsReady(root);
}

void ViewerSession::SelectFolder()
{
    bool ready = true;
    if (!folderPath_.isEmpty()) {
        ready = IsDriveReady(drive_->RootOf(folderPath_));
        if (!ready) {
            Tell(UserPrompt::Kind::Warning, kDriveUnavailable);
        }
    }
    // After a drive warning the picker opens with nothing preselected.
    const QString preselected = ready ? folderPath_ : QString();
    const QString chosen =
        dialogs_->SelectFolder(dialogParent_, QStringLiteral("参照するMOドライブの選択"), preselected);
    if (chosen.isEmpty()) {
        return;
    }
    // Only remembered here; callers scan the folder themselves.
    folderPath_ = WithSlash(chosen);
    settings_->WriteWorkString(WorkSlot::Folder, folderPath_);
}

void ViewerSession::ChooseFirstFolder()
{
    // The folder saved in the work settings, or else the application's folder.
    folderPath_ = settings_->ReadWorkString(WorkSlot::Folder);
    if (folderPath_.isEmpty()) {
        folderPath_ = QCoreApplication::applicationDirPath();
    }
    folderPath_ = WithSlash(folderPath_);
    if (!folderPath_.isEmpty()) {
        driveRoot_ = drive_->RootOf(folderPath_);
        // When the user asks for another folder instead of waiting, folderPath_ is cleared first
        // so SelectFolder skips the drive check. If the picker is then cancelled, the empty path
        // falls through to the fallback below.
        if (!IsDriveReady(driveRoot_) && !host_->WaitForDrive()) {
            folderPath_.clear();
            SelectFolder();
        }
    }
    if (!IsFolder(folderPath_)) {
        // Documents when that folder exists, else the application's folder; the fallback is saved
        // as the listed folder.
        QString fallback = QCoreApplication::applicationDirPath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (IsFolder(documents)) {
            fallback = documents;
        }
        folderPath_ = WithSlash(fallback);
        settings_->WriteWorkString(WorkSlot::Folder, folderPath_);
    }
    ScanFolder(folderPath_);
    ShowList();
}

void ViewerSession::Start()
{
    ChooseFirstFolder();
    // The watchdog starts only after the first scan has filled signatureList_.
    host_->StartWatchDog();
}

void ViewerSession::FolderCommand()
{
    const WatchDogPaused paused(*host_);
    // The listed folder is scanned again even when the picker is cancelled.
    SelectFolder();
    ScanFolder(folderPath_);
    ShowList();
}

void ViewerSession::ScanFolder(const QString& path)
{
    const BusyCursor wait(*host_, Qt::WaitCursor);
    // Cleared before the early returns, so the signatures stay empty when the drive is not ready
    // or the folder is missing, while the list keeps its files.
    signatureList_.clear();
    if (!path.isEmpty()) {
        driveRoot_ = drive_->RootOf(path);
        if (!IsDriveReady(driveRoot_)) {
            return;  // the watchdog deals with the drive
        }
    }
    if (!IsFolder(path)) {
        Tell(UserPrompt::Kind::Error, scan::kFolderMissing);
        return;
    }
    // Read before FreeFileList clears the list and selected_; FileAt(selected_) is taken to be
    // non-null whenever selected_ is 0 or more.
    const std::string selectedPath = selected_ >= 0 ? FileAt(selected_)->FilePath() : std::string();
    const bool sameFolder = path == listedFolder_;
    FreeFileList();
    listedFolder_ = path;
    folderMissing_ = false;
    volumeName_ = drive_->VolumeLabel(driveRoot_);
    advertiserName_.clear();

    scan::ScanOutcome outcome = scan::ScanFiles(Native(path), *prompt_);
    files_ = std::move(outcome.files);
    signatureList_ = std::move(outcome.signatures);
    advertiserName_ = QString::fromStdString(cp932::ToUtf8(outcome.advertiserNameCp932));
    // The same folder keeps its page (ShowList clamps it) and follows the selected file by path;
    // another folder starts at the first page, with nothing selected after FreeFileList.
    if (sameFolder) {
        selected_ = selectedPath.empty() ? -1 : IndexOf(selectedPath);
    } else {
        position_ = 0;
    }
    StartChecks();
}

// ---- Change watch -------------------------------------------------------------------------

std::optional<std::vector<std::string>> ViewerSession::ScanSignatures(const QString& path)
{
    const BusyCursor wait(*host_, Qt::WaitCursor);
    // Cleared first, so a failed light scan leaves no stale watch list.
    watchList_.clear();
    if (!path.isEmpty()) {
        driveRoot_ = drive_->RootOf(path);
        if (!IsDriveReady(driveRoot_)) {
            return std::nullopt;
        }
    }
    if (!IsFolder(path)) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> list = scan::ScanSignatures(Native(path));
    if (list) {
        watchList_ = *list;
    }
    return list;
}

void ViewerSession::WatchDogTick()
{
    // The watchdog is stopped for the whole tick, so a tick that waits in the drive dialog or
    // scans cannot be entered again by the timer.
    const BusyCursor cross(*host_, Qt::CrossCursor);
    const WatchDogPaused paused(*host_);
    bool ready = true;
    if (!folderPath_.isEmpty()) {
        driveRoot_ = drive_->RootOf(folderPath_);
        ready = IsDriveReady(driveRoot_);
    }
    if (!ready) {
        RecoverDrive();
        return;
    }
    // Once folderMissing_ is set, RescanWanted asks for a rescan as soon as the folder can be
    // listed again; ScanFolder clears the flag.
    if (!folderPath_.isEmpty() && !IsFolder(folderPath_)) {
        ForgetMissingFolder();
        return;
    }
    try {
        // The rescan delay starts only when the light scan succeeded.
        if (ScanSignatures(folderPath_) && RescanWanted()) {
            host_->StartRescanDelay();
        }
    } catch (...) {
        // A failure of the check ends it; the next tick tries again.
    }
}

bool ViewerSession::RescanWanted()
{
    return scan::FolderChanged(signatureList_, watchList_) || notifyPending_ || folderMissing_;
}

void ViewerSession::ForgetMissingFolder()
{
    // Empties the list only on the first tick that finds the folder gone.
    if (folderMissing_) {
        return;
    }
    folderMissing_ = true;
    FreeFileList();
    signatureList_.clear();
    advertiserName_.clear();
    ShowList();
}

void ViewerSession::RecoverDrive()
{
    // When the user asks for another folder, the picker starts at "/"; when the drive came back
    // without the folder, it starts at the drive's root. Either way the listed folder is then
    // scanned, even when the picker is cancelled.
    if (!host_->WaitForDrive()) {
        folderPath_ = QStringLiteral("/");  // the root of the file system
        SelectFolder();
    } else if (!QFileInfo(folderPath_).isDir()) {
        folderPath_ = driveRoot_;  // the root of the same drive
        SelectFolder();
    }
    ScanFolder(folderPath_);
    ShowList();
}

void ViewerSession::DelayedRescan()
{
    // The timer is stopped and the converter's pending notice is cleared before the full scan.
    host_->StopRescanDelay();
    notifyPending_ = false;
    ScanFolder(folderPath_);
    ShowList();
}

void ViewerSession::TakeHandOver(const QByteArray& text)
{
    const QString folder = ui::MessagePath(text);
    // Compares the native forms; it only sets the flag, and the next watchdog tick acts on it.
    if (SameNameNoCase(Native(folder), Native(folderPath_))) {
        notifyPending_ = true;
    }
}

// ---- Commands -------------------------------------------------------------------------------

void ViewerSession::EjectCommand()
{
    const WatchDogPaused paused(*host_);
    const QString root = drive_->RootOf(folderPath_);
    // Any other drive type does nothing, with no message.
    switch (drive_->TypeOf(root)) {
    case ui::DriveType::Removable:
        if (!drive_->Eject(root)) {
            Tell(UserPrompt::Kind::Warning, kEjectRefused);
        }
        break;
    case ui::DriveType::Fixed:
        Tell(UserPrompt::Kind::Warning, kFixedDisk);
        break;
    case ui::DriveType::Other:
        break;
    }
}

void ViewerSession::ExportCommand(const QString& volumeName, const QString& advertiserName)
{
    const WatchDogPaused paused(*host_);
    ExportList(volumeName, advertiserName);
}

QString ViewerSession::AskExportName()
{
    ui::FileDialogRequest request;
    request.title = QStringLiteral("リスト出力");
    request.folder = settings_->ReadWorkString(WorkSlot::ListExport);
    request.filter = QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked by the caller
    const ui::FileDialogResult answer = dialogs_->SaveFile(dialogParent_, request);
    return answer.accepted ? answer.path : QString();
}

bool ViewerSession::WriteExport(const QString& chosen, const QString& volumeName, const QString& advertiserName)
{
    const std::string chosenNative = Native(chosen);
    // The header texts go in as UTF-8 from QString::toStdString.
    const ReplaceResult result =
        scan::WriteListFile(chosenNative, volumeName.toStdString(), advertiserName.toStdString(),
                            std::span<const std::unique_ptr<KeldFile>>(files_));
    // The messages and the existence test use the path scan::ExportTarget gives for `chosen`.
    const QString target = FromNative(scan::ExportTarget(chosenNative));
    if (result != ReplaceResult::Replaced) {
        prompt_->Error(QStringLiteral("ファイル %1 を作成できません。").arg(target).toStdString());
        return false;
    }
    // A write reported as done whose file is then missing shows an error but still returns true,
    // so the name is remembered.
    if (QFileInfo::exists(target)) {
        prompt_->Information(scan::kExportDone);
    } else {
        prompt_->Error(scan::kExportIncomplete);
    }
    return true;
}

void ViewerSession::ExportList(const QString& volumeName, const QString& advertiserName)
{
    const QString chosen = AskExportName();
    if (chosen.isEmpty()) {
        return;
    }
    // The overwrite question comes from here, because the dialog was told not to ask.
    if (QFileInfo::exists(chosen) && !prompt_->Ask(UserPrompt::Kind::Confirmation, scan::kExportOverwrite)) {
        return;
    }
    if (WriteExport(chosen, volumeName, advertiserName)) {
        settings_->WriteWorkString(WorkSlot::ListExport, chosen);
    }
}

void ViewerSession::OpenInConverter(int index)
{
    const KeldFile* file = FileAt(index);
    if (file == nullptr) {
        return;
    }
    const WatchDogPaused paused(*host_);
    // selectionChanged is sent only when the selection really moves; the watchdog is paused while
    // the file is handed over.
    if (selected_ != index) {
        selected_ = index;
        emit selectionChanged(index);
    }
    converter_->Open(FromNative(file->FilePath()), *prompt_);
}

bool ViewerSession::CanEject()
{
    // An empty folder path cannot be ejected, and only a removable drive qualifies.
    return !folderPath_.isEmpty() && drive_->TypeOf(drive_->RootOf(folderPath_)) == ui::DriveType::Removable;
}

}  // namespace keld::viewer
