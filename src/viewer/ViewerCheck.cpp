#include "viewer/ViewerCheck.h"

#include <memory>

#include "check/CheckCache.h"
#include "check/CheckDate.h"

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
    // Opened while the session scans, so that the first batch finds it ready.
    const std::unique_ptr<check::CheckCache> cache =
        cachePath_.empty() ? nullptr : std::make_unique<check::CheckCache>(cachePath_);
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
        Check(batch, cache.get(), stop);
    }
}

void CheckWorker::Check(const Batch& batch, check::CheckCache* cache, const std::stop_token& stop)
{
    const auto current = [&] {
        return !stop.stop_requested() && Current(batch.id);
    };
    std::vector<CheckResult> found;
    std::vector<const CheckJob*> measured;
    const std::uint64_t rulesHash = check::RulesHash(batch.rules);
    for (const CheckJob& job : batch.jobs) {
        std::optional<check::Facts> facts =
            cache != nullptr ? check::FindCachedFacts(*cache, job.path, rulesHash) : std::nullopt;
        if (facts) {
            found.push_back({job, std::move(*facts)});
        } else {
            measured.push_back(&job);
        }
    }
    if (!found.empty() && current()) {
        delivered_(batch.id, std::move(found));
    }
    // The expiry is judged by the session on the day it shows the row; the
    // day here only completes the report.
    const check::CheckDate today = check::Today();
    for (const CheckJob* job : measured) {
        if (!current()) {
            return;
        }
        // The worker's end cuts the file short; a new batch lets it finish,
        // so that it lands in the cache for that batch to find.
        check::DeliveryReport report =
            check::CheckDeliveryFileCached(cache, job->path, batch.rules, today, false, 1, nullptr, stop);
        if (stop.stop_requested()) {
            return;
        }
        std::vector<CheckResult> one;
        one.push_back({*job, std::move(report.facts)});
        delivered_(batch.id, std::move(one));
    }
}

}  // namespace keld::viewer
