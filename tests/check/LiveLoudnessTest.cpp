// The live meter against steady tones: nothing before a whole window, the
// tone's loudness once the window is filled, nothing for digital silence,
// and a reset that forgets what was fed.
#include <gtest/gtest.h>

#include <algorithm>

#include "Signals.h"
#include "check/LiveLoudness.h"

namespace keld::check {
namespace {

using test::Joined;
using test::Pcm;
using test::Silence;
using test::Sine;

/// Feeds `pcm` (stereo) to `meter` in pieces of 1000 frames.
void FeedAll(LiveLoudnessMeter& meter, const Pcm& pcm)
{
    for (std::size_t frame = 0; frame < pcm.size() / 2; frame += 1000) {
        meter.Feed(pcm.data() + 2 * frame, std::min<std::size_t>(1000, pcm.size() / 2 - frame));
    }
}

TEST(LiveLoudness, shouldReadEachWindowOnceItIsFilled)
{
    LiveLoudnessMeter meter;
    meter.Reset(48000, 2);
    const Pcm tone = Sine(1000.0, -23.0, 4.0);
    const auto at = [&](double seconds) {
        return Pcm(tone.begin(), tone.begin() + static_cast<long>(seconds * 96000));
    };

    FeedAll(meter, at(0.39));
    EXPECT_FALSE(meter.Reading().momentary);
    EXPECT_FALSE(meter.Reading().shortTerm);

    meter.Reset(48000, 2);
    FeedAll(meter, at(0.4));
    ASSERT_TRUE(meter.Reading().momentary);
    EXPECT_NEAR(*meter.Reading().momentary, -23.0, 0.1);
    EXPECT_FALSE(meter.Reading().shortTerm);

    meter.Reset(48000, 2);
    FeedAll(meter, at(3.0));
    ASSERT_TRUE(meter.Reading().shortTerm);
    EXPECT_NEAR(*meter.Reading().shortTerm, -23.0, 0.1);

    // A quieter tone after the reset: nothing of the loud one is left.
    meter.Reset(48000, 2);
    FeedAll(meter, Sine(1000.0, -33.0, 3.0));
    ASSERT_TRUE(meter.Reading().momentary && meter.Reading().shortTerm);
    EXPECT_NEAR(*meter.Reading().momentary, -33.0, 0.1);
    EXPECT_NEAR(*meter.Reading().shortTerm, -33.0, 0.1);
}

TEST(LiveLoudness, shouldReadNothingForDigitalSilenceOrAFormatItCannotTake)
{
    LiveLoudnessMeter meter;
    meter.Reset(48000, 2);
    // The filters' tail fades within half a second of silence.
    FeedAll(meter, Joined({Sine(1000.0, -23.0, 3.0), Silence(48000 * 4)}));
    EXPECT_FALSE(meter.Reading().momentary);
    EXPECT_FALSE(meter.Reading().shortTerm);

    meter.Reset(48000, 0);
    FeedAll(meter, Sine(1000.0, -23.0, 3.0));
    EXPECT_FALSE(meter.Reading().momentary);
}

}  // namespace
}  // namespace keld::check
