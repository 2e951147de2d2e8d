// Measuring a span of a file's 16-bit PCM: loudness by libebur128 (gated
// integrated loudness, loudness range, true peak by the library's
// oversampling, sample peak) and the silence at its head and tail, in one
// pass over blocks of a fixed size, so memory stays the same for any length.
#pragma once

#include <cstdint>
#include <optional>

#include "ByteSource.h"
#include "Judge.h"
#include "KeldSummary.h"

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

/// Measures frames [from, to) of the data that starts at byte `dataPosition`
/// of `source`, in `format` (which `CanMeasure`). A frame is above the
/// threshold when one of its samples has a magnitude above
/// `silenceThreshold` dBFS (full scale 32768). Loudness figures are rounded
/// to hundredths; what cannot be measured is left empty. A read that stops
/// short ends the measurement there (`complete` false). With `threads` above
/// 1 the meters of more than one channel share the work with a second
/// thread; the figures are the same.
SpanMeasurement MeasureSpan(ByteSource& source, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads = 1);

}  // namespace keld::check
