// The check cache: what the delivery check measured in a file, kept in a
// SQLite database under the file's identity, the measurement's version and
// the rule set's hash, so that a file checked once is not measured again
// until it changes. The viewer and keld share one database; only the facts
// are kept, the judgement is made again on every look-up, so that the expiry
// follows the day.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "check/CheckDate.h"
#include "check/CheckRules.h"
#include "check/DeliveryCheck.h"
#include "check/Judge.h"

struct sqlite3;
struct sqlite3_stmt;

namespace keld::check {

/// What tells a file's content apart without reading it: a file whose
/// identity is unchanged is taken to hold what it held. Writing to a file
/// changes its status-change time, which no one can set back, so a content
/// changed behind a restored modification time is told apart too.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  ///< last modification, nanoseconds since the epoch
    std::int64_t changedNs = 0;   ///< last status change (ctime), nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file at `path` (symbolic links followed); nothing
/// when it cannot be found.
std::optional<FileIdentity> IdentityOf(const std::string& path);

/// The identity of the open file `fd`; nothing when it cannot be read.
std::optional<FileIdentity> IdentityOf(int fd);

/// A hash of the whole rule set (FNV-1a 64 over a fixed text of every rule,
/// limit and setting): the same on every run and machine, different when
/// any value differs.
std::uint64_t RulesHash(const RuleSet& rules);

/// The database's place: $XDG_CACHE_HOME/keld/check.sqlite, with ~/.cache
/// when XDG_CACHE_HOME is unset or empty (or not absolute); "" when neither
/// is known.
std::string DefaultCachePath();

/// The database of measured facts, kept under the file's identity, the
/// version of the measurement (kMeasurementVersion) and the rule set.
///
/// Its folder must be private: a real folder of this user that no one else
/// may write to (it is made, or given, mode 0700); the database is opened
/// without following a link and made readable and writable by its owner
/// only. A folder that is not private is not used.
///
/// Damage is repaired and never shown as a result: a file that is not a
/// database, or a damaged one, is deleted and made anew. A database that
/// another program holds locked is waited for (never holding this object's
/// mutex) until one wait of kBusyMilliseconds runs out; from then on it is
/// passed by whenever it is locked, without waiting. Any other failure (a
/// full disk, a read-only folder, an I/O error) leaves the database as it
/// is: the cache cannot be used now. Each of these is told once per cache in
/// one line to the warning sink; the check goes on without the cache where
/// it must. Safe to use from several threads at once.
class CheckCache {
public:
    /// Receives the one warning line (without its line end); the default
    /// writes it to stderr.
    using WarningSink = std::function<void(std::string_view line)>;
    /// Pauses the calling thread for `milliseconds` while another program
    /// holds the database locked; the default sleeps. Tests count instead.
    using Pause = std::function<void(int milliseconds)>;

    /// How long one wait for a lock may last in all, and its pauses.
    static constexpr int kBusyMilliseconds = 2000;
    static constexpr int kBusyPauseMilliseconds = 20;

    /// Opens the database at `path`, creating it (and its folder, 0700) when
    /// it is missing. A cache that cannot be opened or made works as an
    /// empty one that keeps nothing.
    explicit CheckCache(std::string path, WarningSink warn = {}, Pause pause = {});
    ~CheckCache();
    CheckCache(const CheckCache&) = delete;
    CheckCache& operator=(const CheckCache&) = delete;

    const std::string& Path() const { return path_; }

    /// The facts kept for `identity` under `rulesHash`, if any.
    std::optional<Facts> Find(const FileIdentity& identity, std::uint64_t rulesHash);
    /// Keeps `facts` (of a file that could be read) for `identity` under `rulesHash`.
    void Store(const FileIdentity& identity, std::uint64_t rulesHash, const Facts& facts);

    /// Whether a lock held through a whole wait made this cache pass the
    /// database by, without waiting, whenever it is locked.
    bool PassedBy() const { return passedBy_.load(); }

private:
    /// Opens the database file (made 0600, no link followed) and prepares
    /// it; the result code (SQLITE_OK when it can be used).
    int Connect();
    /// Makes the table when it is missing or of another version; the result
    /// code of the first statement that failed.
    int Prepare();
    /// Deletes the database and makes it anew.
    void Rebuild();
    void Close();
    /// Runs `step` (giving a result code) on the prepared database under the
    /// mutex; waits for a lock, or passes it by, as the class tells, and
    /// deals with any other failure through `Failed`.
    void Attempt(const std::function<int()>& step);
    /// Deals with a failure that is not a lock: damage rebuilds the
    /// database, anything else closes it.
    void Failed(int code);
    void Warn(std::string_view what);

    std::string path_;
    WarningSink warn_;
    Pause pause_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    bool prepared_ = false;         ///< the table is there and of this version
    sqlite3_stmt* find_ = nullptr;  ///< the look-up, prepared once per connection
    std::atomic<bool> warned_ = false;
    std::atomic<bool> passedBy_ = false;
};

/// The facts kept in `cache` for the file at `path` under `rulesHash`, if
/// any; never for a file this process cannot open for reading now (one made
/// unreadable since it was measured is not served).
std::optional<Facts> FindCachedFacts(CheckCache& cache, const std::string& path, std::uint64_t rulesHash);

/// The check of the file at `path` as `CheckDeliveryFile` makes it, with the
/// measured facts taken from `cache` when it holds them for the file's
/// identity and the rule set, else measured and kept there. The file is
/// opened once, as this process may open it now (a file it cannot open is
/// reported unreadable, never served from the cache), and what is kept is
/// the measurement of that open file: only a complete one (no read error,
/// not cut short by `stop`) of a file whose identity did not change while
/// it was measured. `cache` may be null. `hit` (when given) tells whether
/// the facts came from the cache. `filter` (tests) comes between the file
/// and the check.
DeliveryReport CheckDeliveryFileCached(CheckCache* cache, const std::string& path, const RuleSet& rules,
                                       CheckDate today, bool leftOutOfList = false, unsigned threads = 1,
                                       bool* hit = nullptr, const std::stop_token& stop = {},
                                       const SourceFilter& filter = {});

}  // namespace keld::check
