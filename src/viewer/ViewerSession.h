// What the viewer's window shows and does, without its widgets: the listed
// folder and its drive, the listed files and their pages, the change watch,
// the converter's report, the list export, eject, and handing a file to the
// converter. The session talks to the user and the system only through the
// seams it is given, and tells its window what to show by signals.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/CheckRules.h"
#include "check/Judge.h"
#include "model/KeldFile.h"
#include "model/UserPrompt.h"
#include "settings/WorkSettings.h"
#include "ui/Drive.h"

class QWidget;

namespace keld::ui {
class FileDialogs;
}  // namespace keld::ui

namespace keld::viewer {

class CheckWorker;
struct CheckResult;

/// Message texts of the viewer.
inline constexpr const char* kDriveUnavailable = "ドライブが利用できません。";
inline constexpr const char* kEjectRefused =
    "MOドライブをケルドシェルフ以外で使用している可能性があるため、取り出すことができません";
inline constexpr const char* kFixedDisk = "ドライブからディスクを抜くことができません。";

/// The watchdog's interval, and the delay between its noticing a change and
/// the full scan that follows.
inline constexpr int kWatchDogMilliseconds = 5000;
inline constexpr int kRescanDelayMilliseconds = 2000;

/// The verdict column's texts.
inline constexpr const char* kVerdictPass = "合格";
inline constexpr const char* kVerdictWarn = "注意";
inline constexpr const char* kVerdictFail = "不合格";
/// The tooltip of a row whose file keeps every rule.
inline constexpr const char* kNoFindings = "すべての基準を満たしています";

/// How a check result colours the text that shows it.
enum class CheckTone { Plain, Warn, Fail };

/// What the list shows of a listed file's delivery check.
struct RowCheck {
    bool ready = false;  ///< the check's result has arrived (all texts "" until then)
    /// Integrated loudness to one decimal, "-" where it could not be measured;
    /// toned by the loudness rule's finding.
    QString loudness;
    CheckTone loudnessTone = CheckTone::Plain;
    /// The verdict, and for a warning or a failure the short text of the
    /// first finding at that level on a second line.
    QString verdict;
    CheckTone verdictTone = CheckTone::Plain;
    /// One line per finding with its level, or `kNoFindings`.
    QString findings;
};

/// What the session asks of the window it runs under: its two timers, the
/// drive dialog and the busy cursor.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;

    virtual void StartWatchDog() = 0;
    virtual void StopWatchDog() = 0;
    /// Starts the timer whose end calls `ViewerSession::DelayedRescan`.
    virtual void StartRescanDelay() = 0;
    virtual void StopRescanDelay() = 0;
    /// Waits, in the drive dialog, for the listed folder's drive to become
    /// ready: true when it did, false when the user asked for another folder
    /// (or there is no dialog).
    virtual bool WaitForDrive() = 0;
    /// Shows `shape` as the mouse cursor until the matching `EndBusy`; the
    /// calls nest.
    virtual void BeginBusy(Qt::CursorShape shape) = 0;
    virtual void EndBusy() = 0;
};

/// Hands a listed file to the converter.
class ConverterHandOver {
public:
    virtual ~ConverterHandOver() = default;
    /// Opens `file` in the converter; every problem is reported through `prompt`.
    virtual void Open(const QString& file, UserPrompt& prompt) = 0;
};

/// The hand-over to the converter program: to its running window when one
/// answers to `windowTitle`, otherwise by starting `program` with the file.
class ProgramHandOver final : public ConverterHandOver {
public:
    ProgramHandOver(QString program, QString windowTitle)
        : program_(std::move(program)), windowTitle_(std::move(windowTitle))
    {
    }

    void SetProgram(const QString& program) { program_ = program; }
    const QString& Program() const { return program_; }
    void Open(const QString& file, UserPrompt& prompt) override;

private:
    QString program_;
    QString windowTitle_;
};

/// What the session works through. Every pointer but `dialogParent` is
/// required and must outlive the session.
struct ViewerSeams {
    ui::Drive* drive = nullptr;
    settings::WorkSettings* settings = nullptr;
    UserPrompt* prompt = nullptr;
    ui::FileDialogs* dialogs = nullptr;
    ViewerHost* host = nullptr;
    ConverterHandOver* converter = nullptr;
    QWidget* dialogParent = nullptr;  ///< the parent of the file dialogs, may be null
    /// The check cache's database (native path); "" for the user's cache.
    std::string checkCache;
};

class ViewerSession : public QObject {
    Q_OBJECT

public:
    /// The rows of one page.
    static constexpr int kRowsPerPage = 10;

    /// The file a row of the page shows: the file at `fileIndex` of the list,
    /// or none (null) below the end of the list.
    struct PageRow {
        int fileIndex = 0;
        const KeldFile* file = nullptr;
        bool selected = false;  ///< the file last handed to the converter
        /// The validity column's tone: Fail when the record's expiry date has
        /// passed, Warn when it is near (today's date in local time).
        CheckTone expiry = CheckTone::Plain;
        RowCheck check;
    };

    explicit ViewerSession(ViewerSeams seams, QObject* parent = nullptr);
    ~ViewerSession() override;

    void SetPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    void SetDialogs(ui::FileDialogs* dialogs) { dialogs_ = dialogs; }

    // ---- State --------------------------------------------------------------
    /// The listed folder; once set it ends with "/".
    const QString& FolderPath() const { return folderPath_; }
    /// The mount point holding the folder last looked at, ending with "/".
    const QString& DriveRoot() const { return driveRoot_; }
    const QString& VolumeName() const { return volumeName_; }
    const QString& AdvertiserName() const { return advertiserName_; }
    int FileCount() const { return static_cast<int>(files_.size()); }
    /// The listed file at `index`, or null outside the list.
    const KeldFile* FileAt(int index) const;
    /// The signatures of the last full scan, and of the last light scan.
    const std::vector<std::string>& SignatureList() const { return signatureList_; }
    const std::vector<std::string>& WatchList() const { return watchList_; }
    /// The converter reported a change in the listed folder, not yet rescanned.
    bool NotifyPending() const { return notifyPending_; }
    /// The watch found the listed folder gone and emptied the list.
    bool FolderMissing() const { return folderMissing_; }
    /// The index of the file last handed to the converter, -1 when none is
    /// listed. A rescan of the same folder keeps it on the same file.
    int SelectedIndex() const { return selected_; }
    /// Whether the eject command can act on the listed folder's drive: only
    /// a removable drive can give up its medium.
    bool CanEject();

    // ---- The list and its pages -----------------------------------------------
    /// The first file of the page shown last.
    int Position() const { return position_; }
    /// The last page position: 0 unless the list scrolls.
    int LastPosition() const;
    /// Whether the list scrolls (from ten files on).
    bool Scrollable() const;
    /// The rows of the page shown last.
    std::array<PageRow, kRowsPerPage> Page() const;
    /// The check of the listed file at `index` as its row shows it today
    /// (not ready outside the list or before its result arrived).
    RowCheck CheckOf(int index) const;
    /// How many of the listed files have their check's result; the check
    /// runs while this is below `FileCount()`.
    int CheckedCount() const { return checkedCount_; }
    /// Announces a new list and shows a page of it: the page shown before
    /// when the list is of the folder listed before (moved up as far as the
    /// list has become shorter), otherwise the first page.
    void ShowList();
    /// Shows the page from `position`, with the header texts.
    void ShowPage(int position);
    void FreeFileList();

    // ---- Folder and scan --------------------------------------------------------
    bool IsDriveReady(const QString& root);
    /// The folder picker; a chosen folder is listed from now on and remembered.
    /// The listed folder's drive is checked first (with a warning when it is
    /// not ready, and then nothing preselected).
    void SelectFolder();
    /// The full scan of `path`. A drive that is not ready leaves everything
    /// but the signatures as it was, silently (the watchdog deals with it); a
    /// missing folder too, with a message.
    void ScanFolder(const QString& path);
    /// The folder choice of the first activation, then the first scan.
    void ChooseFirstFolder();
    /// The first activation: the first folder, then the watchdog runs.
    void Start();
    /// The folder button: the picker, then a new scan of the listed folder.
    void FolderCommand();

    // ---- Change watch -------------------------------------------------------------
    /// One tick of the watchdog: when the drive is not ready, waits for it (or
    /// a new folder) and rescans; when the drive is ready but the folder is
    /// gone, empties the list; otherwise starts the rescan delay when the
    /// folder changed, came back, or the converter reported a change.
    void WatchDogTick();
    /// The end of the rescan delay: the full scan.
    void DelayedRescan();
    /// The light scan: refreshes WatchList; nothing when the folder cannot be listed.
    std::optional<std::vector<std::string>> ScanSignatures(const QString& path);
    /// A folder path handed over by the converter (UTF-8, up to the first NUL):
    /// marks a rescan when it names the listed folder (ASCII case ignored).
    void TakeHandOver(const QByteArray& text);

    // ---- Commands ---------------------------------------------------------------
    /// Ejects the listed folder's medium, or says why not.
    void EjectCommand();
    /// The export with the watchdog paused.
    void ExportCommand(const QString& volumeName, const QString& advertiserName);
    /// Writes the list as CSV under a name the user chooses; `volumeName` and
    /// `advertiserName` are the header's texts as the window's fields hold them.
    void ExportList(const QString& volumeName, const QString& advertiserName);
    /// Hands the file at `index` to the converter and makes it the selected
    /// file (nothing outside the list).
    void OpenInConverter(int index);

signals:
    /// A new list of `fileCount` files; page positions run 0..`lastPosition`,
    /// and the list scrolls when `scrollable`.
    void listChanged(int fileCount, int lastPosition, bool scrollable);
    /// The header's texts, sent with every page: they replace what was typed.
    void headerChanged(const QString& volumeName, const QString& advertiserName);
    /// The page from `position` is to be shown (`Page` gives its rows).
    void pageChanged(int position);
    /// Another file became the selected one (`Page` marks its row).
    void selectionChanged(int fileIndex);
    /// The check's result of the listed file at `fileIndex` arrived.
    void checkArrived(int fileIndex);
    /// `checked` of the `total` listed files have their check's result (sent
    /// with each new list and each result).
    void checkProgress(int checked, int total);

private:
    /// Shows a message box with an Ok button.
    void Tell(UserPrompt::Kind kind, std::string_view text);
    /// The drive of the listed folder is gone during a watch: waits for it or
    /// for a new folder, then lists again.
    void RecoverDrive();
    /// Whether the light scan differs from the full scan in a way that asks for a rescan.
    bool RescanWanted();
    /// The listed folder is gone from a ready drive: the list empties (once).
    void ForgetMissingFolder();
    /// The index in the new list of the file at `path`, -1 when it is not listed.
    int IndexOf(const std::string& path) const;
    /// The file name chosen in the export dialog, "" when none.
    QString AskExportName();
    /// Writes the export to `chosen` and reports the result; true when written.
    bool WriteExport(const QString& chosen, const QString& volumeName, const QString& advertiserName);
    /// Starts the check of the listed files that have no result yet, in
    /// place of the check in hand; results of files no longer listed (or
    /// changed, or of other rules) go.
    void StartChecks();
    /// Hands the listed files without a result to the worker (the check in hand).
    void HandChecksToWorker();
    /// Keeps the results that the worker delivered, when they are of the
    /// check in hand and their files still listed.
    void TakeChecks(std::uint64_t batch, const std::vector<CheckResult>& results);
    ui::Drive* drive_;
    settings::WorkSettings* settings_;
    UserPrompt* prompt_;
    ui::FileDialogs* dialogs_;
    ViewerHost* host_;
    ConverterHandOver* converter_;
    QWidget* dialogParent_;

    QString folderPath_;
    QString driveRoot_;
    QString volumeName_;
    QString advertiserName_;
    std::vector<std::unique_ptr<KeldFile>> files_;
    std::vector<std::string> signatureList_;
    std::vector<std::string> watchList_;
    bool notifyPending_ = false;
    bool folderMissing_ = false;
    QString listedFolder_;  ///< the folder the list was last built from
    int position_ = 0;
    int selected_ = -1;

    /// The rules the listed files are checked by: the rules file of the work
    /// settings, the built-in rules when there is none or it is bad.
    check::RuleSet rules_;
    std::uint64_t rulesHash_ = 0;
    /// The key of each listed file (its change signature), in list order,
    /// and the list index of each key.
    std::vector<std::string> checkKeys_;
    std::unordered_map<std::string, int> checkIndex_;
    int checkedCount_ = 0;  ///< listed files with a result
    /// The measured facts of listed files, by key.
    std::unordered_map<std::string, check::Facts> checked_;
    std::uint64_t batch_ = 0;
    std::unique_ptr<CheckWorker> worker_;  ///< last: it stops before the rest goes
};

}  // namespace keld::viewer
