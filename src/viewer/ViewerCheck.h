// The delivery check of the viewer's listed files on a thread of its own:
// each file's facts from the check cache when it holds them, else measured
// (and kept there). A new batch supersedes the one in hand, which stops after
// the file being checked. Plain C++: the session carries the results over to
// its own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check/CheckRules.h"
#include "check/Judge.h"

namespace keld::check {
class CheckCache;
}  // namespace keld::check

namespace keld::viewer {

/// One file to check: its path and the key the session files its result under.
struct CheckJob {
    std::string path;
    std::string key;
};

/// The facts the check found in the file of `job`.
struct CheckResult {
    CheckJob job;
    check::Facts facts;
};

class CheckWorker {
public:
    /// Called on the worker's thread with checked files' facts: first those
    /// of every file the cache holds at once, then each measured file's.
    using Delivered = std::function<void(std::uint64_t batch, std::vector<CheckResult> results)>;

    /// `cachePath` is the check cache's database, opened on the worker's
    /// thread as it starts ("": checked without a cache).
    CheckWorker(std::string cachePath, Delivered delivered);
    /// Stops, the file being checked cut short, and waits for the thread.
    ~CheckWorker();
    CheckWorker(const CheckWorker&) = delete;
    CheckWorker& operator=(const CheckWorker&) = delete;

    /// Checks `jobs` in order by `rules`, in place of any batch in hand;
    /// returns at once.
    void Start(std::uint64_t batch, std::vector<CheckJob> jobs, const check::RuleSet& rules);
    /// Drops the batch in hand (the file being checked is still delivered).
    void Cancel();

private:
    struct Batch {
        std::uint64_t id = 0;
        std::vector<CheckJob> jobs;
        check::RuleSet rules;
    };

    void Run(std::stop_token stop);
    /// Checks the files of `batch` while it is current: the cache's facts
    /// first, in one delivery, then the files measured one by one.
    void Check(const Batch& batch, check::CheckCache* cache, const std::stop_token& stop);
    /// Whether the batch `id` is still the one to work on.
    bool Current(std::uint64_t id);

    std::string cachePath_;
    Delivered delivered_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<Batch> next_;  ///< a batch waiting to be taken up
    std::uint64_t current_ = 0;  ///< the batch to work on; 0: none
    std::jthread thread_;        ///< last, so that it stops before the rest goes
};

}  // namespace keld::viewer
