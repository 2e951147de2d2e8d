// The check cache: what the delivery check measured in a file, kept in a
// SQLite database under the file's identity and the rule set's hash, so that
// a file checked once is not measured again until it changes. The viewer and
// keld share one database; only the facts are kept, the judgement is made
// again on every look-up, so that the expiry follows the day.
#pragma once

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
/// identity is unchanged is taken to hold what it held.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  ///< last modification, nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file at `path` (symbolic links followed); nothing
/// when it cannot be found.
std::optional<FileIdentity> IdentityOf(const std::string& path);

/// A hash of the whole rule set (FNV-1a 64 over a fixed text of every rule,
/// limit and setting): the same on every run and machine, different when
/// any value differs.
std::uint64_t RulesHash(const RuleSet& rules);

/// The database's place: $XDG_CACHE_HOME/keld/check.sqlite, with ~/.cache
/// when XDG_CACHE_HOME is unset or empty (or not absolute); "" when neither
/// is known.
std::string DefaultCachePath();

/// The database of measured facts. Damage is repaired and never shown as a
/// result: a file that is not a database, or a damaged one, is deleted and
/// made anew; a database that stays locked (another program writing) is
/// passed by for that look-up or store. Either is told once per cache in one
/// line to the warning sink; the check then goes on without the cache where
/// it must. Safe to use from several threads at once.
class CheckCache {
public:
    /// Receives the one warning line (without its line end); the default
    /// writes it to stderr.
    using WarningSink = std::function<void(std::string_view line)>;

    /// Opens the database at `path`, creating it (and its folder, 0700) when
    /// it is missing. A cache that cannot be opened or made works as an
    /// empty one that keeps nothing.
    explicit CheckCache(std::string path, WarningSink warn = {});
    ~CheckCache();
    CheckCache(const CheckCache&) = delete;
    CheckCache& operator=(const CheckCache&) = delete;

    const std::string& Path() const { return path_; }

    /// The facts kept for `identity` under `rulesHash`, if any.
    std::optional<Facts> Find(const FileIdentity& identity, std::uint64_t rulesHash);
    /// Keeps `facts` (of a file that could be read) for `identity` under `rulesHash`.
    void Store(const FileIdentity& identity, std::uint64_t rulesHash, const Facts& facts);

private:
    /// Opens or makes the database; false when it cannot be used.
    bool Open();
    /// Makes the table when it is missing; false on damage or a lock.
    bool Prepare();
    /// Deletes the database and makes it anew; false when that fails.
    bool Rebuild();
    void Close();
    /// Deals with the result code of a failed statement: damage rebuilds the
    /// database, a lock passes it by, any other failure closes it.
    void Failed(int code);
    void Warn(std::string_view what);

    std::string path_;
    WarningSink warn_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;  ///< the look-up, prepared once per connection
    bool warned_ = false;
};

/// The check of the file at `path` as `CheckDeliveryFile` makes it, with the
/// measured facts taken from `cache` when it holds them for the file's
/// identity and the rule set, else measured and kept there (when the file's
/// identity did not change while it was measured). `cache` may be null.
/// `hit` (when given) tells whether the facts came from the cache. A
/// measurement cut short by `stop` is not kept.
DeliveryReport CheckDeliveryFileCached(CheckCache* cache, const std::string& path, const RuleSet& rules,
                                       CheckDate today, bool leftOutOfList = false, unsigned threads = 1,
                                       bool* hit = nullptr, const std::stop_token& stop = {});

}  // namespace keld::check
