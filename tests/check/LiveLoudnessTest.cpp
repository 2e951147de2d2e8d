// The live meter against steady tones: nothing before a whole window, the
// tone's loudness once the window is filled, nothing for digital silence,
// a reset that forgets what was fed; against libebur128's momentary and
// short-term loudness at the ends of 100-ms steps.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LiveLoudness.h"
#include "Signals.h"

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

TEST(LiveLoudness, shouldReadAsTheLibraryAtTheEndOfEachStep)
{
    struct Case {
        std::string name;
        Pcm pcm;
        unsigned channels;
        std::uint32_t rate;
    };
    const std::vector<Case> cases = {
        {"a tone that grows louder, then softer, then stops",
         Joined({Sine(1000.0, -30.0, 1.0), Sine(1000.0, -20.0, 2.0), Sine(200.0, -10.0, 1.5), Sine(1000.0, -25.0, 2.0),
                 Silence(48000)}),
         2, 48000},
        {"mono, 44.1 kHz", Joined({Sine(50.0, -12.0, 2.0, 1, 44100), Sine(8000.0, -25.0, 2.0, 1, 44100)}), 1, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> library(
            ebur128_init(c.channels, c.rate, EBUR128_MODE_M | EBUR128_MODE_S),
            [](ebur128_state* s) { ebur128_destroy(&s); });
        LiveLoudnessMeter meter;
        meter.Reset(c.rate, c.channels);
        const std::size_t step = (c.rate + 5) / 10;
        const std::size_t frames = c.pcm.size() / c.channels;
        for (std::size_t at = 0, piece = 0; at + step <= frames; at += step, ++piece) {
            SCOPED_TRACE(testing::Message() << "step " << piece);
            // The step in two pieces: the meter reads the same as when it came whole.
            const std::int16_t* samples = c.pcm.data() + at * c.channels;
            meter.Feed(samples, 777);
            meter.Feed(samples + 777 * c.channels, step - 777);
            ebur128_add_frames_short(library.get(), samples, step);
            const LiveReading reading = meter.Reading();
            double momentary = 0.0;
            double shortTerm = 0.0;
            ebur128_loudness_momentary(library.get(), &momentary);
            ebur128_loudness_shortterm(library.get(), &shortTerm);
            const bool momentaryFilled = piece >= 3 && momentary >= kMeterFloorLkfs;
            const bool shortTermFilled = piece >= 29 && shortTerm >= kMeterFloorLkfs;
            ASSERT_EQ(reading.momentary.has_value(), momentaryFilled);
            ASSERT_EQ(reading.shortTerm.has_value(), shortTermFilled);
            if (momentaryFilled) {
                EXPECT_NEAR(*reading.momentary, momentary, 1e-6);
            }
            if (shortTermFilled) {
                EXPECT_NEAR(*reading.shortTerm, shortTerm, 1e-6);
            }
        }
    }
}

}  // namespace
}  // namespace keld::check
