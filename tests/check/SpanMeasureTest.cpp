// Loudness, peaks and silence of a span against values known from the
// signal: tones of a given level, a gated quiet part, a mono signal, an
// empty span, a peak that lies between the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Signals.h"
#include "SpanMeasure.h"

namespace keld::check {
namespace {

using test::Joined;
using test::Pcm;
using test::PcmBytes;
using test::Silence;
using test::Sine;

WaveFormat Pcm16(unsigned channels, std::uint32_t rate = 48000)
{
    WaveFormat format;
    format.FormatTag = 1;
    format.Channels = static_cast<std::uint16_t>(channels);
    format.SamplesPerSec = rate;
    format.BitsPerSample = 16;
    format.BlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.AvgBytesPerSec = rate * format.BlockAlign;
    return format;
}

/// Measures the whole of `pcm`, placed after a few bytes of something else.
SpanMeasurement Measure(const Pcm& pcm, unsigned channels, double threshold = -60.0)
{
    test::Bytes bytes(44, 0x7F);
    const test::Bytes samples = PcmBytes(pcm);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    MemoryByteSource source(std::move(bytes));
    return MeasureSpan(source, 44, Pcm16(channels), 0, pcm.size() / channels, threshold);
}

TEST(SpanMeasure, shouldGiveTheKnownLoudnessOfSteadyTones)
{
    struct Case {
        double dbfs;
        unsigned channels;
        double lkfs;  // a mono channel weighs as one channel of a stereo pair
    };
    for (const Case c : {Case{-23.0, 2, -23.0}, Case{-33.0, 2, -33.0}, Case{-23.0, 1, -26.01}}) {
        SCOPED_TRACE(testing::Message() << c.dbfs << " dBFS, " << c.channels << " ch");
        const SpanMeasurement m = Measure(Sine(1000.0, c.dbfs, 5.0, c.channels), c.channels);
        ASSERT_TRUE(m.loudness.integrated);
        EXPECT_NEAR(*m.loudness.integrated, c.lkfs, 0.1);
        ASSERT_TRUE(m.loudness.samplePeak);
        EXPECT_NEAR(*m.loudness.samplePeak, c.dbfs, 0.05);
        ASSERT_TRUE(m.loudness.range);
        EXPECT_LT(*m.loudness.range, 0.5);
        EXPECT_TRUE(m.complete);
    }
}

TEST(SpanMeasure, shouldLeaveAPartBelowTheRelativeGateOutOfTheIntegratedLoudness)
{
    // Ungated, the quiet half would pull the mean down by 3 dB; its blocks lie
    // 20 LU below the loud ones, under the relative gate, so it counts for nothing.
    const Pcm pcm = Joined({Sine(1000.0, -23.0, 5.0), Sine(1000.0, -43.0, 5.0), Silence(48000)});
    const SpanMeasurement m = Measure(pcm, 2);
    ASSERT_TRUE(m.loudness.integrated);
    EXPECT_NEAR(*m.loudness.integrated, -23.0, 0.1);
    ASSERT_TRUE(m.loudness.range);
    EXPECT_GT(*m.loudness.range, 15.0);  // the range sees both parts
}

TEST(SpanMeasure, shouldMeasureNothingInAnEmptySpan)
{
    const SpanMeasurement m = Measure({}, 2);
    EXPECT_FALSE(m.loudness.integrated);
    EXPECT_FALSE(m.loudness.range);
    EXPECT_FALSE(m.loudness.truePeak);
    EXPECT_FALSE(m.loudness.samplePeak);
    EXPECT_EQ(m.headFrames, 0U);
    EXPECT_EQ(m.tailFrames, 0U);
    EXPECT_TRUE(m.complete);
}

TEST(SpanMeasure, shouldFindTheTruePeakBetweenTheSamples)
{
    // A quarter of the rate, shifted by 45 degrees: every sample lies at
    // 0.707 of the wave's peak, which falls between them.
    const Pcm pcm = Sine(12000.0, -6.0, 1.0, 2, 48000, std::numbers::pi / 4);
    const SpanMeasurement m = Measure(pcm, 2);
    ASSERT_TRUE(m.loudness.samplePeak && m.loudness.truePeak);
    EXPECT_NEAR(*m.loudness.samplePeak, -9.0, 0.1);
    EXPECT_GT(*m.loudness.truePeak, *m.loudness.samplePeak + 2.5);
    EXPECT_NEAR(*m.loudness.truePeak, -6.0, 0.5);
}

TEST(SpanMeasure, shouldCountSilenceUpToTheFirstAndFromTheLastSampleAboveTheThreshold)
{
    // -60 dBFS is a magnitude of 32.8: 32 is silence, -33 on one channel is not.
    Pcm pcm = Joined({Silence(4800), Sine(1000.0, -20.0, 0.5), Silence(9600)});
    pcm[2 * 100] = 32;
    pcm[2 * 200 + 1] = -32;
    pcm[2 * 4700 + 1] = -33;         // the first frame above it
    pcm[pcm.size() - 2 * 600] = 33;  // the last one
    pcm[pcm.size() - 2 * 300] = 32;
    const SpanMeasurement m = Measure(pcm, 2);
    EXPECT_EQ(m.headFrames, 4700U);
    EXPECT_EQ(m.tailFrames, 599U);

    const SpanMeasurement lower = Measure(pcm, 2, -70.0);  // 10.4: now 32 counts too
    EXPECT_EQ(lower.headFrames, 100U);
    EXPECT_EQ(lower.tailFrames, 299U);

    const SpanMeasurement silent = Measure(Silence(1000), 2);
    EXPECT_EQ(silent.headFrames, 1000U);
    EXPECT_EQ(silent.tailFrames, 1000U);
}

TEST(SpanMeasure, shouldGiveTheSameFiguresOnTwoThreads)
{
    // Channels that differ: the true peak of the right one lies between its samples.
    const Pcm left = Joined({Silence(4800, 1), Sine(1000.0, -20.0, 4.0, 1), Silence(100, 1)});
    const Pcm right = Joined({Silence(9700, 1), Sine(12000.0, -6.0, 3.9, 1, 48000, std::numbers::pi / 4)});
    ASSERT_EQ(left.size(), right.size());
    Pcm stereo;
    for (std::size_t i = 0; i < left.size(); ++i) {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    MemoryByteSource source(PcmBytes(stereo));
    const SpanMeasurement one = MeasureSpan(source, 0, Pcm16(2), 0, left.size(), -60.0, 1);
    const SpanMeasurement two = MeasureSpan(source, 0, Pcm16(2), 0, left.size(), -60.0, 2);
    EXPECT_EQ(two.loudness.integrated, one.loudness.integrated);
    EXPECT_EQ(two.loudness.range, one.loudness.range);
    EXPECT_EQ(two.loudness.truePeak, one.loudness.truePeak);
    EXPECT_EQ(two.loudness.samplePeak, one.loudness.samplePeak);
    EXPECT_EQ(two.headFrames, one.headFrames);
    EXPECT_EQ(two.tailFrames, one.tailFrames);
    ASSERT_TRUE(two.loudness.truePeak && two.loudness.samplePeak);
    EXPECT_GT(*two.loudness.truePeak, *two.loudness.samplePeak + 2.0);  // the right channel's
}

TEST(SpanMeasure, shouldStopWhereTheDataEndsShortOfTheSpan)
{
    const Pcm pcm = Sine(1000.0, -23.0, 2.0);
    MemoryByteSource source(PcmBytes(pcm));
    const SpanMeasurement m = MeasureSpan(source, 0, Pcm16(2), 0, 48000 * 3, -60.0);
    EXPECT_FALSE(m.complete);
    ASSERT_TRUE(m.loudness.integrated);
    EXPECT_NEAR(*m.loudness.integrated, -23.0, 0.1);  // over what could be read
}

}  // namespace
}  // namespace keld::check
