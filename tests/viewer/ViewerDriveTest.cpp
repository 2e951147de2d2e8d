// Which folder the viewer lists, the drive watch, the converter's report,
// eject, and the drive layer of this machine.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "ViewerWindow.h"
#include "WindowMessenger.h"

namespace keld::viewer {
namespace {

using test::Q;
using test::Stored;
using test::ViewerWindow;
using test::WaitFor;
using test::WriteKeld;
using Message = keld::test::RecordingPrompt::Message;

QString Slashed(const std::string& path)
{
    return Q(path) + QLatin1Char('/');
}

/// Runs `act` once `dialog` shows (from a timer, since the dialog's own loop
/// runs meanwhile); `seen` tells whether it showed.
void WhenShown(QDialog& dialog, bool& seen, std::function<void()> act)
{
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, poll, [&dialog, &seen, poll, act] {
        if (dialog.isVisible()) {
            seen = true;
            poll->deleteLater();
            act();
        }
    });
    poll->start(20);
}

TEST(ViewerFolder, shouldListTheProgramFolderForAnEmptySlotAndLeaveTheSlotEmpty)
{
    ViewerWindow w{QString()};
    ASSERT_TRUE(w.activated);
    EXPECT_EQ(w.window->FolderPath, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_FALSE(Stored(settings::WorkSlot::Folder).isValid());
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST(ViewerFolder, shouldListTheDocumentsFolderWhenTheStoredFolderIsGone)
{
    keld::test::TempDir dir;
    const QString missing = Slashed(dir.File("gone"));
    ViewerWindow w(missing);
    ASSERT_TRUE(w.activated);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
    EXPECT_EQ(w.window->FolderPath, documents);
    EXPECT_EQ(Stored(settings::WorkSlot::Folder).toString(), documents);
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST(ViewerFolder, shouldKeepTheListWhenTheFolderIsMissingOrTheDriveNotReady)
{
    keld::test::TempDir dir;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    WriteKeld(folder + "/a.wav");
    WriteKeld(folder + "/b.wav");
    ViewerWindow w(Slashed(folder));
    ASSERT_TRUE(w.activated);
    ASSERT_EQ(w.window->FileCount, 2);
    std::filesystem::remove_all(folder);

    w.drive.ready = false;  // an empty drive: nothing changes, nothing is said
    w.window->ScanFolder(w.window->FolderPath);
    w.window->ShowList();
    EXPECT_TRUE(w.prompt.messages.empty());
    EXPECT_EQ(w.window->FileCount, 2);

    w.drive.ready = true;
    w.window->ScanFolder(w.window->FolderPath);
    w.window->ShowList();
    EXPECT_EQ(w.prompt.messages, (std::vector<Message>{{UserPrompt::Kind::Error, std::string(scan::kFolderMissing)}}));
    EXPECT_EQ(w.window->FileCount, 2);
    EXPECT_EQ(w.Numbers(), (std::vector<QString>{"01", "02"}));
    EXPECT_TRUE(w.window->SignatureList.empty());
}

TEST(ViewerFolder, shouldWaitInTheDriveDialogUntilTheDriveIsReadyAtStart)
{
    keld::test::TempDir dir;
    WriteKeld(dir.File("a.wav"));
    bool seen = false;
    ViewerWindow w(Slashed(dir.Path()), [&seen](ViewerWindow& v) {
        v.drive.ready = false;
        WhenShown(v.driveState, seen, [&v] { v.drive.ready = true; });  // a disk is inserted
    });
    ASSERT_TRUE(w.activated);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(w.driveState.isVisible());
    EXPECT_EQ(w.window->FolderPath, Slashed(dir.Path()));
    EXPECT_EQ(w.window->FileCount, 1);
    EXPECT_TRUE(w.dialogs.asked.empty());
}

TEST(ViewerFolder, shouldLetThePickerChooseWhenTheDriveDialogIsLeftByItsButton)
{
    keld::test::TempDir dir;
    const std::string other = dir.File("other");
    std::filesystem::create_directory(other);
    WriteKeld(other + "/x.wav");
    bool seen = false;
    ViewerWindow w(Slashed(dir.Path()), [&](ViewerWindow& v) {
        v.drive.ready = false;
        WhenShown(v.driveState, seen, [&v, other] {
            v.drive.ready = true;  // the picker's choice lies on a ready drive
            v.dialogs.answers.push_back(Q(other));
            v.driveState.Folder->click();
        });
    });
    ASSERT_TRUE(w.activated);
    EXPECT_TRUE(seen);
    ASSERT_EQ(w.dialogs.asked.size(), 1U);
    EXPECT_EQ(w.dialogs.asked[0].request.title, QStringLiteral("参照するMOドライブの選択"));
    EXPECT_EQ(w.window->FolderPath, Slashed(other));
    EXPECT_EQ(Stored(settings::WorkSlot::Folder).toString(), Slashed(other));
    EXPECT_EQ(w.window->FileCount, 1);
}

/// The watchdog and the delayed rescan on a listed folder.
class ViewerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteKeld(dir.File("a.wav"));
        w = std::make_unique<ViewerWindow>(Slashed(dir.Path()));
        ASSERT_TRUE(w->activated);
        ASSERT_EQ(w->window->FileCount, 1);
    }

    keld::test::TempDir dir;
    std::unique_ptr<ViewerWindow> w;
};

TEST_F(ViewerWatch, shouldRescanAfterTheDelayWhenAFileIsAdded)
{
    w->window->WatchDogTimerTimer();
    EXPECT_FALSE(w->window->DelayTimer->isActive()) << "nothing changed";
    WriteKeld(dir.File("b.wav"));
    w->window->WatchDogTimerTimer();
    EXPECT_TRUE(w->window->DelayTimer->isActive());
    EXPECT_TRUE(w->window->WatchDogTimer->isActive());
    ASSERT_TRUE(WaitFor([this] { return w->window->FileCount == 2; }));
    EXPECT_FALSE(w->window->DelayTimer->isActive());
    EXPECT_EQ(w->Numbers(), (std::vector<QString>{"01", "02"}));
}

TEST_F(ViewerWatch, shouldMarkTheConverterReportOnlyForTheListedFolder)
{
    const QString title = ui::ViewerTitle(3);
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, (Q(dir.Path()) + "/other/").toUtf8()));
    QTest::qWait(200);
    EXPECT_FALSE(w->window->NotifyPending);
    // The same folder with its ASCII letters in upper case.
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, Slashed(dir.Path()).toUpper().toUtf8()));
    ASSERT_TRUE(WaitFor([this] { return w->window->NotifyPending; }));

    w->window->WatchDogTimerTimer();  // nothing changed on disk: the report alone starts the rescan
    EXPECT_TRUE(w->window->DelayTimer->isActive());
    WriteKeld(dir.File("b.wav"));  // the rescan finds what is there by then
    ASSERT_TRUE(WaitFor([this] { return !w->window->NotifyPending && w->window->FileCount == 2; }));
}

TEST_F(ViewerWatch, shouldShowTheDriveDialogWhenTheDiskIsTakenOut)
{
    w->drive.ready = false;
    bool seen = false;
    WhenShown(w->driveState, seen, [this] { w->drive.ready = true; });
    w->window->WatchDogTimerTimer();
    EXPECT_TRUE(seen);
    EXPECT_EQ(w->window->FolderPath, Slashed(dir.Path()));
    EXPECT_EQ(w->window->FileCount, 1);
    EXPECT_TRUE(w->window->WatchDogTimer->isActive());
}

TEST_F(ViewerWatch, shouldWarnOrStayQuietOnEjectByDriveKind)
{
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
    for (const auto& c : cases) {
        w->drive.type = c.type;
        w->drive.ejectAllowed = c.allowed;
        w->drive.ready = true;
        w->drive.ejected.clear();
        w->prompt.messages.clear();
        w->window->ButtonAction(10);
        EXPECT_EQ(w->drive.ejected.size(), c.ejectCalls);
        if (c.warning != nullptr) {
            EXPECT_EQ(w->prompt.messages, (std::vector<Message>{{UserPrompt::Kind::Warning, c.warning}}));
        } else {
            EXPECT_TRUE(w->prompt.messages.empty());
        }
        EXPECT_EQ(w->window->FileCount, 1) << "the list stays";
        EXPECT_TRUE(w->window->WatchDogTimer->isActive());
    }
}

TEST(SystemDrive, shouldTakeTheRootFileSystemAsAReadyFixedDisk)
{
    ui::SystemDrive drive;
    const QString root = drive.RootOf(QStringLiteral("/"));
    EXPECT_EQ(root, QStringLiteral("/"));
    EXPECT_EQ(drive.TypeOf(root), ui::DriveType::Fixed);
    EXPECT_TRUE(drive.IsReady(root));
    EXPECT_EQ(drive.RootOf(QString()), QString());
}

TEST(SystemDrive, shouldReadTheRemovableFlagOfTheDiskOfAPartition)
{
    keld::test::TempDir dir;
    const QDir sys(Q(dir.Path()));
    // Entries as sysfs has them: the partition's folder lies inside its disk's.
    for (const char* disk : {"sdb", "sda"}) {
        const QString part = QStringLiteral("devices/%1/%2").arg(disk, QString::fromLatin1(disk) + "1");
        sys.mkpath(part);
        QFile flag(sys.filePath(QStringLiteral("devices/%1/removable").arg(disk)));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.write(QByteArray(disk) == "sdb" ? "1\n" : "0\n");
        flag.close();
        QFile partition(sys.filePath(part + QStringLiteral("/partition")));
        ASSERT_TRUE(partition.open(QIODevice::WriteOnly));
    }
    sys.mkpath(QStringLiteral("block"));
    for (const char* entry : {"sdb", "sdb1", "sda", "sda1"}) {
        const QString name = QString::fromLatin1(entry);
        const QString target = name.size() == 3 ? QStringLiteral("../devices/%1").arg(name)
                                                : QStringLiteral("../devices/%1/%2").arg(name.left(3), name);
        ASSERT_TRUE(QFile::link(target, sys.filePath(QStringLiteral("block/") + name)));
    }
    const QString block = sys.filePath(QStringLiteral("block"));
    const struct {
        const char* device;
        bool removable;
    } cases[] = {{"/dev/sdb1", true}, {"sdb", true}, {"/dev/sda1", false}, {"sda", false}, {"/dev/sdz9", false},
                 {"../sdb", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ui::SystemDrive::DeviceRemovable(QString::fromLatin1(c.device), block), c.removable) << c.device;
    }
}

}  // namespace
}  // namespace keld::viewer
