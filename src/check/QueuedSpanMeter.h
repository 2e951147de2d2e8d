// A span meter on a thread of its own, fed through a small bounded queue:
// a reader hands each piece it reads over and goes on reading, held back
// only when the meter has fallen that many pieces behind.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "LoudnessCurve.h"
#include "SpanMeasure.h"

namespace keld::check {

class QueuedSpanMeter {
public:
    /// Receives the measurement and the curve, on the meter's thread.
    using Done = std::function<void(SpanMeasurement measurement, LoudnessCurve curve)>;

    /// A `SpanMeter` with these arguments (on `threads` threads of its own,
    /// 1 or 2) behind a queue of at most `pieces` pieces.
    QueuedSpanMeter(const WaveFormat& format, std::uint64_t from, std::uint64_t to, double silenceThreshold,
                    unsigned threads = 1, std::size_t pieces = 4);
    /// Cancels, then waits for the thread.
    ~QueuedSpanMeter();
    QueuedSpanMeter(const QueuedSpanMeter&) = delete;
    QueuedSpanMeter& operator=(const QueuedSpanMeter&) = delete;

    /// Queues a copy of the next bytes of the data chunk (as
    /// `SpanMeter::FeedBytes` takes them); waits while the queue is full.
    /// Nothing after Finish or Cancel.
    void FeedBytes(std::span<const std::uint8_t> bytes);
    /// No more bytes come: once the queued ones are measured, `done` runs
    /// with the result (unless cancelled first).
    void Finish(Done done);
    /// Drops what is queued and measures nothing more; `done` will not run
    /// and a feeder waiting for room goes on at once. Safe from any thread.
    void Cancel();

private:
    void Run();

    SpanMeter meter_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    Done done_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::thread thread_;
};

}  // namespace keld::check
