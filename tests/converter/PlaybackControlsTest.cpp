// The converter window's playback controls where no sound is needed: the
// transport's feedback without an output, its pictures, cue commands refused
// during a load, the volume handle, and the picture buttons' names and states.
// Playback itself is in TransportTest.cpp.
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "ShownConverter.h"
#include "TransportFixtures.h"
#include "audio/WaveformPanel.h"
#include "ui/ImageButton.h"

namespace keld::converter {
namespace {

using test::ShownConverter;
using test::TempDir;
using test::WaitFor;
using Message = keld::test::RecordingPrompt::Message;

const std::string kNoOutput = "音声出力装置を使用できません。再生することはできません。";
const std::string kLoading = "ファイルの読み込み中です。";

/// A window whose player finds no audio output.
class NoOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The output maker returns no output for any format, so every play attempt finds no
        // device.
        w.player.Output().SetOutputMaker([](const audio::PcmFormat&) { return nullptr; });
        path = fixture::WritePlayable(dir.File("cm.wav"));
    }
    ConverterWindow& Window() { return *w.window; }
    audio::AudioFilePlayer& Output() { return w.player.Output(); }

    ShownConverter w;
    TempDir dir;
    std::string path;
};

TEST_F(NoOutput, shouldSayAtEveryPlayAttemptThatNothingCanBePlayed)
{
    ASSERT_TRUE(w.Open(path));
    ASSERT_TRUE(w.prompt.messages.empty());
    // Play is tried twice, to show that the warning is repeated on every attempt rather than shown
    // once.
    for (const ButtonTag tag : {ButtonTag::Play, ButtonTag::Play, ButtonTag::BCStandbyCue, ButtonTag::BCEndCue}) {
        Window().TransportCommand(tag);
        EXPECT_EQ(Output().State(), 0);
        EXPECT_FALSE(w.player.Ticking());
    }
    // All four attempts end with the same warning, one message each.
    EXPECT_EQ(w.prompt.messages, std::vector<Message>(4, {UserPrompt::Kind::Warning, kNoOutput}));
}

TEST_F(NoOutput, shouldShowOnlyTheTransportButtonUsedLastPressed)
{
    ASSERT_TRUE(w.Open(path));
    struct Step {
        ui::ImageButton* clicked;
        int play, pause, stop;  // the pictures shown afterwards
    };
    // Each row lists the pictures after a click. Only the last clicked button has its picture one
    // above its resting one (play 4, pause 6, stop 2), and every other button goes back to its
    // resting picture.
    const Step steps[] = {{Window().PlayButton, 5, 6, 2},
                          {Window().PauseButton, 4, 7, 2},
                          {Window().StopButton, 4, 6, 3},
                          {Window().PlayButton, 5, 6, 2},
                          {Window().StopButton, 4, 6, 3}};
    for (const Step& step : steps) {
        // The click lands at (4, 4), inside the button's own area.
        QTest::mouseClick(step.clicked, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        EXPECT_EQ(Window().PlayButton->PictureIndex(), step.play) << step.clicked->accessibleName().toStdString();
        EXPECT_EQ(Window().PauseButton->PictureIndex(), step.pause) << step.clicked->accessibleName().toStdString();
        EXPECT_EQ(Window().StopButton->PictureIndex(), step.stop) << step.clicked->accessibleName().toStdString();
    }
}

TEST_F(NoOutput, shouldLeaveThePlayerAsItWasWhenACueIsRefusedDuringALoad)
{
    // OpenFile returns while the load is still running, so the cue commands below meet a load in
    // progress.
    Window().OpenFile(QString::fromStdString(path));
    ASSERT_TRUE(w.player.Loading()) << "the load ended before the test could use it";
    for (const ButtonTag tag :
         {ButtonTag::BCStartCue, ButtonTag::BCStandbyCue, ButtonTag::BCEndCue, ButtonTag::BCStopCue}) {
        Window().TransportCommand(tag);
        // A refused cue must not move the position, shorten the play length, or set a stop text.
        EXPECT_EQ(Output().Position(), 0) << TagNumber(tag);
        EXPECT_EQ(Output().PlayLength(), Output().FileLength()) << TagNumber(tag);
        EXPECT_TRUE(w.player.StopText().isEmpty()) << TagNumber(tag);
        EXPECT_EQ(Output().State(), 0);
    }
    EXPECT_EQ(w.prompt.messages, std::vector<Message>(4, {UserPrompt::Kind::Warning, kLoading}));
    ASSERT_TRUE(WaitFor([&] { return !Window().Loading(); }));
    EXPECT_EQ(Output().Position(), 0);  // the next Play starts where the file starts
    // Once the load is done, the play length is the fixture's whole file length.
    EXPECT_EQ(Output().PlayLength(), fixture::kFileMs);
}

class PictureButtons : public ::testing::Test {
protected:
    ConverterWindow& Window() { return *w.window; }
    std::vector<ui::ImageButton*> FileButtons() { return {Window().SaveButton, Window().ExportButton}; }
    std::vector<ui::ImageButton*> DocumentButtons()
    {
        return {Window().ShowPdfButton, Window().SavePdfButton, Window().ShowCsvButton, Window().SaveCsvButton};
    }
    std::vector<ui::ImageButton*> TransportButtons()
    {
        return {Window().PlayButton,       Window().PauseButton,  Window().StopButton,   Window().StartCueButton,
                Window().StandbyCueButton, Window().EndCueButton, Window().StopCueButton};
    }
    /// How many of `buttons` are enabled.
    static int Enabled(const std::vector<ui::ImageButton*>& buttons)
    {
        // Enabled buttons are counted, so the checks compare numbers rather than particular
        // buttons.
        return static_cast<int>(std::count_if(buttons.begin(), buttons.end(), [](auto* b) { return b->isEnabled(); }));
    }

    ShownConverter w;
    TempDir dir;
};

TEST_F(PictureButtons, shouldCarryJapaneseNamesAndTooltips)
{
    for (ui::ImageButton* button : Window().findChildren<ui::ImageButton*>()) {
        // Buttons that let mouse events pass through are skipped, since nothing is pressed on
        // them.
        if (button->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            continue;  // a lamp
        }
        EXPECT_FALSE(button->toolTip().isEmpty()) << "tag " << button->Tag();
        // Each button's accessible name must equal its tooltip.
        EXPECT_EQ(button->accessibleName(), button->toolTip()) << "tag " << button->Tag();
    }
    EXPECT_EQ(Window().PlayButton->toolTip(), QStringLiteral("再生"));
    EXPECT_EQ(Window().SaveButton->toolTip(), QStringLiteral("ファイルを保存"));
}

TEST_F(PictureButtons, shouldEnableOnlyTheCommandsThatCanRun)
{
    const std::size_t files = FileButtons().size();
    const std::size_t transport = TransportButtons().size();
    struct Case {
        const char* what;
        std::uint16_t bits;  // 0: no file open
        std::size_t fileEnabled, transportEnabled;
    };
    // The rows run in order: the first is checked before anything has been opened, and the last
    // shows that opening a playable file after one the player cannot take turns the transport
    // buttons back on.
    const Case cases[] = {{"no file", 0, 0, 0},
                          {"a file that plays", 16, files, transport},
                          {"a file the player cannot take", 24, files, 0},
                          {"a file that plays, again", 16, files, transport}};
    for (const Case& c : cases) {
        if (c.bits != 0) {
            // The bits value is passed to WritePlayable and also names the file, so each row opens
            // a new file.
            ASSERT_TRUE(w.Open(fixture::WritePlayable(dir.File(std::to_string(c.bits) + ".wav"), c.bits))) << c.what;
            ASSERT_NE(Window().CurrentFile(), nullptr) << c.what;
        }
        EXPECT_EQ(Enabled(FileButtons()), static_cast<int>(c.fileEnabled)) << c.what;
        // The document buttons stay off in every row, because opening a file selects no entry in
        // the lists.
        EXPECT_EQ(Enabled(DocumentButtons()), 0) << c.what << ": no document entry is selected";
        EXPECT_EQ(Enabled(TransportButtons()), static_cast<int>(c.transportEnabled)) << c.what;
        EXPECT_TRUE(Window().OpenButton->isEnabled()) << c.what;
        EXPECT_TRUE(Window().ExitButton->isEnabled()) << c.what;
    }
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(PictureButtons, shouldEnableADocumentListsCommandsWhileOneOfItsEntriesIsSelected)
{
    ASSERT_TRUE(w.Open(fixture::WriteKeld(dir.File("documents.wav"))));
    ASSERT_GT(Window().PDFList->topLevelItemCount(), 0);
    ASSERT_GT(Window().CSVList->topLevelItemCount(), 0);
    const auto pdfEnabled = [&] {
        return Window().ShowPdfButton->isEnabled() && Window().SavePdfButton->isEnabled();
    };
    const auto csvEnabled = [&] {
        return Window().ShowCsvButton->isEnabled() && Window().SaveCsvButton->isEnabled();
    };
    EXPECT_EQ(Enabled(DocumentButtons()), 0);

    // Selecting a PDF entry turns on only the PDF pair.
    Window().PDFList->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(pdfEnabled());
    EXPECT_FALSE(Window().ShowCsvButton->isEnabled() || Window().SaveCsvButton->isEnabled());
    Window().CSVList->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(csvEnabled());

    Window().PDFList->clearSelection();
    // Clearing the PDF selection leaves just the CSV pair, two buttons.
    EXPECT_EQ(Enabled(DocumentButtons()), 2);
    EXPECT_TRUE(csvEnabled());

    // Another file shows its lists with nothing selected.
    ASSERT_TRUE(w.Open(fixture::WriteKeld(dir.File("other.wav"))));
    EXPECT_EQ(Enabled(DocumentButtons()), 0);
}

TEST_F(PictureButtons, shouldZoomTheWaveformWithCtrlPlusAndMinusOnTheSubPage)
{
    ASSERT_TRUE(w.Open(fixture::WritePlayable(dir.File("cm.wav"))));
    audio::WaveformPanel* wave = Window().WaveformView;
    // The width at zoom 1 is the unit for every expected width below.
    const int whole = wave->LeftStrip->width();
    const struct {
        bool subPage;
        Qt::Key key;
        int zoom;
    } steps[] = {{false, Qt::Key_Plus, 1},
                 {true, Qt::Key_Plus, 2},
                 {true, Qt::Key_Equal, 3},
                 {true, Qt::Key_Minus, 2},
                 {false, Qt::Key_Minus, 2}};
    for (const auto& step : steps) {
        if (step.subPage) {
            Window().SubTabClick();
        } else {
            Window().MainTabClick();
        }
        QTest::keyClick(&Window(), step.key, Qt::ControlModifier);
        EXPECT_EQ(wave->LeftStrip->width(), step.zoom * whole) << step.subPage << " " << step.key;
    }
}

/// The volume handle held and moved: (x, y) on the track, window pixels.
class VolumeHandle : public ::testing::Test {
protected:
    ConverterWindow& Window() { return *w.window; }
    int Volume() const { return w.player.Output().Volume(); }
    // The track runs from x 20 to 96, mapped onto 0 to 32768 over 77 pixels, with integer
    // division. For example, x = 58 gives 38 × 32768 / 77 = 16171, and x = 96 gives 32342.
    static int VolumeAt(int x) { return ((x - 20) * 32768) / 77; }

    /// Sends a mouse event to `target` with the pointer at `onTrack` (relative to the track).
    void Send(QWidget* target, QEvent::Type type, QPoint onTrack, Qt::MouseButtons buttons)
    {
        // onTrack is measured from the track's corner, turned into window coordinates, then into
        // the target's own, so the same point can be sent to either the handle or the track.
        const QPoint inWindow = Window().VolumeTrack->pos() + onTrack;
        const QPointF local = target->mapFrom(&Window(), inWindow);
        // A move carries no button of its own and reports the held buttons in `buttons`, as Qt's
        // mouse events do.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    ShownConverter w;
};

TEST_F(VolumeHandle, shouldFollowThePointerWhileHeldAndStayPutOnHover)
{
    // The expected volumes assume a track 101 pixels wide and a volume that starts at 0.
    ASSERT_EQ(Window().VolumeTrack->width(), 101);
    ASSERT_EQ(Volume(), 0);
    for (QWidget* held : {static_cast<QWidget*>(Window().VolumeHandle), static_cast<QWidget*>(Window().VolumeTrack)}) {
        // The handle is pressed 2 px right and 4 px down from its corner, and the track at (30,
        // 10); both must then drag the same way.
        const QPoint press = held == Window().VolumeHandle
                                 ? Window().VolumeHandle->pos() - Window().VolumeTrack->pos() + QPoint(2, 4)
                                 : QPoint(30, 10);
        Send(held, QEvent::MouseButtonPress, press, Qt::LeftButton);
        const struct {
            QPoint at;
            int volume;
        } moves[] = {{{58, 10}, VolumeAt(58)}, {{250, 10}, VolumeAt(96)}, {{70, 60}, VolumeAt(70)},
                     {{-40, -30}, 0},          {{96, 12}, VolumeAt(96)},  {{21, 10}, VolumeAt(21)}};
        for (const auto& move : moves) {
            Send(held, QEvent::MouseMove, move.at, Qt::LeftButton);
            EXPECT_EQ(Volume(), move.volume) << move.at.x() << "," << move.at.y();
            // The handle's offset on the track must follow the clamped x, so it never leaves the
            // track.
            EXPECT_EQ(Window().VolumeHandle->x() - Window().VolumeTrack->x(), std::clamp(move.at.x(), 20, 96));
        }
        Send(held, QEvent::MouseButtonRelease, {21, 10}, Qt::NoButton);
        // Moves with no button held are sent to both widgets and must leave the volume at
        // VolumeAt(21) = 425, set by the last drag.
        for (QWidget* under :
             {static_cast<QWidget*>(Window().VolumeHandle), static_cast<QWidget*>(Window().VolumeTrack)}) {
            Send(under, QEvent::MouseMove, {80, 10}, Qt::NoButton);  // a hover
        }
        EXPECT_EQ(Volume(), VolumeAt(21));
    }
}

}  // namespace
}  // namespace keld::converter
