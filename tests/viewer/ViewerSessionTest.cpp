// The viewer's flows without a window: which folder is listed, the drive
// checks, the pages, the watchdog's decisions, the converter's report, eject,
// the list export and the hand-over to the converter, all through stand-in
// seams (drive, settings in memory, recorded messages, scripted dialogs, and
// a host whose timers and drive dialog are flags and answers).
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Signals.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "WaitFor.h"
#include "WindowTestSupport.h"
#include "scan/ListExport.h"
#include "viewer/ViewerSession.h"

namespace keld::viewer {
namespace {

using keld::test::RecordingPrompt;
using keld::test::ScriptedDialogs;
using keld::test::TempDir;
using settings::WorkSlot;
using test::DayFromToday;
using test::FakeDrive;
using test::LoudSpan;
using test::MemorySettings;
using test::Q;
using test::Slashed;
using test::WriteCheckFolder;
using test::WriteKeld;
using Kind = UserPrompt::Kind;
using Message = RecordingPrompt::Message;
using Names = std::vector<std::string>;

/// The window as the session sees it: the timers are flags, the drive dialog
/// ends as `driveDialog` says, the busy cursors are counted.
class FakeHost final : public ViewerHost {
public:
    // Set by StartWatchDog and cleared by StopWatchDog, so after any command a test can check that
    // the session left the watchdog running. RecordingHandOver also reads this flag at the moment
    // of each hand-over.
    bool watchDog = false;
    bool rescanDelay = false;
    int driveDialogs = 0;  ///< how often the drive dialog was shown
    // By default the drive dialog ends as not ready. Tests swap in a lambda that can also flip
    // FakeDrive::ready while the dialog shows, which plays out a disk being inserted before the
    // dialog closes.
    std::function<bool()> driveDialog = [] {
        return false;
    };
    // BeginBusy adds one and EndBusy takes one away. The Rig destructor expects zero, so a
    // BeginBusy without a matching EndBusy on any path fails the test.
    int busy = 0;  ///< busy cursors shown now

    void StartWatchDog() override { watchDog = true; }
    void StopWatchDog() override { watchDog = false; }
    void StartRescanDelay() override { rescanDelay = true; }
    void StopRescanDelay() override { rescanDelay = false; }
    // Counts every showing first, so a test can assert the dialog appeared exactly once. The
    // result then comes from whatever `driveDialog` the test installed.
    bool WaitForDrive() override
    {
        ++driveDialogs;
        return driveDialog();
    }
    void BeginBusy(Qt::CursorShape) override { ++busy; }
    void EndBusy() override { --busy; }
};

/// Records each file handed to the converter, and whether the watchdog ran then.
class RecordingHandOver final : public ConverterHandOver {
public:
    // One entry per Open call, keeping the path as the session passed it, spaces included.
    struct HandedOver {
        QString file;
        bool watchDogRunning;
    };

    explicit RecordingHandOver(const FakeHost& host) : host_(host) {}
    // `host_` is a reference, so this reads the watchdog flag as it is during the call. That is
    // how a test sees whether the session stopped the watchdog before handing over.
    void Open(const QString& file, UserPrompt&) override { opened.push_back({file, host_.watchDog}); }

    std::vector<HandedOver> opened;

private:
    // The referenced host must outlive this object. Rig declares `host` before `converter`, so it
    // is built first and destroyed last.
    const FakeHost& host_;
};

/// A session over stand-in seams, with its list announcements recorded.
struct Rig {
    // The destructor body runs before any member is destroyed, so it sees the busy count as the
    // test left it.
    ~Rig() { EXPECT_EQ(host.busy, 0) << "a busy cursor was left shown"; }

    /// The first activation with `folder` stored as the listed folder.
    void StartOn(const QString& folder)
    {
        // The slot must be written before Start, because Start reads the listed folder from the
        // settings.
        settings.values[WorkSlot::Folder] = folder;
        session.Start();
    }

    /// The file names the rows of the page show, "" for a row without a file.
    Names PageNames() const
    {
        // Gives one entry per row of Page(), so the result always has kRowsPerPage names and
        // compares directly with Page(...).
        Names names;
        // Rows past the end of the list have a null `file` and give "". Filled rows give only the
        // file name, with the folder part dropped.
        for (const ViewerSession::PageRow& row : session.Page()) {
            names.push_back(row.file == nullptr ? std::string()
                                                : std::filesystem::path(row.file->FilePath()).filename().string());
        }
        return names;
    }

    /// The last list announced: file count, last position, scrollable.
    std::optional<std::tuple<int, int, bool>> LastList() const
    {
        // Gives nullopt while listChanged has not been emitted yet.
        if (lists.isEmpty()) {
            return std::nullopt;
        }
        const QList<QVariant>& list = lists.last();
        // The listChanged arguments come in this order: file count, last position a page can start
        // at, whether the list scrolls.
        return std::tuple{list.at(0).toInt(), list.at(1).toInt(), list.at(2).toBool()};
    }

    // Members are built in declaration order. Every seam below comes before `session`, which takes
    // their addresses, and `lists` comes after `session`, which it watches. Reordering them would
    // hand the session unbuilt objects.
    FakeDrive drive;
    MemorySettings settings;
    RecordingPrompt prompt;
    ScriptedDialogs dialogs;
    FakeHost host;
    // Built after `host`, which it keeps a reference to.
    RecordingHandOver converter{host};
    TempDir cacheDir;  ///< the check cache's, never the user's
    // The check cache file sits in `cacheDir`, so every Rig starts with an empty cache unless a
    // test builds its own session over a shared path.
    ViewerSession session{
        {&drive, &settings, &prompt, &dialogs, &host, &converter, nullptr, cacheDir.File("check.sqlite")}};
    // Only watches the session, so it records every listChanged from Start onwards.
    QSignalSpy lists{&session, &ViewerSession::listChanged};
};

/// `names` followed by empty rows up to a page.
Names Page(Names names)
{
    // Pads with "" up to kRowsPerPage, matching the empty rows PageNames reports. For example, 3
    // names become the 3 names plus 7 empty strings.
    names.resize(ViewerSession::kRowsPerPage);
    return names;
}

std::string Spot(int n)
{
    // For example, 3 gives "spot03.wav". The two-digit padding keeps name order the same as number
    // order up to 99, so list positions follow the numbers.
    return QString::asprintf("spot%02d.wav", n).toStdString();
}

/// Spots `first`..`last` in list order.
Names Spots(int first, int last)
{
    // Inclusive on both ends. It is empty when `first > last`, as Spots(1, 0) is in the zero-file
    // case.
    Names names;
    for (int n = first; n <= last; ++n) {
        names.push_back(Spot(n));
    }
    return names;
}

/// Folders "spots" with one listed file and "other" with two, in `dir`.
void MakeSpotsAndOther(const TempDir& dir)
{
    // "spots" has one file and "other" has two, so FileCount alone tells which folder ended up
    // listed.
    std::filesystem::create_directory(dir.File("spots"));
    std::filesystem::create_directory(dir.File("other"));
    WriteKeld(dir.File("spots/a.wav"));
    WriteKeld(dir.File("other/x.wav"));
    WriteKeld(dir.File("other/y.wav"));
}

/// The warning that the drive is not ready when `warned`, else no message.
std::vector<Message> DriveWarning(bool warned)
{
    // When `warned` is false, the result is empty, which matches a prompt that recorded nothing.
    return warned ? std::vector<Message>{{Kind::Warning, kDriveUnavailable}} : std::vector<Message>{};
}

QByteArray Read(const std::string& path)
{
    QFile file(Q(path));
    // A file that cannot be opened reads as empty, so the comparisons still run and simply fail or
    // succeed on content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- Which folder is listed -----------------------------------------------------------

TEST(ViewerSessionFolder, shouldListTheProgramFolderForAnEmptySlotAndLeaveTheSlotEmpty)
{
    // Start without StartOn leaves the folder slot unset.
    Rig r;
    r.session.Start();
    // The program folder is listed with a trailing "/". The slot is not written, so the next start
    // again finds it empty.
    EXPECT_EQ(r.session.FolderPath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_FALSE(r.settings.Value(WorkSlot::Folder).isValid());
    EXPECT_TRUE(r.prompt.messages.empty());
    EXPECT_TRUE(r.host.watchDog);
}

// Unlike the empty-slot case, the fallback folder is written back into the slot.
TEST(ViewerSessionFolder, shouldListTheDocumentsFolderWhenTheStoredFolderIsGone)
{
    TempDir dir;
    Rig r;
    r.StartOn(Slashed(dir.File("gone")));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
    EXPECT_EQ(r.session.FolderPath(), documents);
    EXPECT_EQ(r.settings.Value(WorkSlot::Folder).toString(), documents);
    EXPECT_TRUE(r.prompt.messages.empty());
}

TEST(ViewerSessionFolder, shouldWaitForTheDriveAtStartAndLetThePickerChooseWhenTheDialogIsLeft)
{
    // Three ways the start-up drive dialog can end. If it ends ready, the stored folder is listed
    // with no picker. If it ends not ready, the picker opens with no start folder, and its answer
    // is listed. A cancelled picker lists the documents folder.
    const struct {
        const char* what;
        bool diskInserted;   // while the drive dialog shows
        bool dialogReady;    // how the dialog ends
        const char* picked;  // the picker's answer (nullptr: cancelled)
        const char* listed;  // "" the documents folder, else a folder of the test's
        int files;
    } cases[] = {
        {"a disk is inserted", true, true, nullptr, "spots", 1},
        {"the folder button, another folder", true, false, "other", "other", 2},
        {"the folder button, nothing chosen", false, false, nullptr, "", 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MakeSpotsAndOther(dir);
        Rig r;
        r.drive.ready = false;
        // Captures by reference, so the lambda changes this case's drive when the dialog is shown
        // during Start.
        r.host.driveDialog = [&r, &c] {
            r.drive.ready = c.diskInserted;
            return c.dialogReady;
        };
        // With no queued answer the picker counts as cancelled.
        if (c.picked != nullptr) {
            r.dialogs.answers.push_back(Q(dir.File(c.picked)));
        }
        r.StartOn(Slashed(dir.File("spots")));

        EXPECT_EQ(r.host.driveDialogs, 1) << c.what;
        // The picker is asked only when the dialog ended not ready.
        ASSERT_EQ(r.dialogs.asked.size(), c.dialogReady ? 0U : 1U) << c.what;
        if (!c.dialogReady) {
            EXPECT_EQ(r.dialogs.asked[0].request.title, QStringLiteral("参照するMOドライブの選択")) << c.what;
            EXPECT_EQ(r.dialogs.asked[0].request.folder, QString()) << c.what;
        }
        // An empty `listed` stands for the documents folder with its trailing "/".
        const QString listed =
            std::string(c.listed).empty()
                ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/')
                : Slashed(dir.File(c.listed));
        EXPECT_EQ(r.session.FolderPath(), listed) << c.what;
        // When the dialog ends ready, the slot keeps "spots". Otherwise it holds whatever was
        // listed in the end, the documents folder included.
        EXPECT_EQ(r.settings.Value(WorkSlot::Folder).toString(), c.dialogReady ? Slashed(dir.File("spots")) : listed)
            << c.what;
        EXPECT_EQ(r.session.FileCount(), c.files) << c.what;
        EXPECT_TRUE(r.prompt.messages.empty()) << c.what;
        EXPECT_TRUE(r.host.watchDog) << c.what;
    }
}

// The folder button checks the drive first. A ready drive opens the picker at the listed folder. A
// drive that is not ready gives a warning and opens the picker with no start folder, and
// cancelling keeps "spots".
TEST(ViewerSessionFolder, shouldCheckTheDriveBeforeThePickerAndListTheChosenFolder)
{
    const struct {
        const char* what;
        bool ready;
        const char* picked;  // nullptr: cancelled
        bool warned;
        const char* listed;
        int files;
    } cases[] = {
        {"ready drive, another folder", true, "other", false, "other", 2},
        {"drive not ready, cancelled", false, nullptr, true, "spots", 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MakeSpotsAndOther(dir);
        Rig r;
        r.StartOn(Slashed(dir.File("spots")));
        // Counted after StartOn, so only announcements from FolderCommand are counted. Exactly one
        // is expected, even when the picker is cancelled.
        const int listsBefore = static_cast<int>(r.lists.size());
        r.drive.ready = c.ready;
        if (c.picked != nullptr) {
            r.dialogs.answers.push_back(Q(dir.File(c.picked)));
        }
        r.session.FolderCommand();

        ASSERT_EQ(r.dialogs.asked.size(), 1U) << c.what;
        EXPECT_EQ(r.dialogs.asked[0].request.folder, c.ready ? Slashed(dir.File("spots")) : QString()) << c.what;
        EXPECT_EQ(r.prompt.messages, DriveWarning(c.warned)) << c.what;
        EXPECT_EQ(r.session.FolderPath(), Slashed(dir.File(c.listed))) << c.what;
        EXPECT_EQ(r.settings.Value(WorkSlot::Folder).toString(), Slashed(dir.File(c.listed))) << c.what;
        EXPECT_EQ(r.session.FileCount(), c.files) << c.what;
        EXPECT_EQ(r.lists.size(), listsBefore + 1) << c.what << ": the list is shown again";
        EXPECT_TRUE(r.host.watchDog) << c.what;
    }
}

// ---- Pages ------------------------------------------------------------------------------

TEST(ViewerSessionList, shouldShowTenRowsAPageAndScrollFromTenFiles)
{
    // The last position is `max(0, files - 10)` and the list scrolls from 10 files up. For
    // example, 23 files give 13, 11 give 1, and 10 give 0 but still scroll, while 9 do not scroll.
    const struct {
        int files;
        int lastPosition;
        bool scrollable;
    } cases[] = {{0, 0, false}, {9, 0, false}, {10, 0, true}, {11, 1, true}, {23, 13, true}};
    for (const auto& c : cases) {
        TempDir dir;
        for (int n = 1; n <= c.files; ++n) {
            // Files are numbered from 1, so list index `n - 1` holds `Spot(n)`.
            WriteKeld(dir.File(Spot(n)));
        }
        Rig r;
        // Created before StartOn, so the header sent at start is counted along with the one from
        // ShowPage, for two in all.
        QSignalSpy headers(&r.session, &ViewerSession::headerChanged);
        r.StartOn(Slashed(dir.Path()));
        ASSERT_EQ(r.session.FileCount(), c.files);
        EXPECT_EQ(r.LastList(), std::tuple(c.files, c.lastPosition, c.scrollable)) << c.files;
        EXPECT_EQ(r.session.Position(), 0);
        // The first page shows at most 10 files. For 0 files it is all empty rows.
        EXPECT_EQ(r.PageNames(), Page(Spots(1, std::min(c.files, 10)))) << c.files;

        // Jumping to the last position fills the page to the end of the list. With 23 files that
        // is spot14..spot23.
        r.session.ShowPage(c.lastPosition);
        EXPECT_EQ(r.session.Position(), c.lastPosition);
        EXPECT_EQ(r.PageNames(), Page(Spots(c.lastPosition + 1, c.files))) << c.files;
        // A page's first row holds the file at Position(). With 23 files that is index 13.
        EXPECT_EQ(r.session.Page()[0].fileIndex, c.lastPosition);
        ASSERT_EQ(headers.size(), 2) << "the header goes with every page";
        EXPECT_EQ(headers.last().at(0).toString(), r.drive.label);
        // FileAt gives null on both sides of the valid range 0..FileCount()-1.
        EXPECT_EQ(r.session.FileAt(-1), nullptr);
        EXPECT_EQ(r.session.FileAt(c.files), nullptr);
    }
}

// Covers well past 256 files. 300 files give a last position of 290, and that page holds
// cm291..cm300.
TEST(ViewerSessionList, shouldListPageAndExportEveryFileOfAFolderOfThreeHundred)
{
    TempDir dir;
    TempDir out;
    Names all;
    for (int n = 1; n <= 300; ++n) {
        all.push_back(QString::asprintf("cm%03d.wav", n).toStdString());
        WriteKeld(dir.File(all.back()));
    }
    Rig r;
    r.StartOn(Slashed(dir.Path()));

    ASSERT_EQ(r.session.FileCount(), 300);
    EXPECT_EQ(r.LastList(), std::tuple(300, 290, true));
    r.session.ShowPage(290);
    EXPECT_EQ(r.PageNames(), Names(all.begin() + 290, all.end()));

    const std::string chosen = out.File("all.csv");
    // The save dialog returns `chosen`.
    r.dialogs.answers = {Q(chosen)};
    r.session.ExportCommand(r.session.VolumeName(), r.session.AdvertiserName());
    const QList<QByteArray> lines = Read(chosen).split('\n');
    // Splitting on '\n' after a final CR LF leaves one empty piece, hence the +1.
    ASSERT_EQ(lines.size(), 2 + 300 + 1) << "two header lines, one per file, nothing after the last CR LF";
    // The first column counts from 1, so index 2 + 256 is the 257th file.
    EXPECT_TRUE(lines[2 + 256].startsWith("257,cm257.wav,"));
    EXPECT_TRUE(lines[2 + 299].startsWith("300,cm300.wav,"));
}

// ---- The watchdog and the converter's report ------------------------------------------------

TEST(ViewerSessionWatch, shouldRescanAfterTheDelayWhenAFileIsAdded)
{
    // Two ticks: the first, with nothing changed, must not start the delay. The second, after a
    // file is added, starts it without rescanning, so the count stays 1.
    TempDir dir;
    WriteKeld(dir.File("a.wav"));
    Rig r;
    r.StartOn(Slashed(dir.Path()));
    ASSERT_EQ(r.session.FileCount(), 1);

    r.session.WatchDogTick();
    EXPECT_FALSE(r.host.rescanDelay) << "nothing changed";
    WriteKeld(dir.File("b.wav"));
    r.session.WatchDogTick();
    EXPECT_TRUE(r.host.rescanDelay);
    EXPECT_TRUE(r.host.watchDog);
    EXPECT_EQ(r.session.FileCount(), 1) << "only after the delay";

    // Clears the delay flag and rescans. Two files give (2, 0, false) and a page of a.wav and
    // b.wav.
    r.session.DelayedRescan();
    EXPECT_FALSE(r.host.rescanDelay);
    EXPECT_EQ(r.session.FileCount(), 2);
    EXPECT_EQ(r.LastList(), std::tuple(2, 0, false));
    EXPECT_EQ(r.PageNames(), Page({"a.wav", "b.wav"}));
}

TEST(ViewerSessionWatch, shouldKeepThePageAndTheSelectedFileOnARescanOfTheSameFolder)
{
    // Starting at position 7 with spot10 (index 9) selected. Spot00 sorts first and moves spot10
    // to 10. Removing spot01 moves it to 8. Removing spot10 clears the selection. Leaving 12 files
    // clamps the position to 12 - 10 = 2, with spot10 still at 9.
    const struct {
        const char* what;
        std::function<void(const TempDir&)> change;
        int position;  // after the rescan, from 7
        int selected;  // spot10's new index, -1 when it is gone
    } cases[] = {
        {"a file sorts in above", [](const TempDir& dir) { WriteKeld(dir.File(Spot(0))); }, 7, 10},
        {"a file above goes", [](const TempDir& dir) { std::filesystem::remove(dir.File(Spot(1))); }, 7, 8},
        {"the selected file goes", [](const TempDir& dir) { std::filesystem::remove(dir.File(Spot(10))); }, 7, -1},
        {"the list shrinks below the page",
         [](const TempDir& dir) {
             for (int n = 13; n <= 23; ++n) {
                 std::filesystem::remove(dir.File(Spot(n)));
             }
         },
         2, 9},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (int n = 1; n <= 23; ++n) {
            WriteKeld(dir.File(Spot(n)));
        }
        Rig r;
        r.StartOn(Slashed(dir.Path()));
        QSignalSpy selections(&r.session, &ViewerSession::selectionChanged);
        r.session.ShowPage(7);
        // Opening index 9 also selects it. It shows on row 9 - 7 = 2 of the page at 7.
        r.session.OpenInConverter(9);  // spot10
        EXPECT_EQ(r.session.SelectedIndex(), 9);
        ASSERT_EQ(selections.size(), 1);
        EXPECT_TRUE(r.session.Page()[2].selected);

        c.change(dir);
        r.session.DelayedRescan();
        EXPECT_EQ(r.session.Position(), c.position) << c.what;
        // The last position announced after the rescan must match what the session reports.
        EXPECT_EQ(std::get<1>(*r.LastList()), r.session.LastPosition()) << c.what;
        EXPECT_EQ(r.session.SelectedIndex(), c.selected) << c.what;
        if (c.selected >= 0) {
            EXPECT_EQ(std::filesystem::path(r.session.FileAt(c.selected)->FilePath()).filename(), Spot(10)) << c.what;
            // The row is the index minus the position. In the first case 10 - 7 = 3.
            EXPECT_TRUE(r.session.Page()[static_cast<std::size_t>(c.selected - c.position)].selected) << c.what;
        }
        const auto page = r.session.Page();
        // Exactly one row is marked when the selection falls in [position, position + 10). In the
        // case where spot10 was removed, none is.
        EXPECT_EQ(
            std::count_if(page.begin(), page.end(), [](const ViewerSession::PageRow& row) { return row.selected; }),
            c.selected >= c.position && c.selected < c.position + 10 ? 1 : 0)
            << c.what;
    }
}

// Both folders hold the same file names, so keeping the page or selection by name would show up
// here. A new folder must start at 0 with nothing selected.
TEST(ViewerSessionWatch, shouldStartAnotherFolderAtTheTopWithNothingSelected)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("spots"));
    std::filesystem::create_directory(dir.File("other"));
    for (int n = 1; n <= 15; ++n) {
        WriteKeld(dir.File("spots/" + Spot(n)));
        WriteKeld(dir.File("other/" + Spot(n)));
    }
    Rig r;
    r.StartOn(Slashed(dir.File("spots")));
    r.session.ShowPage(4);
    r.session.OpenInConverter(5);
    r.dialogs.answers.push_back(Q(dir.File("other")));
    r.session.FolderCommand();
    EXPECT_EQ(r.session.FolderPath(), Slashed(dir.File("other")));
    EXPECT_EQ(r.session.Position(), 0);
    EXPECT_EQ(r.session.SelectedIndex(), -1);
}

TEST(ViewerSessionWatch, shouldEmptyTheListAtTheTickWhenTheFolderIsDeletedAndListItWhenItComesBack)
{
    TempDir dir;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    WriteKeld(folder + "/a.wav");
    WriteKeld(folder + "/b.wav");
    Rig r;
    r.StartOn(Slashed(folder));
    // Selects b.wav, so the test can see that the emptied list also drops the selection.
    r.session.OpenInConverter(1);
    ASSERT_EQ(r.session.FileCount(), 2);

    // The tick empties the list at once, with no rescan delay, no message and no advertiser name.
    // A second tick announces nothing more.
    std::filesystem::remove_all(folder);
    r.session.WatchDogTick();
    EXPECT_EQ(r.session.FileCount(), 0);
    EXPECT_TRUE(r.session.FolderMissing());
    EXPECT_EQ(r.LastList(), std::tuple(0, 0, false));
    EXPECT_EQ(r.PageNames(), Page({}));
    EXPECT_EQ(r.session.SelectedIndex(), -1);
    EXPECT_EQ(r.session.AdvertiserName(), QString());
    EXPECT_TRUE(r.prompt.messages.empty()) << "the watch says nothing";
    EXPECT_FALSE(r.host.rescanDelay);
    EXPECT_TRUE(r.host.watchDog);
    const int lists = static_cast<int>(r.lists.size());
    r.session.WatchDogTick();
    EXPECT_EQ(r.lists.size(), lists) << "emptied once";

    // An empty folder coming back is a change: the tick starts the delay, and the rescan clears
    // FolderMissing.
    std::filesystem::create_directory(folder);  // back, and empty
    r.session.WatchDogTick();
    EXPECT_TRUE(r.host.rescanDelay);
    r.session.DelayedRescan();
    EXPECT_FALSE(r.session.FolderMissing());
    EXPECT_EQ(r.session.FolderPath(), Slashed(folder));
    EXPECT_TRUE(r.prompt.messages.empty());
}

// The report is compared with the listed folder: ASCII letters ignore case, only the bytes up to
// the first NUL count, and the trailing "/" must match. A match sets NotifyPending, which alone
// makes the next tick start the rescan delay. DelayedRescan clears it.
TEST(ViewerSessionWatch, shouldMarkTheConverterReportOnlyForTheListedFolder)
{
    TempDir dir;
    WriteKeld(dir.File("a.wav"));
    // The UTF-8 bytes of the listed folder, with its trailing "/".
    const QByteArray listed = Slashed(dir.Path()).toUtf8();
    const struct {
        QByteArray report;
        bool marked;
    } cases[] = {
        {listed, true},
        {listed.toUpper(), true},                  // ASCII letters in another case
        {listed + QByteArray("\0junk", 5), true},  // up to the first NUL
        {listed + "other/", false},
        {listed.chopped(1), false},  // without the trailing "/"
        {QByteArray(), false},
    };
    for (const auto& c : cases) {
        // A new Rig per case, so no pending mark carries over.
        Rig r;
        r.StartOn(Slashed(dir.Path()));
        r.session.TakeHandOver(c.report);
        EXPECT_EQ(r.session.NotifyPending(), c.marked) << c.report.toStdString();
        // Nothing changed on disk: the report alone starts the rescan.
        r.session.WatchDogTick();
        EXPECT_EQ(r.host.rescanDelay, c.marked) << c.report.toStdString();
        r.session.DelayedRescan();
        EXPECT_FALSE(r.session.NotifyPending());
    }
}

// The disk is taken out under the listed folder. If it comes back with the folder, "spots" is
// listed again. If it comes back without it, the picker opens at the drive root, and cancelling
// lists the root. If the dialog ends not ready, the picker opens at "/", or with no start folder
// and a warning while the drive is still not ready.
TEST(ViewerSessionWatch, shouldWaitForTheDiskOrAnotherFolderWhenTheDiskIsTakenOut)
{
    // The drive's mount point is the test's folder; the listed folder lies on it.
    const struct {
        const char* what;
        bool folderGone;
        bool diskInserted;  // while the drive dialog shows
        bool dialogReady;
        const char* picked;      // nullptr: cancelled
        const char* pickerFrom;  // nullptr: no picker; "/" or "" as is; else a folder of the test's
        const char* listed;
        int files;
        bool warned;
    } cases[] = {
        {"the disk comes back", false, true, true, nullptr, nullptr, "spots", 1, false},
        {"the disk comes back without the folder", true, true, true, nullptr, ".", ".", 1, false},
        {"the folder button, then a disk", false, true, false, "other", "/", "other", 2, false},
        {"the folder button, still no disk", false, false, false, nullptr, "", "/", 1, true},
    };
    // "/" and "" pass through as they are. "." stands for the drive root, here the test folder
    // with its trailing "/". Any other name is a folder under it.
    const auto where = [](const TempDir& dir, std::string name) {
        if (name == "/" || name.empty()) {
            return Q(name);
        }
        return name == "." ? Slashed(dir.Path()) : Slashed(dir.File(name));
    };
    for (const auto& c : cases) {
        TempDir dir;
        MakeSpotsAndOther(dir);
        // Gives the drive root one file of its own, so listing the root shows a count of 1.
        WriteKeld(dir.File("root.wav"));
        Rig r;
        // Set before StartOn, so the listed "spots" lies under the drive's root.
        r.drive.root = Slashed(dir.Path());
        r.StartOn(Slashed(dir.File("spots")));
        ASSERT_EQ(r.session.FileCount(), 1);
        if (c.folderGone) {
            std::filesystem::remove_all(dir.File("spots"));
        }
        r.drive.ready = false;
        r.host.driveDialog = [&r, &c] {
            r.drive.ready = c.diskInserted;
            return c.dialogReady;
        };
        if (c.picked != nullptr) {
            r.dialogs.answers.push_back(Q(dir.File(c.picked)));
        }
        const int listsBefore = static_cast<int>(r.lists.size());
        // The tick finds the drive not ready and shows the drive dialog.
        r.session.WatchDogTick();

        EXPECT_EQ(r.host.driveDialogs, 1) << c.what;
        ASSERT_EQ(r.dialogs.asked.size(), c.pickerFrom != nullptr ? 1U : 0U) << c.what;
        if (c.pickerFrom != nullptr) {
            EXPECT_EQ(r.dialogs.asked[0].request.folder, where(dir, c.pickerFrom)) << c.what;
        }
        EXPECT_EQ(r.session.FolderPath(), where(dir, c.listed)) << c.what;
        EXPECT_EQ(r.session.FileCount(), c.files) << c.what;
        EXPECT_EQ(r.prompt.messages, DriveWarning(c.warned)) << c.what;
        // Each outcome announces the list exactly once, and the tick handles it directly, without
        // the rescan delay.
        EXPECT_EQ(r.lists.size(), listsBefore + 1) << c.what << ": the list is shown again";
        EXPECT_FALSE(r.host.rescanDelay) << c.what;
        EXPECT_TRUE(r.host.watchDog) << c.what;
    }
}

// ---- Eject --------------------------------------------------------------------------------

TEST(ViewerSessionEject, shouldWarnOrStayQuietOnEjectByDriveKind)
{
    // Removable with eject refused: one eject call on the root and the refusal warning. Fixed: no
    // eject, just the fixed-disk warning. Other: nothing at all. Removable and allowed: one eject,
    // no message. The list stays in every case.
    TempDir dir;
    WriteKeld(dir.File("a.wav"));
    Rig r;
    r.StartOn(Slashed(dir.Path()));
    ASSERT_EQ(r.session.FileCount(), 1);
    const struct {
        ui::DriveType type;
        bool allowed;
        const char* warning;  // nullptr: no message
        size_t ejectCalls;
    } cases[] = {
        {ui::DriveType::Removable, false, kEjectRefused, 1},
        {ui::DriveType::Fixed, true, kFixedDisk, 0},
        {ui::DriveType::Other, true, nullptr, 0},
        {ui::DriveType::Removable, true, nullptr, 1},
    };
    // The cases share one Rig, so each resets the drive's state and the recorded ejects and
    // messages first.
    for (const auto& c : cases) {
        r.drive.type = c.type;
        r.drive.ejectAllowed = c.allowed;
        r.drive.ready = true;
        r.drive.ejected.clear();
        r.prompt.messages.clear();
        r.session.EjectCommand();
        EXPECT_EQ(r.drive.ejected, std::vector<QString>(c.ejectCalls, r.drive.root));
        if (c.warning != nullptr) {
            EXPECT_EQ(r.prompt.messages, (std::vector<Message>{{Kind::Warning, c.warning}}));
        } else {
            EXPECT_TRUE(r.prompt.messages.empty());
        }
        EXPECT_EQ(r.session.FileCount(), 1) << "the list stays";
        EXPECT_TRUE(r.host.watchDog);
    }
}

// ---- The list export ---------------------------------------------------------------------------

class ViewerSessionExport : public ::testing::Test {
protected:
    // The export slot is set after StartOn, so a test can tell whether an export wrote a new path
    // into it.
    void SetUp() override
    {
        // The file gets a ClientName value, which feeds the advertiser name passed to
        // ExportCommand.
        WriteKeld(dir.File("a.wav"), {{"ClientName", "ACME"}});
        r.StartOn(Slashed(dir.Path()));
        r.settings.values[WorkSlot::ListExport] = Q(dir.File("last.csv"));
    }

    /// The export button with the header as the session shows it.
    void Export() { r.session.ExportCommand(r.session.VolumeName(), r.session.AdvertiserName()); }

    // Declared before `r`, so the folder exists for as long as the session lists it.
    TempDir dir;
    TempDir out;
    Rig r;
};

// Runs No and then Yes on one fixture. No must leave "old" in the file and last.csv in the slot.
// Yes must replace the file, store the chosen path and report that the export is done.
TEST_F(ViewerSessionExport, shouldAskBeforeReplacingAnExistingFile)
{
    const std::string chosen = out.File("list.csv");
    keld::test::WriteFileBytes(chosen, keld::test::ToBytes("old"));
    const struct {
        UserPrompt::Answer answer;
        bool replaced;
    } cases[] = {{UserPrompt::Answer::No, false}, {UserPrompt::Answer::Yes, true}};
    for (const auto& c : cases) {
        r.prompt.messages.clear();
        // One answer, taken by the overwrite confirmation.
        r.prompt.answers = {c.answer};
        r.dialogs.answers = {Q(chosen)};
        Export();
        ASSERT_FALSE(r.prompt.messages.empty());
        EXPECT_EQ(r.prompt.messages[0], (Message{Kind::Confirmation, std::string(scan::kExportOverwrite)}));
        EXPECT_EQ(Read(chosen) == "old", !c.replaced);
        EXPECT_EQ(r.settings.Value(WorkSlot::ListExport).toString(), c.replaced ? Q(chosen) : Q(dir.File("last.csv")));
        if (c.replaced) {
            EXPECT_EQ(r.prompt.messages.back(), (Message{Kind::Information, std::string(scan::kExportDone)}));
            // The first line starts with the volume name, as passed by Export().
            EXPECT_TRUE(Read(chosen).startsWith("MO:,MO-DISK-07,"));
        }
        EXPECT_TRUE(r.host.watchDog);
    }
}

// No queued answer means the save dialog is cancelled: it is asked once and nothing is said. A
// path in a folder that does not exist gives one error naming the file, creates nothing and leaves
// the slot alone.
TEST_F(ViewerSessionExport, shouldChangeNothingOnCancelOrAnUnwritableName)
{
    Export();  // cancelled
    EXPECT_EQ(r.dialogs.asked.size(), 1U);
    EXPECT_TRUE(r.prompt.messages.empty());

    const std::string unwritable = out.File("no-such-folder/list.csv");
    r.dialogs.answers = {Q(unwritable)};
    Export();
    ASSERT_EQ(r.prompt.messages.size(), 1U);
    EXPECT_EQ(r.prompt.messages[0].kind, Kind::Error);
    EXPECT_NE(r.prompt.messages[0].text.find("list.csv"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    EXPECT_EQ(r.settings.Value(WorkSlot::ListExport).toString(), Q(dir.File("last.csv")));
    EXPECT_TRUE(r.host.watchDog);
}

// ---- The hand-over to the converter ---------------------------------------------------------------

TEST(ViewerSessionOpen, shouldHandTheListedFileToTheConverterWithTheWatchDogStopped)
{
    // Indices -1, 2 (equal to FileCount) and 256 are all ignored. Index 1 is "b b.wav", which
    // sorts after a.wav and is handed over with its space.
    TempDir dir;
    WriteKeld(dir.File("a.wav"));
    WriteKeld(dir.File("b b.wav"));
    Rig r;
    r.StartOn(Slashed(dir.Path()));
    ASSERT_EQ(r.session.FileCount(), 2);

    for (int outside : {-1, 2, 256}) {
        r.session.OpenInConverter(outside);
    }
    EXPECT_TRUE(r.converter.opened.empty()) << "nothing outside the list";

    r.session.OpenInConverter(1);
    ASSERT_EQ(r.converter.opened.size(), 1U);
    EXPECT_EQ(r.converter.opened[0].file, Q(dir.File("b b.wav")));
    // The watchdog is stopped during the hand-over and running again afterwards.
    EXPECT_FALSE(r.converter.opened[0].watchDogRunning);
    EXPECT_TRUE(r.host.watchDog);
}

// ---- The delivery check of the listed files -----------------------------------------------

bool AllChecked(const ViewerSession& session)
{
    return session.CheckedCount() == session.FileCount();
}

// The list and the expiry tones are set before any check result arrives, since results come only
// through the event loop. The WaitFor call then runs the loop until all four are in.
TEST(ViewerCheck, shouldFillTheCheckColumnsAsResultsArriveWithoutHoldingUpTheList)
{
    TempDir dir;
    const std::string folder = WriteCheckFolder(dir);
    Rig r;
    QSignalSpy arrived(&r.session, &ViewerSession::checkArrived);
    QSignalSpy progress(&r.session, &ViewerSession::checkProgress);
    r.StartOn(Slashed(folder));

    // The list and the validity column's colours are there before any result:
    // results come only through the event loop.
    EXPECT_EQ(r.PageNames(), Page({"CM01.wav", "CM02.wav", "CM03.wav", "CM04.wav"}));
    EXPECT_EQ(r.session.CheckedCount(), 0);
    ASSERT_FALSE(progress.isEmpty());
    // Progress arguments are (checked, total), so this is 0 of the folder's 4 files.
    EXPECT_EQ(progress.last(), (QList<QVariant>{0, 4}));
    const auto before = r.session.Page();
    EXPECT_FALSE(before[0].check.ready);
    EXPECT_EQ(before[0].check.verdict, QString());
    const std::vector<CheckTone> expiry = {CheckTone::Fail, CheckTone::Warn, CheckTone::Plain, CheckTone::Plain};
    for (std::size_t k = 0; k < expiry.size(); ++k) {
        EXPECT_EQ(before[k].expiry, expiry[k]) << k;
    }

    ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(r.session); }, 60000));
    EXPECT_EQ(arrived.count(), 4);
    EXPECT_EQ(progress.last(), (QList<QVariant>{4, 4}));
    // The expected result for each of CM01..CM04 in list order.
    struct Row {
        const char* loudness;
        CheckTone loudnessTone;
        QString verdict;
        CheckTone verdictTone;
        QString firstFinding;
    };
    // The first two findings include the dates from DayFromToday(-1) and DayFromToday(3), so they
    // are built at run time.
    const std::vector<Row> rows = {
        {"-24.2", CheckTone::Plain, QStringLiteral("不合格\n期限切れ"), CheckTone::Fail,
         QStringLiteral("不合格：CM有効期限が切れています（%1）").arg(Q(DayFromToday(-1)))},
        {"-24.2", CheckTone::Plain, QStringLiteral("注意\n期限が近い"), CheckTone::Warn,
         QStringLiteral("注意：CM有効期限が近づいています（%1）").arg(Q(DayFromToday(3)))},
        {"-24.2", CheckTone::Plain, QStringLiteral("合格"), CheckTone::Plain, QString::fromUtf8(kNoFindings)},
        {"-18.2", CheckTone::Fail, QStringLiteral("不合格\nラウドネス基準外"), CheckTone::Fail,
         QStringLiteral("不合格：平均ラウドネスが基準外です（-18.2 LKFS）")},
    };
    const auto page = r.session.Page();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const RowCheck& check = page[k].check;
        EXPECT_TRUE(check.ready) << k;
        EXPECT_EQ(check.loudness, QString::fromUtf8(rows[k].loudness)) << k;
        EXPECT_EQ(check.loudnessTone, rows[k].loudnessTone) << k;
        EXPECT_EQ(check.verdict, rows[k].verdict) << k;
        EXPECT_EQ(check.verdictTone, rows[k].verdictTone) << k;
        // Only the first line of the findings is compared.
        EXPECT_EQ(check.findings.split(QLatin1Char('\n')).front(), rows[k].firstFinding) << k;
        EXPECT_EQ(page[k].expiry, expiry[k]) << k;
    }
}

// Three sessions share one cache file.
TEST(ViewerCheck, shouldKeepResultsOfUnchangedFilesOverARescanAndTakeThemFromTheCacheInANewSession)
{
    TempDir dir;
    const std::string folder = WriteCheckFolder(dir);
    const std::string cache = dir.File("check.sqlite");
    // Builds a session over a rig's seams but with the shared `cache` path in place of the rig's
    // own. It also stores the folder, since Start reads it.
    const auto session = [&](Rig& r) {
        r.settings.values[WorkSlot::Folder] = Slashed(folder);
        return ViewerSession({&r.drive, &r.settings, &r.prompt, &r.dialogs, &r.host, &r.converter, nullptr, cache});
    };
    Rig first;
    {
        ViewerSession viewer = session(first);
        viewer.Start();
        ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(viewer); }, 60000));

        // A rescan of the unchanged folder shows every result at once.
        viewer.DelayedRescan();
        EXPECT_EQ(viewer.CheckedCount(), 4);
        EXPECT_EQ(viewer.CheckOf(3).loudness, QStringLiteral("-18.2"));

        // A file that goes takes its result along; one that changes is checked again.
        std::filesystem::remove(folder + "/CM01.wav");
        keld::test::WriteCommercial(folder + "/CM03.wav", LoudSpan());
        viewer.DelayedRescan();
        EXPECT_EQ(viewer.FileCount(), 3);
        EXPECT_EQ(viewer.CheckedCount(), 2);
        EXPECT_FALSE(viewer.CheckOf(1).ready);
        ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(viewer); }, 60000));
        EXPECT_EQ(viewer.CheckOf(1).loudness, QStringLiteral("-18.2"));
    }

    // A new session takes every result from the cache: they come over at
    // once, before anything is measured.
    {
        // If every step is 0 or 3, no count in between was reported, so all three results came
        // from the cache together.
        Rig second;
        ViewerSession viewer = session(second);
        QSignalSpy progress(&viewer, &ViewerSession::checkProgress);
        viewer.Start();
        ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(viewer); }, 60000));
        ASSERT_FALSE(progress.isEmpty());
        for (const QList<QVariant>& step : progress) {
            EXPECT_TRUE(step.at(0).toInt() == 0 || step.at(0).toInt() == 3) << step.at(0).toInt() << " of 3: measured";
        }
        // After CM01 was removed, index 2 is CM04.
        EXPECT_EQ(viewer.CheckOf(2).loudness, QStringLiteral("-18.2"));
    }

    // The loud CM04 gets a passing content in place, its modification time
    // put back: its status-change time tells, and it is measured again.
    const std::string loud = folder + "/CM04.wav";
    // The modification time is restored after rewriting. Only the status-change time differs, so a
    // cache keyed on the modification time alone would hand back the old loud result for index 2.
    const auto modified = std::filesystem::last_write_time(loud);
    keld::test::WriteCommercial(loud, keld::test::PassingSpan());
    std::filesystem::last_write_time(loud, modified);
    Rig third;
    ViewerSession viewer = session(third);
    viewer.Start();
    ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(viewer); }, 60000));
    EXPECT_NE(viewer.CheckOf(2).loudness, QStringLiteral("-18.2"));
    EXPECT_EQ(viewer.CheckOf(2).verdict, QStringLiteral("合格"));
}

// The folder is switched before any result arrives. After every result is in, exactly one arrival
// in 500 ms shows that the first folder's four results never came over.
TEST(ViewerCheck, shouldDropTheResultsOfAFolderNoLongerListed)
{
    TempDir dir;
    const std::string folder = WriteCheckFolder(dir);
    const std::string other = dir.File("other");
    std::filesystem::create_directory(other);
    keld::test::WriteCommercial(other + "/ZZ.wav", LoudSpan());
    Rig r;
    r.StartOn(Slashed(folder));
    // Created after StartOn. No result can have arrived yet, because results come only through the
    // event loop.
    QSignalSpy arrived(&r.session, &ViewerSession::checkArrived);
    r.dialogs.answers.push_back(Q(other));
    r.session.FolderCommand();  // before any result of the first folder has come over

    ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(r.session); }, 60000));
    EXPECT_TRUE(keld::test::StaysTrue([&] { return arrived.count() == 1; }, 500)) << "only the listed file's result";
    EXPECT_EQ(r.session.CheckOf(0).loudness, QStringLiteral("-18.2"));
}

// A rules file allowing up to -17 passes the loud CM04. A file of three 'x' bytes, the FIFO, and
// an empty path all fall back to the built-in rules, which fail it. None of these cases shows a
// message.
TEST(ViewerCheck, shouldCheckByTheRulesFileOfTheWorkSettingsOrTheBuiltInRules)
{
    TempDir dir;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    keld::test::WriteCommercial(folder + "/CM04.wav", LoudSpan());
    const std::string lenient = dir.File("lenient.json");
    // The bytes of the JSON text, taken from the string view's begin and end.
    keld::test::WriteFileBytes(lenient, keld::test::Bytes(std::string_view(R"({"loudness": {"max": -17}})").begin(),
                                                          std::string_view(R"({"loudness": {"max": -17}})").end()));
    const std::string bad = dir.File("bad.json");
    keld::test::WriteFileBytes(bad, keld::test::Bytes(3, 'x'));
    const std::string fifo = dir.File("fifo.json");  // read at start: it must not hold the viewer
    // Creates a named pipe with no writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string rulesFile;
        QString verdict;
    };
    const std::vector<Case> cases = {
        {lenient, QStringLiteral("合格")},
        {bad, QStringLiteral("不合格\nラウドネス基準外")},
        {fifo, QStringLiteral("不合格\nラウドネス基準外")},
        {"", QStringLiteral("不合格\nラウドネス基準外")},
    };
    for (const Case& c : cases) {
        Rig r;
        // The rules file path comes from the work settings, set before Start reads it.
        r.settings.values[WorkSlot::RulesFile] = Q(c.rulesFile);
        r.StartOn(Slashed(folder));
        ASSERT_TRUE(keld::test::WaitFor([&] { return AllChecked(r.session); }, 60000)) << c.rulesFile;
        EXPECT_EQ(r.session.CheckOf(0).verdict, c.verdict) << c.rulesFile;
        EXPECT_TRUE(r.prompt.messages.empty()) << c.rulesFile;
    }
}

}  // namespace
}  // namespace keld::viewer
