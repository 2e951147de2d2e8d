// The worker that measures a span of a file on its own thread: the figures
// and the curve of reading the file in one pass, what it gives for a file
// cut short or gone, and a cancel that ends it without a result.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "Signals.h"
#include "TestSupport.h"
#include "check/SpanMeasure.h"
#include "check/SpanMeasureWorker.h"

namespace keld::check {
namespace {

using test::Joined;
using test::Pcm;
using test::PcmBytes;
using test::Silence;
using test::Sine;

constexpr std::uint64_t kHeader = 44;  // bytes before the data

WaveFormat Stereo16()
{
    WaveFormat format;
    format.FormatTag = 1;
    format.Channels = 2;
    format.SamplesPerSec = 48000;
    format.BitsPerSample = 16;
    format.BlockAlign = 4;
    format.AvgBytesPerSec = 48000 * 4;
    return format;
}

/// Writes `pcm` after a header of other bytes to `path`.
void WriteData(const std::string& path, const Pcm& pcm)
{
    test::Bytes bytes(kHeader, 0x7F);
    const test::Bytes samples = PcmBytes(pcm);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    test::WriteFileBytes(path, bytes);
}

struct Result {
    SpanMeasurement measurement;
    LoudnessCurve curve;
};

/// Runs a worker over frames [from, to) of `path` to its end.
Result MeasureOnWorker(const std::string& path, std::uint64_t from, std::uint64_t to)
{
    std::promise<Result> done;
    std::future<Result> result = done.get_future();
    const SpanMeasureWorker worker(path, kHeader, Stereo16(), from, to, -60.0, 2,
                                   [&done](SpanMeasurement measurement, LoudnessCurve curve) {
                                       done.set_value({measurement, std::move(curve)});
                                   });
    return result.get();
}

TEST(SpanMeasureWorker, shouldGiveWhatAOnePassReadOfTheFileGives)
{
    test::TempDir dir;
    // Longer than a few of the worker's blocks, with silence at both ends.
    const Pcm pcm = Joined({Silence(3000), Sine(1000.0, -20.0, 4.5), Sine(440.0, -30.0, 1.0), Silence(700)});
    const std::uint64_t frames = pcm.size() / 2;
    const std::string whole = dir.File("whole.wav");
    WriteData(whole, pcm);
    const std::string cut = dir.File("cut.wav");
    WriteData(cut, Pcm(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 2) + 1));

    const struct {
        const char* name;
        std::string path;
        std::uint64_t from;
        std::uint64_t to;
    } cases[] = {
        {"the whole data", whole, 0, frames},
        {"a span inside it", whole, 1234, frames - 333},
        {"a file cut short in a frame", cut, 1234, frames - 333},
        {"a file gone", dir.File("gone.wav"), 0, frames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result got = MeasureOnWorker(c.path, c.from, c.to);

        SpanMeter meter(Stereo16(), c.from, c.to, -60.0);
        const std::unique_ptr<ByteSource> source = OpenFileSource(c.path);
        const SpanMeasurement read =
            source ? MeasureSpan(*source, kHeader, Stereo16(), c.from, c.to, -60.0) : meter.Measurement();
        if (source) {
            const test::Bytes bytes = test::ReadFileBytes(c.path);
            meter.FeedBytes(std::span(bytes).subspan(kHeader));
        }
        EXPECT_EQ(got.measurement.loudness.integrated, read.loudness.integrated);
        EXPECT_EQ(got.measurement.loudness.range, read.loudness.range);
        EXPECT_EQ(got.measurement.loudness.truePeak, read.loudness.truePeak);
        EXPECT_EQ(got.measurement.loudness.samplePeak, read.loudness.samplePeak);
        EXPECT_EQ(got.measurement.headFrames, read.headFrames);
        EXPECT_EQ(got.measurement.tailFrames, read.tailFrames);
        EXPECT_EQ(got.measurement.complete, read.complete);
        EXPECT_EQ(got.curve.firstFrame, c.from);
        EXPECT_EQ(got.curve.points, meter.Curve().points);
    }
    // What the cases above compare with, spelled out for the whole data and a file gone.
    const Result all = MeasureOnWorker(whole, 0, frames);
    EXPECT_TRUE(all.measurement.complete);
    EXPECT_EQ(all.measurement.headFrames, 3001U);  // the sine starts at 0
    EXPECT_EQ(all.curve.points.size(), frames / 4800);
    const Result gone = MeasureOnWorker(dir.File("gone.wav"), 0, frames);
    EXPECT_FALSE(gone.measurement.complete);
    EXPECT_FALSE(gone.measurement.loudness.integrated);
}

TEST(SpanMeasureWorker, shouldEndWithoutAResultWhenCancelled)
{
    test::TempDir dir;
    const std::string path = dir.File("long.wav");
    const Pcm pcm = Sine(1000.0, -23.0, 60.0);  // far longer to measure than the worker takes to start
    WriteData(path, pcm);
    std::atomic<int> results = 0;
    {
        SpanMeasureWorker worker(path, kHeader, Stereo16(), 0, pcm.size() / 2, -60.0, 2,
                                 [&results](SpanMeasurement, LoudnessCurve) { ++results; });
        worker.Cancel();
    }  // joined here
    EXPECT_EQ(results, 0);
    {
        const SpanMeasureWorker dropped(path, kHeader, Stereo16(), 0, pcm.size() / 2, -60.0, 2,
                                        [&results](SpanMeasurement, LoudnessCurve) { ++results; });
    }  // its end cancels it too
    EXPECT_EQ(results, 0);
}

}  // namespace
}  // namespace keld::check
