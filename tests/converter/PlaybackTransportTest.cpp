// The transport's rules without a window or audio: what each command asks of
// the player in each state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "RecordingPlayer.h"
#include "TestSupport.h"
#include "TransportFixtures.h"
#include "converter/PlaybackTransport.h"
#include "model/KeldFile.h"

namespace keld::converter {
namespace {

using keld::test::RecordingPlayer;
using State = SessionPlayer::State;
using Calls = std::vector<std::string>;

// Each test gets a playable file written in its own temporary directory and a transport wired to a
// recording player, so every assertion compares the ordered list of calls the transport made.
class TransportRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // WritePlayable writes the file whose cue times the table below relies on; a null load
        // fails SetUp, so the test body never runs.
        file = fixture::Load(fixture::WritePlayable(dir.File("cm.wav")));
        ASSERT_NE(file, nullptr);
        // The player's length is set to the file's length so that a stopped position equal to it
        // counts as the end, as in the PlayAfterTheEnd row.
        player.fileLength = fixture::kFileMs;
    }

    keld::test::TempDir dir;
    std::unique_ptr<KeldFile> file;
    RecordingPlayer player;
    // The transport asks this lambda for the file on every command, so a test that resets or
    // reassigns file changes what the transport sees without building a new one.
    PlaybackTransport transport{player, [this] {
                                    return file.get();
                                }};
};

// One table row: the button pressed, the player state and position set beforehand, and the exact
// calls expected, in order.
struct CommandCase {
    const char* name;
    ButtonTag command;
    State state;
    std::int64_t position;
    Calls calls;
};

// Lets gtest name a failing row by its name instead of printing the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportRule : public TransportRules, public ::testing::WithParamInterface<CommandCase> {};

// State and position are set directly on the player before the single command, so only that
// command's calls are recorded.
TEST_P(TransportRule, shouldAskThePlayerWhatTheCommandMeansInItsState)
{
    const CommandCase& c = GetParam();
    player.state = c.state;
    player.position = c.position;
    transport.Command(c.command);
    EXPECT_EQ(player.calls, c.calls);
}

// The cues of the file: START 2 s, STANDBY 4 s, END 15 s, STOP 16 s (its end).
INSTANTIATE_TEST_SUITE_P(
    States, TransportRule,
    ::testing::Values(CommandCase{"PlayWhenStopped", ButtonTag::Play, State::Stopped, 5000, {"Play"}},
                      CommandCase{"PlayAfterTheEnd", ButtonTag::Play, State::Stopped, 16000, {"SetPosition 0", "Play"}},
                      CommandCase{"PlayWhilePaused", ButtonTag::Play, State::Paused, 5000, {"Resume"}},
                      CommandCase{"PlayWhilePlaying", ButtonTag::Play, State::Playing, 5000, {}},
                      CommandCase{"PauseWhilePlaying", ButtonTag::Pause, State::Playing, 5000, {"Pause"}},
                      CommandCase{"PauseWhilePaused", ButtonTag::Pause, State::Paused, 5000, {}},
                      CommandCase{"PauseWhenStopped", ButtonTag::Pause, State::Stopped, 5000, {}},
                      CommandCase{"Stop", ButtonTag::Stop, State::Playing, 5000, {"Stop"}},
                      CommandCase{"StartCue", ButtonTag::BCStartCue, State::Playing, 9000, {"PlayRange 2000 16000 "}},
                      CommandCase{"StandbyCue", ButtonTag::BCStandbyCue, State::Stopped, 0, {"PlayRange 4000 16000 "}},
                      CommandCase{"EndCuePlaysTheThreeSecondsBefore",
                                  ButtonTag::BCEndCue,
                                  State::Paused,
                                  0,
                                  {"PlayRange 12000 15000 00:00:15.00"}},
                      CommandCase{"StopCuePlaysTheThreeSecondsBefore",
                                  ButtonTag::BCStopCue,
                                  State::Stopped,
                                  0,
                                  {"PlayRange 13000 16000 00:00:16.00"}},
                      CommandCase{"NotATransportButton", ButtonTag::Open, State::Playing, 0, {}}));

// A cue command needs that cue in the file; this file's chunk holds only a length and a date, so
// none of the four cue buttons reaches the player.
TEST_F(TransportRules, shouldDoNothingWithoutAFileNorForACueTheFileLacks)
{
    const std::string path = keld::test::KeldFileBuilder()
                                 .Fmt(2, fixture::kRate)
                                 .Data(fixture::Frames(fixture::kFileMs))
                                 .CmcdChunk({{"CMLength", "11"}, {"CreationDate", "2004/07/01"}})
                                 .WriteTo(dir.File("no-cues.wav"));
    file = fixture::Load(path);
    ASSERT_NE(file, nullptr);
    for (const ButtonTag cue :
         {ButtonTag::BCStartCue, ButtonTag::BCStandbyCue, ButtonTag::BCEndCue, ButtonTag::BCStopCue}) {
        transport.Command(cue);
    }
    EXPECT_EQ(player.calls, Calls{});

    // With the file dropped, play, go-to-start and a click on the waveform are ignored as well,
    // even though the player still reports having a file.
    file.reset();
    transport.Command(ButtonTag::Play);
    transport.GoToStart();
    transport.PlayFromFrame(48000, 48000);
    EXPECT_EQ(player.calls, Calls{});
}

TEST_F(TransportRules, shouldSendSpaceToPauseOnlyWhilePlaying)
{
    // Each pair is a player state and the button PlayOrPause returns for it: pause only while
    // playing, play in the other two states.
    const std::pair<State, ButtonTag> cases[] = {
        {State::Playing, ButtonTag::Pause}, {State::Paused, ButtonTag::Play}, {State::Stopped, ButtonTag::Play}};
    for (const auto& [state, expected] : cases) {
        player.state = state;
        EXPECT_EQ(transport.PlayOrPause(), expected) << static_cast<int>(state);
    }
}

TEST_F(TransportRules, shouldGoToTheStartPlayingOnOnlyWhenItWasPlaying)
{
    // Going to the start always stops and rewinds to 0; only a player that was playing is started
    // again, otherwise the stopped view is shown at 0.
    const std::pair<State, Calls> cases[] = {
        {State::Playing, {"Stop", "SetPosition 0", "Play"}},
        {State::Paused, {"Stop", "SetPosition 0", "ShowStoppedAt 0"}},
        {State::Stopped, {"Stop", "SetPosition 0", "ShowStoppedAt 0"}},
    };
    for (const auto& [state, calls] : cases) {
        // Cleared per case so each expectation covers a single GoToStart.
        player.calls.clear();
        player.state = state;
        player.position = 9000;
        transport.GoToStart();
        EXPECT_EQ(player.calls, calls) << static_cast<int>(state);
    }
}

TEST_F(TransportRules, shouldPlayFromAFrameOfTheDataAsAClickInTheWaveformDoes)
{
    // Frame 240024 at 48000 frames per second is 5.0005 s, which lands on 5000 ms, so the
    // transport stops, seeks there and plays.
    transport.PlayFromFrame(48000 * 5 + 24, 48000);
    EXPECT_EQ(player.calls, (Calls{"Stop", "SetPosition 5000", "Play"}));

    player.calls.clear();
    transport.PlayFromFrame(48000, 0);  // no rate: nothing
    player.hasFile = false;             // no audio: nothing
    transport.PlayFromFrame(48000, 48000);
    EXPECT_EQ(player.calls, Calls{});
}

TEST_F(TransportRules, shouldOnlySayThatTheAudioLoadsWhileItLoads)
{
    // While the player loads, go-to-start and a frame click each only warn, and neither touches
    // the position.
    player.loading = true;
    transport.GoToStart();
    transport.PlayFromFrame(48000, 48000);
    EXPECT_EQ(player.calls, (Calls{"WarnLoading", "WarnLoading"}));
    // Play while loading: the position is not touched (the player then warns by itself).
    player.calls.clear();
    // A position at the file's end would normally rewind first, as in PlayAfterTheEnd; while
    // loading, only Play goes out.
    player.position = 16000;
    transport.Command(ButtonTag::Play);
    EXPECT_EQ(player.calls, Calls{"Play"});
}

}  // namespace
}  // namespace keld::converter
