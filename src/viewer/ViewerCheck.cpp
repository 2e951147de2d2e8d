#include "ViewerCheck.h"

#include <memory>

#include "CheckCache.h"
#include "CheckDate.h"

namespace keld::viewer {

CheckWorker::CheckWorker(std::string cachePath, Delivered delivered)
    : cachePath_(std::move(cachePath)),
      delivered_(std::move(delivered)),
      thread_([this](std::stop_token stop) { Run(stop); })
{
}

CheckWorker::~CheckWorker()
{
    thread_.request_stop();
    Cancel();
}

void CheckWorker::Start(std::uint64_t batch, std::vector<CheckJob> jobs, const check::RuleSet& rules)
{
    {
        const std::lock_guard lock(mutex_);
        current_ = batch;
        next_ = Batch{batch, std::move(jobs), rules};
    }
    wake_.notify_one();
}

void CheckWorker::Cancel()
{
    {
        const std::lock_guard lock(mutex_);
        current_ = 0;
        next_.reset();
    }
    wake_.notify_one();
}

bool CheckWorker::Current(std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    return current_ == id;
}

void CheckWorker::Run(std::stop_token stop)
{
    std::unique_ptr<check::CheckCache> cache;
    while (true) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return next_.has_value(); })) {
                return;
            }
            batch = std::move(*next_);
            next_.reset();
        }
        if (!cache && !cachePath_.empty()) {
            cache = std::make_unique<check::CheckCache>(cachePath_);
        }
        // The expiry is judged by the session on the day it shows the row;
        // the day here only completes the report.
        const check::CheckDate today = check::Today();
        for (const CheckJob& job : batch.jobs) {
            if (stop.stop_requested() || !Current(batch.id)) {
                break;
            }
            const check::DeliveryReport report =
                check::CheckDeliveryFileCached(cache.get(), job.path, batch.rules, today);
            delivered_(batch.id, job, report.facts);
        }
    }
}

}  // namespace keld::viewer
