#include "check/SpanMeasureWorker.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "model/ByteSource.h"

namespace keld::check {
namespace {

/// Bytes read and measured at a time: small enough that a cancel is
/// noticed within a few milliseconds, large enough that the reads cost
/// nothing beside the meters.
constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 15;

}  // namespace

SpanMeasureWorker::SpanMeasureWorker(std::string path, std::uint64_t dataPosition, const WaveFormat& format,
                                     std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads,
                                     Done done)
    : done_(std::move(done)), thread_([=, this, path = std::move(path)] {
          Run(path, dataPosition, format, from, to, silenceThreshold, threads);
      })
{
}

SpanMeasureWorker::~SpanMeasureWorker()
{
    Cancel();
    thread_.join();
}

void SpanMeasureWorker::Cancel()
{
    cancelled_ = true;
}

void SpanMeasureWorker::Run(const std::string& path, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads)
{
    SpanMeter meter(format, from, to, silenceThreshold, threads);
    meter.SkipTo(from);
    // A descriptor of its own: nothing is shared with the loader or the player.
    const std::unique_ptr<ByteSource> source = OpenFileSource(path);
    const std::uint64_t frameBytes = 2ULL * format.Channels;
    const std::uint64_t end = to * frameBytes;
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::uint64_t at = from * frameBytes; source && at < end;) {
        if (cancelled_) {
            return;
        }
        const auto want = static_cast<std::size_t>(std::min(kBlockBytes, end - at));
        const std::size_t got = source->ReadAt(dataPosition + at, block.data(), want);
        meter.FeedBytes(std::span<const std::uint8_t>(block.data(), got));
        at += got;
        if (got < want) {
            break;  // the data ends short of the span
        }
    }
    if (!cancelled_) {
        done_(meter.Measurement(), meter.Curve());
    }
}

}  // namespace keld::check
