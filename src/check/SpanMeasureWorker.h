// Measuring a span of a file on a thread of its own: the worker opens the
// file itself and reads its data chunk in blocks into a span meter, so the
// one who starts it waits for nothing but a cancel's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "check/LoudnessCurve.h"
#include "check/SpanMeasure.h"
#include "model/KeldSummary.h"

namespace keld::check {

class SpanMeasureWorker {
public:
    /// Receives the measurement and the curve, on the worker's thread.
    using Done = std::function<void(SpanMeasurement measurement, LoudnessCurve curve)>;

    /// Starts measuring frames [from, to) of the data that starts at byte
    /// `dataPosition` of the file `path`, in `format` (which `CanMeasure`),
    /// as `MeasureSpan` does with these arguments; `done` then runs with the
    /// figures and the curve. A file that cannot be opened or read to the
    /// span's end gives what was read (`complete` false).
    SpanMeasureWorker(std::string path, std::uint64_t dataPosition, const WaveFormat& format, std::uint64_t from,
                      std::uint64_t to, double silenceThreshold, unsigned threads, Done done);
    /// Cancels, then waits for the thread.
    ~SpanMeasureWorker();
    SpanMeasureWorker(const SpanMeasureWorker&) = delete;
    SpanMeasureWorker& operator=(const SpanMeasureWorker&) = delete;

    /// Stops at the end of the block being measured; `done` does not run
    /// unless it already has begun. Safe from any thread.
    void Cancel();

private:
    void Run(const std::string& path, std::uint64_t dataPosition, const WaveFormat& format, std::uint64_t from,
             std::uint64_t to, double silenceThreshold, unsigned threads);

    Done done_;
    std::atomic<bool> cancelled_ = false;
    std::thread thread_;  ///< last: it starts once the rest is made
};

}  // namespace keld::check
