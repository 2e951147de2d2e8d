// A path handed to the converter by another program, through the window's socket.
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "KeldFileBuilder.h"
#include "ShownConverter.h"
#include "ui/WindowMessenger.h"

namespace keld::converter {
namespace {

using test::ShownConverter;
using test::WaitFor;

// Fixture for paths sent by another program: each test starts from a shown converter with
// first.wav already open.
class CopyData : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = WriteSample("first.wav");
        // This name holds a space, so the sent path must reach the window whole.
        second = WriteSample("second file.wav");
        // If the first file fails to load, the test stops here; later checks that `first` stays
        // open depend on it.
        ASSERT_TRUE(w.Open(first));
    }

    std::string WriteSample(const std::string& name)
    {
        const std::string path = dir.File(name);
        // A two-channel, 48000 Hz sample with 1536 bytes of data.
        keld::test::WriteFileBytes(path, keld::test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 4).Build());
        return path;
    }

    /// Sends `path` as the viewer does and waits until the window has handled it.
    void Send(const std::string& path)
    {
        // The window is found by the title of the station edition.
        const QString title = ui::ConverterTitle(kStationEdition);
        // Every path handed over brings the window to the front first, then is taken or not at once.
        QSignalSpy handled(&w.window->Session(), &ConverterSession::WindowWanted);
        ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, QByteArray::fromStdString(path)));
        // count() covers a signal already emitted while SendToWindow ran; wait() alone would then
        // time out after 10 s.
        ASSERT_TRUE(handled.count() > 0 || handled.wait(10000));
        // The open must finish before the test reads CurrentFile.
        ASSERT_TRUE(WaitFor([this] { return !w.window->Loading(); }));
    }

    // Gives an empty string when no file is open, so tests can compare without a null check.
    std::string Open() const { return w.window->CurrentFile() ? w.window->CurrentFile()->FilePath() : std::string(); }

    keld::test::TempDir dir;
    ShownConverter w;
    std::string first;
    std::string second;
};

TEST_F(CopyData, shouldOpenTheFileOnTheMainPage)
{
    // Leaving the main page first lets MainPageShown prove that the send switched back.
    w.window->SubTabClick();
    Send(second);
    EXPECT_EQ(Open(), second);
    EXPECT_TRUE(w.window->MainPageShown());
    EXPECT_TRUE(w.dialogs.asked.empty());
}

TEST_F(CopyData, shouldTakeThePathUpToItsFirstNulAsTheViewerDoes)
{
    // The explicit length of 15 keeps the NUL and the 14 trailing bytes, which a plain C string
    // would drop.
    Send(second + std::string("\0trailing bytes", 15));
    EXPECT_EQ(Open(), second);
}

TEST_F(CopyData, shouldIgnoreTheOpenFileAMissingFileAndABusyWindow)
{
    std::string upper = first;
    // 9 is the length of "first.wav", so only the file name changes and the folder stays.
    upper.replace(upper.size() - 9, 9, "FIRST.WAV");  // the same file, ASCII letters in another case
    for (const std::string& path : {first, upper, dir.File("missing.wav"), dir.File("")}) {
        w.window->SubTabClick();
        Send(path);
        EXPECT_EQ(Open(), first) << path;
        EXPECT_FALSE(w.window->MainPageShown()) << path;
    }
    // A busy session drops the path, with no message; busy is cleared before the checks.
    w.window->Session().SetBusy(true);
    Send(second);
    w.window->Session().SetBusy(false);
    EXPECT_EQ(Open(), first);
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(CopyData, shouldIgnoreThePathOfTheLastOpenAlsoWhenItWasRefused)
{
    const std::string path = dir.File("broken.wav");
    // A RIFF size far beyond the 48 data bytes makes the open fail, so one message is shown and no
    // file stays open.
    keld::test::WriteFileBytes(path, keld::test::KeldFileBuilder().Fmt().Data(48).RiffSize(0x20000000).Build());
    Send(path);
    ASSERT_EQ(w.window->CurrentFile(), nullptr);
    ASSERT_EQ(w.prompt.messages.size(), 1U);
    Send(path);  // the path being opened last: ignored, no second refusal
    EXPECT_EQ(w.prompt.messages.size(), 1U);
    Send(second);
    EXPECT_EQ(Open(), second);
}

TEST_F(CopyData, shouldAskBeforeDroppingUnsavedEdits)
{
    // Changing the broadcast code marks the window modified.
    w.window->BroadCastCode->setText(QStringLiteral("EDIT"));
    ASSERT_TRUE(w.window->Modified());
    w.prompt.answers = {UserPrompt::Answer::No};
    Send(second);
    EXPECT_EQ(Open(), first);
    EXPECT_TRUE(w.window->Modified());
    EXPECT_EQ(w.window->BroadCastCode->text(), QStringLiteral("EDIT"));

    w.prompt.answers = {UserPrompt::Answer::Yes};
    Send(second);
    EXPECT_EQ(Open(), second);
    EXPECT_FALSE(w.window->Modified());
    // Each of the two sends asked the same confirmation once.
    const test::RecordingPrompt::Message question{
        UserPrompt::Kind::Confirmation, "編集データが保存されていません。新しいファイルを開いてよろしいですか？"};
    EXPECT_EQ(w.prompt.messages, (std::vector<test::RecordingPrompt::Message>{question, question}));
}

}  // namespace
}  // namespace keld::converter
