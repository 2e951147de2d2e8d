// The true peak against libebur128's own oversampling true peak on signals
// whose peak lies at or between their samples, fed whole and in odd pieces
// (a piece boundary between the two samples around a peak included).
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Signals.h"
#include "TruePeak.h"

namespace keld::check {
namespace {

using test::Pcm;

struct Peaks {
    double truePeak = 0.0;
    double samplePeak = 0.0;
};

Peaks LibraryPeaks(const Pcm& pcm, unsigned channels, std::uint32_t rate)
{
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_short(state.get(), pcm.data(), pcm.size() / channels);
    Peaks peaks;
    for (unsigned channel = 0; channel < channels; ++channel) {
        double value = 0.0;
        ebur128_true_peak(state.get(), channel, &value);
        peaks.truePeak = std::max(peaks.truePeak, value);
        ebur128_sample_peak(state.get(), channel, &value);
        peaks.samplePeak = std::max(peaks.samplePeak, value);
    }
    return peaks;
}

/// The peaks of `pcm` fed in pieces of the sizes of `pieces` in turn (or whole).
Peaks MeterPeaks(const Pcm& pcm, unsigned channels, std::uint32_t rate, const std::vector<std::size_t>& pieces)
{
    TruePeakMeter meter(channels, rate);
    const std::size_t frames = pcm.size() / channels;
    for (std::size_t at = 0, piece = 0; at < frames; ++piece) {
        const std::size_t take = pieces.empty() ? frames : std::min(pieces[piece % pieces.size()], frames - at);
        meter.Feed(pcm.data() + at * channels, take);
        at += take;
    }
    return {meter.TruePeak(), meter.SamplePeak()};
}

double Db(double linear)
{
    return 20.0 * std::log10(linear);
}

/// One channel of `channels` carries `signal`; the others are silent.
Pcm OnChannel(const Pcm& signal, unsigned channel, unsigned channels)
{
    Pcm pcm(signal.size() * channels, 0);
    for (std::size_t frame = 0; frame < signal.size(); ++frame) {
        pcm[frame * channels + channel] = signal[frame];
    }
    return pcm;
}

Pcm Noise(std::size_t samples)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-20000, 20000);
    Pcm pcm(samples);
    std::generate(pcm.begin(), pcm.end(), [&] { return static_cast<std::int16_t>(value(random)); });
    return pcm;
}

/// Two neighbouring samples of 30000 in silence: the wave between them rises
/// above both. A piece of {1, 3, 997} ends between frames 1000 and 1001.
Pcm Pair()
{
    Pcm pcm(4000, 0);
    pcm[1000] = pcm[1001] = 30000;
    return pcm;
}

TEST(TruePeak, shouldAgreeWithTheLibrarysTruePeakFedWholeAndInOddPieces)
{
    struct Case {
        std::string name;
        Pcm pcm;
        unsigned channels;
        std::uint32_t rate;
        double aboveSamplePeak;  // how far the true peak lies above the sample peak, dB (about)
    };
    const double between = std::numbers::pi / 4;  // a quarter of the rate: every sample at 0.707 of the peak
    const std::vector<Case> cases = {
        {"peak between samples", test::Sine(12000.0, 0.0, 1.0, 1, 48000, between), 1, 48000, 3.0},
        {"peak between samples, 44.1 kHz", test::Sine(11025.0, 0.0, 1.0, 2, 44100, between), 2, 44100, 3.0},
        {"peak between samples, x2", test::Sine(24000.0, -1.0, 1.0, 2, 96000, between), 2, 96000, 3.0},
        {"no oversampling from 192 kHz", test::Sine(48000.0, -1.0, 1.0, 1, 192000, between), 1, 192000, 0.0},
        {"third of three channels", OnChannel(test::Sine(12000.0, -2.0, 1.0, 1, 48000, between), 2, 3), 3, 48000, 3.0},
        {"997 Hz at -6 dBFS", test::Sine(997.0, -6.0, 2.0, 2), 2, 48000, 0.0},
        {"white noise", Noise(2 * 48000), 2, 48000, -1.0},
        {"single impulse",
         OnChannel(
             [] {
                 Pcm p(3000, 0);
                 p[1500] = -32768;
                 return p;
             }(),
             1, 2),
         2, 48000, 0.0},
        {"two samples around a peak", Pair(), 1, 48000, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Peaks library = LibraryPeaks(c.pcm, c.channels, c.rate);
        for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{}, {1, 3, 997}, {4097, 5}}) {
            SCOPED_TRACE(testing::Message() << pieces.size() << " piece sizes");
            const Peaks meter = MeterPeaks(c.pcm, c.channels, c.rate, pieces);
            EXPECT_NEAR(Db(meter.truePeak), Db(library.truePeak), 0.1);
            EXPECT_EQ(meter.samplePeak, library.samplePeak);
            EXPECT_GE(meter.truePeak, meter.samplePeak);
            if (c.aboveSamplePeak >= 0.0) {  // noise: somewhere above
                EXPECT_NEAR(Db(meter.truePeak) - Db(meter.samplePeak), c.aboveSamplePeak, 0.5);
            }
        }
    }
}

TEST(TruePeak, shouldFindNoPeakInSilenceOrBeforeAnyFrame)
{
    TruePeakMeter meter(2, 48000);
    EXPECT_EQ(meter.TruePeak(), 0.0);
    const Pcm silence = test::Silence(5000);
    meter.Feed(silence.data(), 5000);
    EXPECT_EQ(meter.TruePeak(), 0.0);
    EXPECT_EQ(meter.SamplePeak(), 0.0);
}

TEST(TruePeak, shouldTakeTheSignalAfterTheLastFrameAsSilence)
{
    // The last two samples of what was fed are a peak's neighbours: the wave
    // between them counts at once, without frames after them.
    Pcm pcm(2000, 0);
    pcm[1998] = pcm[1999] = 30000;
    const Peaks fed = MeterPeaks(pcm, 1, 48000, {});
    pcm.resize(4000, 0);
    const Peaks padded = MeterPeaks(pcm, 1, 48000, {});
    EXPECT_GT(Db(fed.truePeak), Db(fed.samplePeak) + 1.0);
    EXPECT_NEAR(fed.truePeak, padded.truePeak, 1e-6);
}

}  // namespace
}  // namespace keld::check
