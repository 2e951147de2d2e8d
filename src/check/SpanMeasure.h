// Measuring a span of a file's 16-bit PCM: loudness by libebur128 (gated
// integrated loudness, loudness range, true peak and sample peak), its
// short-term loudness over time and the
// silence at its head and tail, in one pass over the frames as they come, so
// memory stays the same for any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

#include "check/Judge.h"
#include "check/LoudnessCurve.h"
#include "model/ByteSource.h"
#include "model/KeldSummary.h"

namespace keld::check {

/// Whether `MeasureSpan` measures data of this format: linear PCM of 16
/// bits, 1 to 8 channels, a rate from 8000 to 384000 Hz.
bool CanMeasure(const WaveFormat& format);

struct SpanMeasurement {
    LoudnessFigures loudness;
    std::uint64_t headFrames = 0;  ///< frames before the first one above the threshold (all when none is)
    std::uint64_t tailFrames = 0;  ///< frames after the last one above the threshold (all when none is)
    bool complete = true;          ///< false when the data could not be read to the span's end
};

/// Measures frames [from, to) of a data chunk whose frames are fed to it in
/// order, in pieces of any size, from frame 0 on (frames outside the span are
/// ignored). A frame is above the threshold when one of its samples has a
/// magnitude above `silenceThreshold` dBFS (full scale 32768). With `threads`
/// above 1 the loudness is measured on a second thread while the feeding one
/// measures the peaks and the silence; the figures are the same.
class SpanMeter {
public:
    /// `format` must be one that `CanMeasure`.
    SpanMeter(const WaveFormat& format, std::uint64_t from, std::uint64_t to, double silenceThreshold,
              unsigned threads = 1);
    ~SpanMeter();
    SpanMeter(const SpanMeter&) = delete;
    SpanMeter& operator=(const SpanMeter&) = delete;

    /// Takes the next `frames` interleaved frames (native byte order).
    void Feed(const std::int16_t* samples, std::size_t frames);
    /// Takes the next bytes of the data chunk (little-endian); a piece may
    /// end inside a frame, whose rest starts the next piece.
    void FeedBytes(std::span<const std::uint8_t> bytes);
    /// Counts the frames up to `frame` as fed without looking at them (a
    /// reader that starts at the span); `frame` at most the span's start.
    void SkipTo(std::uint64_t frame);
    /// Whether frames of the span remain to be fed.
    bool NeedsFrames() const;

    /// The figures of the span's frames fed so far: loudness rounded to
    /// hundredths, what cannot be measured left empty, the silence counted
    /// within what was fed; `complete` false when the span's end was not
    /// reached (or the meters could not be made).
    SpanMeasurement Measurement() const;
    /// The short-term loudness every 100 ms of the frames fed so far: a point
    /// at each whole 100 ms of the span, the loudness of the 3 s that end
    /// there (before 3 s, of what there is over the whole 3 s); -infinity
    /// below the meters' floor (`kMeterFloorLkfs`).
    LoudnessCurve Curve() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Measures frames [from, to) of the data that starts at byte `dataPosition`
/// of `source`, in `format` (which `CanMeasure`), reading it in blocks into
/// a `SpanMeter` with these arguments. A read that stops short ends the
/// measurement there (`complete` false), as does a stop requested of `stop`
/// (seen between blocks).
SpanMeasurement MeasureSpan(ByteSource& source, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads = 1,
                            const std::stop_token& stop = {});

}  // namespace keld::check
