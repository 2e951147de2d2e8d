// The window's side of the folder and drive flows: the list kept on a failed
// rescan, the drive dialog at start and during the watch, and the converter's
// report over the window's socket.
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "ShownViewer.h"
#include "scan/FolderScan.h"
#include "ui/WindowMessenger.h"

namespace keld::viewer {
namespace {

using test::Q;
using test::ShownViewer;
using test::Slashed;
using test::Stored;
using test::WaitFor;
using test::WriteKeld;
using Message = keld::test::RecordingPrompt::Message;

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

TEST(ViewerFolder, shouldKeepTheListWhenTheFolderIsMissingOrTheDriveNotReady)
{
    keld::test::TempDir dir;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    WriteKeld(folder + "/a.wav");
    WriteKeld(folder + "/b.wav");
    ShownViewer w(Slashed(folder));
    ASSERT_TRUE(w.activated);
    ASSERT_EQ(w.window->FileCount(), 2);
    std::filesystem::remove_all(folder);

    w.drive.ready = false;  // an empty drive: nothing changes, nothing is said
    w.window->ScanFolder(w.window->FolderPath());
    w.window->ShowList();
    EXPECT_TRUE(w.prompt.messages.empty());
    EXPECT_EQ(w.window->FileCount(), 2);

    w.drive.ready = true;
    w.window->ScanFolder(w.window->FolderPath());
    w.window->ShowList();
    EXPECT_EQ(w.prompt.messages, (std::vector<Message>{{UserPrompt::Kind::Error, std::string(scan::kFolderMissing)}}));
    EXPECT_EQ(w.window->FileCount(), 2);
    EXPECT_EQ(w.Numbers(), (std::vector<QString>{"01", "02"}));
    EXPECT_TRUE(w.window->SignatureList().empty());
}

TEST(ViewerFolder, shouldWaitInTheDriveDialogUntilTheDriveIsReadyAtStart)
{
    keld::test::TempDir dir;
    WriteKeld(dir.File("a.wav"));
    bool seen = false;
    ShownViewer w(Slashed(dir.Path()), [&seen](ShownViewer& v) {
        v.drive.ready = false;
        WhenShown(v.driveWaitDialog, seen, [&v] { v.drive.ready = true; });  // a disk is inserted
    });
    ASSERT_TRUE(w.activated);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(w.driveWaitDialog.isVisible());
    EXPECT_EQ(w.window->FolderPath(), Slashed(dir.Path()));
    EXPECT_EQ(w.window->FileCount(), 1);
    EXPECT_TRUE(w.dialogs.asked.empty());
}

TEST(ViewerFolder, shouldLetThePickerChooseWhenTheDriveDialogIsLeftByItsButton)
{
    keld::test::TempDir dir;
    const std::string other = dir.File("other");
    std::filesystem::create_directory(other);
    WriteKeld(other + "/x.wav");
    bool seen = false;
    ShownViewer w(Slashed(dir.Path()), [&](ShownViewer& v) {
        v.drive.ready = false;
        WhenShown(v.driveWaitDialog, seen, [&v, other] {
            v.drive.ready = true;  // the picker's choice lies on a ready drive
            v.dialogs.answers.push_back(Q(other));
            v.driveWaitDialog.Folder->click();
        });
    });
    ASSERT_TRUE(w.activated);
    EXPECT_TRUE(seen);
    ASSERT_EQ(w.dialogs.asked.size(), 1U);
    EXPECT_EQ(w.dialogs.asked[0].request.title, QStringLiteral("参照するMOドライブの選択"));
    EXPECT_EQ(w.window->FolderPath(), Slashed(other));
    EXPECT_EQ(Stored(settings::WorkSlot::Folder).toString(), Slashed(other));
    EXPECT_EQ(w.window->FileCount(), 1);
}

/// The watchdog and the delayed rescan on a listed folder.
class ViewerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteKeld(dir.File("a.wav"));
        w = std::make_unique<ShownViewer>(Slashed(dir.Path()));
        ASSERT_TRUE(w->activated);
        ASSERT_EQ(w->window->FileCount(), 1);
    }

    keld::test::TempDir dir;
    std::unique_ptr<ShownViewer> w;
};

TEST_F(ViewerWatch, shouldMarkTheConverterReportOnlyForTheListedFolder)
{
    const QString title = ui::ViewerTitle(3);
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, (Q(dir.Path()) + "/other/").toUtf8()));
    EXPECT_FALSE(WaitFor([this] { return w->window->NotifyPending(); }, 200));
    // The same folder with its ASCII letters in upper case.
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, Slashed(dir.Path()).toUpper().toUtf8()));
    ASSERT_TRUE(WaitFor([this] { return w->window->NotifyPending(); }));

    w->window->OnWatchDog();  // nothing changed on disk: the report alone starts the rescan
    EXPECT_TRUE(w->window->DelayTimer->isActive());
    WriteKeld(dir.File("b.wav"));  // the rescan finds what is there by then
    ASSERT_TRUE(WaitFor([this] { return !w->window->NotifyPending() && w->window->FileCount() == 2; }));
}

TEST_F(ViewerWatch, shouldShowTheDriveDialogWhenTheDiskIsTakenOut)
{
    w->drive.ready = false;
    bool seen = false;
    WhenShown(w->driveWaitDialog, seen, [this] { w->drive.ready = true; });
    w->window->OnWatchDog();
    EXPECT_TRUE(seen);
    EXPECT_EQ(w->window->FolderPath(), Slashed(dir.Path()));
    EXPECT_EQ(w->window->FileCount(), 1);
    EXPECT_TRUE(w->window->WatchDogTimer->isActive());
}

}  // namespace
}  // namespace keld::viewer
