// The converter window's transport with a file open, played into the
// PulseAudio null sink that scripts/test.sh starts: play, pause, stop, the
// cue buttons, the keys, and what the window shows meanwhile. Without the
// sink the tests are skipped (or fail when KELD_REQUIRE_AUDIO=1).
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "NullSink.h"
#include "ShownConverter.h"
#include "Signals.h"
#include "TransportFixtures.h"
#include "audio/LevelMeter.h"
#include "audio/WaveformPanel.h"
#include "check/SpanMeasure.h"
#include "converter/CheckPage.h"
#include "converter/LoudnessCurvePanel.h"

namespace keld::converter {
namespace {

using test::ShownConverter;
using test::TempDir;
using test::WaitFor;
using State = audio::AudioFilePlayer::StateFlag;

// Paused keeps the Playing flag and adds Paused, so a state of 0 means stopped.
constexpr int kPlaying = State::Playing;
constexpr int kPaused = State::Playing | State::Paused;
constexpr int kSlack = 200;  ///< ms the output may have played between a command and the look at it

class Transport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty reason means the null sink is there.
        if (const std::string reason = keld::test::NullSinkUnavailable(); !reason.empty()) {
            if (keld::test::AudioRequired()) {
                // FAIL returns from SetUp, so the skip below is not reached and the test counts as
                // failed.
                FAIL() << "KELD_REQUIRE_AUDIO=1 but there is no null sink: " << reason;
            }
            GTEST_SKIP() << "no null sink to play into (" << reason << "); scripts/test.sh starts one";
        }
        // The fixture file is 16 s long, with cues at 2 s, 4 s and 15 s.
        ASSERT_TRUE(w.Open(fixture::WritePlayable(dir.File("cm.wav"))));
        Output().SetVolume(16384);
        Window().SubTabClick();  // the cue buttons' page, where the waveform shows the time
        // Several checks read the time from the waveform, so each test waits until it shows the
        // play time.
        ASSERT_TRUE(WaitFor([&] { return Window().WaveformView->ShowsPlayTime(); }));
    }
    void TearDown() override
    {
        // Stops any output still playing before the fixture's members are destroyed.
        if (w.window) {
            Output().Stop();
        }
    }

    ConverterWindow& Window() { return *w.window; }
    audio::AudioFilePlayer& Output() { return w.player.Output(); }
    // The position is in milliseconds, the unit of the fixture's cue constants.
    qint64 Position() { return Output().Position(); }
    void Command(ButtonTag tag) { Window().TransportCommand(tag); }
    /// Lets the output play `milliseconds` more.
    void PlayOn(int milliseconds)
    {
        // The target is counted from the position at the call, not from where the command left
        // playback.
        const qint64 target = Position() + milliseconds;
        // Asserting the state first keeps a paused or stopped output from waiting out the whole
        // timeout.
        ASSERT_EQ(Output().State(), kPlaying);
        ASSERT_TRUE(WaitFor([&] { return Position() >= target; })) << "playback stands at " << Position();
    }
    void WaitForEnd()
    {
        // State 0 means stopped; every play waited on here lasts far less than the 15 s limit.
        ASSERT_TRUE(WaitFor([&] { return Output().State() == 0; }, 15000)) << "playback never ended";
    }

    ShownConverter w;
    TempDir dir;
};

/// A command given in a state: where playback stands afterwards.
struct CommandCase {
    const char* name;
    std::vector<ButtonTag> before;  ///< each Play is followed by 300 ms of playback
    ButtonTag command;
    // The state expected after the command: 0, kPlaying or kPaused.
    int state;
    bool fromCue;   ///< the position comes from the command (else it is the one before it)
    int low, high;  ///< position afterwards: [low, high] ms, or that much after the position before
};

// gtest prints a parameter through this; only the case's name is shown in failure messages.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportCommand : public Transport, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TransportCommand, shouldLeavePlaybackWhereTheCommandSays)
{
    const CommandCase& c = GetParam();
    // The steps before bring playback into the case's state; each Play is followed by 300 ms of
    // playback, so the position is away from 0.
    for (const ButtonTag tag : c.before) {
        Command(tag);
        if (tag == ButtonTag::Play) {
            PlayOn(300);
        }
    }
    // The position is read right before and right after the command; kSlack covers what the output
    // plays in between.
    const qint64 before = Position();
    Command(c.command);
    const qint64 after = Position();
    EXPECT_EQ(Output().State(), c.state);
    // For example, PlayWhilePlaying with a position of about 300 allows [before, before + 200],
    // while StartCue takes [2000, 2200] whatever came before.
    const qint64 low = c.fromCue ? c.low : before + c.low;
    const qint64 high = c.fromCue ? c.high : before + c.high;
    EXPECT_TRUE(low <= after && after <= high) << after << " not in [" << low << ", " << high << "]";
    // Ticking is expected for playing and paused and only stops with a state of 0.
    EXPECT_EQ(w.player.Ticking(), c.state != 0);  // paused counts as playing
    if (c.state == kPlaying) {
        PlayOn(300);  // and it goes on
    } else {
        // A paused or stopped output must keep the exact position for 300 ms.
        EXPECT_TRUE(keld::test::StaysTrue([&] { return Position() == after; }, 300)) << "the position moves on";
    }
    EXPECT_TRUE(w.prompt.messages.empty());
}

using enum ButtonTag;
// The cases that end paused with a paused state before have no slack at all, since nothing plays;
// StopWhilePlaying allows at most 200 ms past the old position, so Stop keeps its place instead of
// going back to 0.
INSTANTIATE_TEST_SUITE_P(
    States, TransportCommand,
    ::testing::Values(CommandCase{"PlayWhilePlaying", {Play}, Play, kPlaying, false, 0, kSlack},
                      CommandCase{"PlayWhilePaused", {Play, Pause}, Play, kPlaying, false, 0, kSlack},
                      CommandCase{"PauseWhilePlaying", {Play}, Pause, kPaused, false, 0, kSlack},
                      CommandCase{"PauseTwice", {Play, Pause}, Pause, kPaused, false, 0, 0},
                      CommandCase{"StopWhilePlaying", {Play}, Stop, 0, false, 0, kSlack},
                      CommandCase{"StopWhilePaused", {Play, Pause}, Stop, 0, false, 0, 0},
                      CommandCase{
                          "StartCue", {}, BCStartCue, kPlaying, true, fixture::kStartMs, fixture::kStartMs + kSlack},
                      CommandCase{"StandbyCueWhilePlaying",
                                  {Play},
                                  BCStandbyCue,
                                  kPlaying,
                                  true,
                                  fixture::kStandbyMs,
                                  fixture::kStandbyMs + kSlack},
                      CommandCase{"StartCueWhilePaused",
                                  {Play, Pause},
                                  BCStartCue,
                                  kPlaying,
                                  true,
                                  fixture::kStartMs,
                                  fixture::kStartMs + kSlack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, shouldPlayTheThreeSecondsBeforeTheEndCueShowItsTimeThenPlayOnToTheEnd)
{
    // The end cue plays from 3 s before the 15 s cue, that is from 12000 to 12200 ms, and stops
    // exactly at 15000.
    Command(BCEndCue);
    EXPECT_EQ(Output().State(), kPlaying);
    EXPECT_GE(Position(), fixture::kEndMs - 3000);
    EXPECT_LE(Position(), fixture::kEndMs - 3000 + kSlack);
    WaitForEnd();
    EXPECT_EQ(Position(), fixture::kEndMs);
    EXPECT_EQ(Window().WaveformView->TimeIndicator->text(), QStringLiteral("00:00:15.00"));
    EXPECT_EQ(Window().PlayTime->text(), QStringLiteral("00:00:15.00"));

    Command(Play);  // Play takes the whole file again
    EXPECT_EQ(Output().State(), kPlaying);
    EXPECT_GE(Position(), fixture::kEndMs);
    EXPECT_LE(Position(), fixture::kEndMs + kSlack);
    WaitForEnd();
    EXPECT_EQ(Position(), fixture::kFileMs);
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(Transport, shouldStartFromTheBeginningWhenPlayedAfterTheEnd)
{
    // The last 300 ms are played to the file's end, both with and without a Stop afterwards; a
    // Play at the end must then start again near 0.
    for (const bool stopFirst : {false, true}) {
        Output().SetPosition(fixture::kFileMs - 300);
        Command(Play);
        WaitForEnd();
        ASSERT_EQ(Position(), fixture::kFileMs);
        if (stopFirst) {
            Command(Stop);
        }
        Command(Play);
        EXPECT_EQ(Output().State(), kPlaying) << "stop first: " << stopFirst;
        EXPECT_LE(Position(), kSlack) << "stop first: " << stopFirst;
        Command(Stop);
    }
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(Transport, shouldMeasureTheLoudnessOfWhatPlaysAsTheFilesCurveHasItAndStartAfreshAtEachPlay)
{
    // A tone that steps up by 6 dB, between the half second of silence the commercial has at each end.
    const keld::test::Pcm span =
        keld::test::Joined({keld::test::Sine(1000.0, -26.0, 3.5), keld::test::Sine(1000.0, -20.0, 2.0)});
    ASSERT_TRUE(w.Open(keld::test::WriteCommercial(dir.File("tone.wav"), span)));
    // 24000 frames are half a second at 48 kHz; the offline data is the span with that silence on
    // each side, as the commercial file has it.
    const keld::test::Pcm data = keld::test::Joined({keld::test::Silence(24000), span, keld::test::Silence(24000)});
    WaveFormat format;
    format.FormatTag = 1;
    format.Channels = 2;
    format.SamplesPerSec = fixture::kRate;
    format.BitsPerSample = 16;
    format.BlockAlign = 4;
    // The samples are interleaved stereo, so the frame count is half of data.size().
    check::SpanMeter offline(format, 0, data.size() / 2, -60.0);
    offline.Feed(data.data(), data.size() / 2);
    const check::LoudnessCurve curve = offline.Curve();

    std::vector<std::pair<std::uint64_t, LiveLoudness>> readings;  // at the frame played
    QObject::connect(&Window().Session(), &ConverterSession::LiveLoudnessChanged, [&](const LiveLoudness& live) {
        // The shown position is in ms; multiplying by 48 turns it into a frame at 48 kHz.
        readings.emplace_back(static_cast<std::uint64_t>(w.player.ShownPosition()) * 48, live);
    });
    Command(ButtonTag::Play);
    WaitForEnd();

    int compared = 0;
    for (const auto& [frame, live] : readings) {
        // 19200 frames is 400 ms, and no momentary reading is expected before then.
        if (frame < 19200) {  // less than 400 ms played
            EXPECT_FALSE(live.momentary) << frame;
        }
        // Readings without a short-term value may appear only in the first 144000 frames, the
        // first 3 s.
        if (!live.shortTerm) {
            EXPECT_LT(frame, 144000U);
            continue;
        }
        // The curve's point nearest the position, when one lies within 50 ms of it.
        const std::uint64_t point = (frame + 2400) / 4800;
        if (point == 0 || point > curve.points.size()
            || std::max(point * 4800, frame) - std::min(point * 4800, frame) > 2400) {
            continue;
        }
        // Point n is stored at index n - 1; live and offline values must agree within 0.5.
        EXPECT_NEAR(*live.shortTerm, curve.points[point - 1], 0.5) << "at frame " << frame;
        ++compared;
    }
    EXPECT_GT(compared, 40);  // 3.5 s of short-term readings, one every 30 ms

    // Played again from the start: nothing of the last play is left in the windows.
    readings.clear();
    Command(ButtonTag::Play);
    PlayOn(1000);
    Command(ButtonTag::Stop);
    ASSERT_FALSE(readings.empty());
    for (const auto& [frame, live] : readings) {
        EXPECT_FALSE(live.shortTerm) << frame;
    }
}

TEST_F(Transport, shouldShowThePlayTimeOnTheMainPageToo)
{
    Window().MainTabClick();
    Command(Play);
    PlayOn(1100);
    Command(Pause);
    // The label is taken right at the pause, after about 1.1 s of play, so it must read
    // 00:00:01.xx.
    const QString shown = Window().PlayTime->text();
    // The label may lag the output, so the test waits for it to match the paused position's text.
    EXPECT_TRUE(WaitFor([&] {
        return Window().PlayTime->text() == audio::PlaybackEngine::PlayTimeText(static_cast<int>(Position()));
    })) << Window().PlayTime->text().toStdString()
        << " at " << Position();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("00:00:01."))) << shown.toStdString();
}

TEST_F(Transport, shouldPlayFromTheFrameClickedOnTheCheckGraphAndShowThePlayPositionThere)
{
    // A span from the standby cue to the end cue, then one from the data's
    // start: a click at its left edge plays from 0, not on from where playback stands.
    for (const std::uint32_t from : {fixture::Frames(fixture::kStandbyMs), 0U}) {
        ConverterCheck check;
        // The byte rate is the rate times the 4-byte block of 16-bit stereo.
        check.facts.format = {1, 2, fixture::kRate, fixture::kRate * 4, 4, 16, 0};
        check.facts.dataFrames = fixture::Frames(fixture::kFileMs);
        check.facts.spanFrom = from;
        check.facts.spanTo = fixture::Frames(fixture::kEndMs);
        // Emitting CheckReady hands the page a check result without running a check.
        emit Window().Session().CheckReady(check);
        Window().CheckTabClick();
        LoudnessCurvePanel* curve = Window().MadeCheckPage()->Curve;
        const QRect plot = curve->PlotRect();
        // A click at the plot's left edge and one at its middle, for each span.
        for (const int x : {plot.left(), plot.left() + plot.width() / 2}) {
            SCOPED_TRACE(testing::Message() << "span from " << from << ", x " << x);
            const std::optional<std::uint64_t> frame = curve->FrameAt(x);
            ASSERT_TRUE(frame.has_value());
            QTest::mouseClick(curve, Qt::LeftButton, Qt::NoModifier, QPoint(x, plot.center().y()));
            EXPECT_EQ(Output().State(), kPlaying);
            // Dividing the frame by 48 turns it into milliseconds, the unit of Position.
            const auto at = static_cast<qint64>(*frame / (fixture::kRate / 1000));
            EXPECT_GE(Position(), at);
            EXPECT_LE(Position(), at + kSlack);
            PlayOn(300);
            // The graph's play marker must move more than 4800 frames (100 ms) past the clicked
            // frame.
            EXPECT_TRUE(WaitFor([&] { return curve->PlayFrame().value_or(0) > *frame + fixture::kRate / 10; }))
                << "the graph's play position stays at " << curve->PlayFrame().value_or(0);
        }
        Command(Stop);
    }
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(Transport, shouldDropTheMetersAndTheirPeakMarksAtAStop)
{
    Command(Play);
    // Both meters must first show a peak, so the zeros after Stop show a reset and not only a lack
    // of signal.
    ASSERT_TRUE(WaitFor([&] { return Window().RightMeter->PeakLevel() > 0 && Window().LeftMeter->PeakLevel() > 0; }));
    Command(Stop);
    // Read right after Stop, with no wait: the drop to zero happens inside the command.
    EXPECT_EQ(Window().RightMeter->PeakLevel(), 0.0);
    EXPECT_EQ(Window().LeftMeter->PeakLevel(), 0.0);
}

TEST_F(Transport, shouldPlayAndPauseWithSpaceAndGoToTheStartWithHome)
{
    QWidget* window = &Window();
    struct Step {
        Qt::Key key;
        int state;
        bool atStart;
    };
    // Space toggles between playing and paused; Home goes back to the start, keeps playing when it
    // is playing and stops when it is paused.
    const Step steps[] = {{Qt::Key_Space, kPlaying, false}, {Qt::Key_Space, kPaused, false},
                          {Qt::Key_Space, kPlaying, false}, {Qt::Key_Home, kPlaying, true},
                          {Qt::Key_Space, kPaused, false},  {Qt::Key_Home, 0, true}};
    for (const Step& step : steps) {
        // Playing on before each key moves the position away from 0, so Home's jump to the start
        // can be seen.
        if (Output().State() == kPlaying) {
            PlayOn(300);
        }
        QTest::keyClick(window, step.key);
        EXPECT_EQ(Output().State(), step.state) << "key " << step.key;
        if (step.atStart) {
            EXPECT_LE(Position(), kSlack);
        }
    }
    EXPECT_EQ(Position(), 0);
    // At position 0 the handle lies at the bar's left edge and the waveform is scrolled to its
    // start.
    EXPECT_EQ(Window().PositionHandle->x(), Window().PositionBar->x());
    EXPECT_EQ(Window().WaveformView->PositionScroll->value(), 0);
    EXPECT_EQ(Window().PlayTime->text(), QStringLiteral("00:00:00.00"));

    // A field being typed in keeps its space.
    Window().BroadCastComment->setFocus();
    // With the comment field focused, Space is typed into it and playback stays stopped.
    QTest::keyClick(Window().BroadCastComment, Qt::Key_Space);
    EXPECT_EQ(Output().State(), 0);
    EXPECT_EQ(Window().BroadCastComment->toPlainText(), QStringLiteral(" "));
    EXPECT_TRUE(w.prompt.messages.empty());
}

}  // namespace
}  // namespace keld::converter
