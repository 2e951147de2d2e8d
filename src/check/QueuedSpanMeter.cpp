/*
 * FeedBytes copies each piece into a deque guarded by one mutex. Run, on the meter's own thread,
 * pops the pieces in order and feeds the SpanMeter outside the lock, so reading and measuring
 * overlap. One condition variable wakes both sides: the feeder when there is room, and Run on a
 * piece, on Finish or on Cancel. Finish lets the queue drain before done runs, while Cancel drops
 * the queue and Run returns without calling done.
 */
#include "QueuedSpanMeter.h"

#include <utility>

namespace keld::check {

QueuedSpanMeter::QueuedSpanMeter(const WaveFormat& format, std::uint64_t from, std::uint64_t to,
                                 double silenceThreshold, unsigned threads, std::size_t pieces)
    : meter_(format, from, to, silenceThreshold, threads),
      capacity_(std::max<std::size_t>(pieces, 1)),
      thread_([this] { Run(); })
{
}

QueuedSpanMeter::~QueuedSpanMeter()
{
    Cancel();
    thread_.join();
}

void QueuedSpanMeter::FeedBytes(std::span<const std::uint8_t> bytes)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < capacity_ || cancelled_; });
    if (cancelled_ || finished_ || bytes.empty()) {
        return;
    }
    queue_.emplace_back(bytes.begin(), bytes.end());
    changed_.notify_all();
}

void QueuedSpanMeter::Finish(Done done)
{
    const std::lock_guard lock(mutex_);
    if (!finished_) {
        finished_ = true;
        done_ = std::move(done);
    }
    changed_.notify_all();
}

void QueuedSpanMeter::Cancel()
{
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    queue_.clear();
    changed_.notify_all();
}

void QueuedSpanMeter::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || finished_ || cancelled_; });
        if (cancelled_) {
            return;
        }
        if (queue_.empty()) {  // finished, and everything queued is measured
            Done done = std::move(done_);
            // done runs outside the lock, only after every queued piece has been fed.
            lock.unlock();
            if (done) {
                done(meter_.Measurement(), meter_.Curve());
            }
            return;
        }
        std::vector<std::uint8_t> piece = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();  // room for the feeder
        lock.unlock();
        meter_.FeedBytes(piece);
        lock.lock();
    }
}

}  // namespace keld::check
