// Loudness, peaks and silence of a span against values known from the
// signal: tones of a given level, a gated quiet part, a mono signal, an
// empty span, a peak that lies between the samples.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stop_token>

#include "Signals.h"
#include "check/SpanMeasure.h"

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

TEST(SpanMeasure, shouldStopReadingOnceAStopIsRequested)
{
    // A source that asks for the stop as its first block is read.
    struct StoppingSource : ByteSource {
        MemoryByteSource bytes{PcmBytes(Sine(1000.0, -23.0, 10.0))};
        std::stop_source stop;
        int reads = 0;
        std::uint64_t Size() const override { return bytes.Size(); }
        std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
        {
            ++reads;
            stop.request_stop();
            return bytes.ReadAt(offset, destination, count);
        }
    } source;
    const SpanMeasurement m = MeasureSpan(source, 0, Pcm16(2), 0, 48000 * 10, -60.0, 1, source.stop.get_token());
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(source.reads, 1);
}

TEST(SpanMeasure, shouldGiveTheSameFiguresFedInPiecesThatSplitFramesAsRead)
{
    const Pcm pcm = Joined({Silence(3000), Sine(1000.0, -20.0, 3.5), Sine(440.0, -30.0, 1.0), Silence(700)});
    const std::uint64_t frames = pcm.size() / 2;
    const test::Bytes bytes = PcmBytes(pcm);
    MemoryByteSource source{test::Bytes(bytes)};
    const std::uint64_t from = 1234;
    const std::uint64_t to = frames - 333;
    const SpanMeasurement read = MeasureSpan(source, 0, Pcm16(2), from, to, -60.0);

    SpanMeter meter(Pcm16(2), from, to, -60.0);
    for (std::size_t at = 0; at < bytes.size(); at += 1001) {  // odd pieces split samples and frames
        meter.FeedBytes(std::span(bytes).subspan(at, std::min<std::size_t>(1001, bytes.size() - at)));
    }
    const SpanMeasurement fed = meter.Measurement();
    EXPECT_EQ(fed.loudness.integrated, read.loudness.integrated);
    EXPECT_EQ(fed.loudness.range, read.loudness.range);
    EXPECT_EQ(fed.loudness.truePeak, read.loudness.truePeak);
    EXPECT_EQ(fed.loudness.samplePeak, read.loudness.samplePeak);
    EXPECT_EQ(fed.headFrames, read.headFrames);
    EXPECT_EQ(fed.tailFrames, read.tailFrames);
    EXPECT_EQ(fed.headFrames, 3001U - from);  // the sine starts at 0
    EXPECT_EQ(fed.tailFrames, 700U - 333U);
    EXPECT_TRUE(fed.complete);

    SpanMeter shortOfTheEnd(Pcm16(2), from, to, -60.0);
    shortOfTheEnd.FeedBytes(std::span(bytes).first(bytes.size() / 2));
    EXPECT_TRUE(shortOfTheEnd.NeedsFrames());
    EXPECT_FALSE(shortOfTheEnd.Measurement().complete);
}

/// libebur128's own short-term loudness of `pcm` (stereo) after each of `frames`.
std::vector<double> LibraryShortTerm(const Pcm& pcm, const std::vector<std::uint64_t>& frames)
{
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(ebur128_init(2, 48000, EBUR128_MODE_S),
                                                                         [](ebur128_state* s) { ebur128_destroy(&s); });
    std::vector<double> values;
    std::uint64_t fed = 0;
    for (const std::uint64_t frame : frames) {
        ebur128_add_frames_short(state.get(), pcm.data() + 2 * fed, frame - fed);
        fed = frame;
        double value = 0.0;
        ebur128_loudness_shortterm(state.get(), &value);
        values.push_back(value);
    }
    return values;
}

TEST(SpanMeasure, shouldGiveTheShortTermLoudnessEveryTenthOfASecondAsTheLibraryMeasuresIt)
{
    // 6 s at -23 LKFS, 3 s at -13, 6 s at -23, measured from 0.5 s on (the curve starts with the span).
    const std::uint64_t from = 24000;
    const Pcm pcm = Joined({Sine(1000.0, -23.0, 6.0), Sine(1000.0, -13.0, 3.0), Sine(1000.0, -23.0, 6.0)});
    const std::uint64_t frames = pcm.size() / 2;
    SpanMeter meter(Pcm16(2), from, frames, -60.0);
    const test::Bytes bytes = PcmBytes(pcm);
    meter.FeedBytes(bytes);
    const LoudnessCurve curve = meter.Curve();
    EXPECT_EQ(curve.stepFrames, 4800U);
    EXPECT_EQ(curve.firstFrame, from);
    ASSERT_EQ(curve.points.size(), (frames - from) / 4800);

    // Where the 3 s that end at a point lie wholly in a quiet part, the point
    // lies in the band; where they hold a second of the loud part, above it.
    const double loudFrom = 6.0;
    const double loudTo = 9.0;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const double end = static_cast<double>(from + (i + 1) * 4800) / 48000.0;
        const double loudInWindow = std::max(0.0, std::min(end, loudTo) - std::max(end - 3.0, loudFrom));
        SCOPED_TRACE(testing::Message() << "point at " << end << " s");
        if (end - 3.0 >= 0.5 - 1e-9 && loudInWindow == 0.0) {
            EXPECT_GE(curve.points[i], -25.0);
            EXPECT_LE(curve.points[i], -23.0 + 0.1);
        } else if (loudInWindow >= 1.0) {
            EXPECT_GT(curve.points[i], -21.0);
        }
    }

    // The library's own value of the span's samples at a few points: in the
    // first 3 s, across both edges of the loud part, in the last quiet part.
    const std::vector<std::size_t> indices = {0, 9, 28, 29, 55, 62, 84, 91, 130, curve.points.size() - 1};
    const Pcm span(pcm.begin() + 2 * static_cast<std::ptrdiff_t>(from), pcm.end());
    std::vector<std::uint64_t> ends;
    for (const std::size_t i : indices) {
        ends.push_back((i + 1) * 4800);
    }
    const std::vector<double> expected = LibraryShortTerm(span, ends);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "point " << indices[k]);
        EXPECT_NEAR(curve.points[indices[k]], expected[k], 0.1);
    }
}

TEST(SpanMeasure, shouldMarkSilenceInTheCurveAsMinusInfinity)
{
    // Silence before the tone, and long enough after it for its 3 s to hold
    // nothing but the filters' fading tail.
    const Pcm pcm = Joined({Silence(48000), Sine(1000.0, -23.0, 1.0), Silence(48000 * 4)});
    SpanMeter meter(Pcm16(2), 0, pcm.size() / 2, -60.0);
    meter.Feed(pcm.data(), pcm.size() / 2);
    const LoudnessCurve curve = meter.Curve();
    ASSERT_EQ(curve.points.size(), 60U);
    for (const std::size_t i : {9, 59}) {
        EXPECT_TRUE(std::isinf(curve.points[i]) && curve.points[i] < 0) << i;
    }
    EXPECT_TRUE(std::isfinite(curve.points[10]));
    EXPECT_TRUE(std::isfinite(curve.points[47]));  // its 3 s hold the tone's last 0.2 s
}

}  // namespace
}  // namespace keld::check
