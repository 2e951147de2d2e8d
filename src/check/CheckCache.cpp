#include "check/CheckCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "check/MeasurementVersion.h"
#include "model/FileSystem.h"

namespace keld::check {

namespace {

/// The layout of the table; a database of another version is emptied.
constexpr int kSchemaVersion = 3;

// ---- Facts as columns ----------------------------------------------------------------
// The facts follow the key's seven columns, one column each, so that a look-up
// reads them without parsing; a missing figure is NULL.

constexpr const char* kFactColumns =
    "format_tag INTEGER, channels INTEGER, rate INTEGER, bytes_per_second INTEGER, block_align INTEGER, "
    "bits INTEGER, extension INTEGER, data_frames INTEGER, incomplete INTEGER, mark_start INTEGER, "
    "mark_standby INTEGER, mark_end INTEGER, mark_stop INTEGER, span_from INTEGER, span_to INTEGER, "
    "span_marks INTEGER, integrated REAL, range REAL, true_peak REAL, sample_peak REAL, head INTEGER, "
    "tail INTEGER, has_record INTEGER, advertiser TEXT, title TEXT, cm_length TEXT, common_code TEXT, expiry TEXT";
constexpr int kFactCount = 28;
constexpr int kFirstFact = 7;  ///< the first fact's column (0-based; its parameter is one more)

/// Binds the facts of `f` as parameters 8..35 of `statement`.
void BindFacts(sqlite3_stmt* statement, const Facts& f)
{
    int at = kFirstFact;
    const auto integer = [&](std::int64_t value) {
        sqlite3_bind_int64(statement, ++at, value);
    };
    const auto real = [&](const std::optional<double>& value) {
        ++at;
        value ? sqlite3_bind_double(statement, at, *value) : sqlite3_bind_null(statement, at);
    };
    const auto frames = [&](const std::optional<std::uint64_t>& value) {
        ++at;
        value ? sqlite3_bind_int64(statement, at, static_cast<sqlite3_int64>(*value))
              : sqlite3_bind_null(statement, at);
    };
    const auto text = [&](const std::string& value) {
        sqlite3_bind_text(statement, ++at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    const WaveFormat& w = f.format;
    for (const std::int64_t value : {std::int64_t{w.FormatTag}, std::int64_t{w.Channels}, std::int64_t{w.SamplesPerSec},
                                     std::int64_t{w.AvgBytesPerSec}, std::int64_t{w.BlockAlign},
                                     std::int64_t{w.BitsPerSample}, std::int64_t{w.ExtensionSize}}) {
        integer(value);
    }
    integer(static_cast<std::int64_t>(f.dataFrames));
    integer(f.audioIncomplete ? 1 : 0);
    for (const std::uint32_t mark : {f.start, f.standby, f.end, f.stop}) {
        integer(mark);
    }
    integer(static_cast<std::int64_t>(f.spanFrom));
    integer(static_cast<std::int64_t>(f.spanTo));
    integer(f.spanFromMarks ? 1 : 0);
    real(f.loudness.integrated);
    real(f.loudness.range);
    real(f.loudness.truePeak);
    real(f.loudness.samplePeak);
    frames(f.headFrames);
    frames(f.tailFrames);
    integer(f.hasRecord ? 1 : 0);
    for (const std::string* value : {&f.advertiser, &f.title, &f.cmLength, &f.commonCode, &f.expiry}) {
        text(*value);
    }
}

/// The facts in the columns from `kFirstFact` of the row `statement` stands on.
Facts FactsOfRow(sqlite3_stmt* statement)
{
    int at = kFirstFact;
    const auto integer = [&] {
        return sqlite3_column_int64(statement, at++);
    };
    const auto real = [&]() -> std::optional<double> {
        const int column = at++;
        return sqlite3_column_type(statement, column) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional(sqlite3_column_double(statement, column));
    };
    const auto frames = [&]() -> std::optional<std::uint64_t> {
        const int column = at++;
        return sqlite3_column_type(statement, column) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional(static_cast<std::uint64_t>(sqlite3_column_int64(statement, column)));
    };
    const auto text = [&] {
        const int column = at++;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return bytes == nullptr ? std::string()
                                : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    };
    Facts f;
    WaveFormat& w = f.format;
    w.FormatTag = static_cast<std::uint16_t>(integer());
    w.Channels = static_cast<std::uint16_t>(integer());
    w.SamplesPerSec = static_cast<std::uint32_t>(integer());
    w.AvgBytesPerSec = static_cast<std::uint32_t>(integer());
    w.BlockAlign = static_cast<std::uint16_t>(integer());
    w.BitsPerSample = static_cast<std::uint16_t>(integer());
    w.ExtensionSize = static_cast<std::uint16_t>(integer());
    f.dataFrames = static_cast<std::uint64_t>(integer());
    f.audioIncomplete = integer() != 0;
    for (std::uint32_t* mark : {&f.start, &f.standby, &f.end, &f.stop}) {
        *mark = static_cast<std::uint32_t>(integer());
    }
    f.spanFrom = static_cast<std::uint64_t>(integer());
    f.spanTo = static_cast<std::uint64_t>(integer());
    f.spanFromMarks = integer() != 0;
    f.loudness.integrated = real();
    f.loudness.range = real();
    f.loudness.truePeak = real();
    f.loudness.samplePeak = real();
    f.headFrames = frames();
    f.tailFrames = frames();
    f.hasRecord = integer() != 0;
    for (std::string* value : {&f.advertiser, &f.title, &f.cmLength, &f.commonCode, &f.expiry}) {
        *value = text();
    }
    return f;
}

// ---- SQLite ---------------------------------------------------------------------------

/// The key's columns, in the order of `BindKey`'s parameters.
constexpr const char* kKeyColumns = "device, inode, size, modified, changed, measure, rules";

/// Binds the key: identity, measurement version and rules hash, as
/// parameters 1..7 of `statement`.
void BindKey(sqlite3_stmt* statement, const FileIdentity& identity, std::uint64_t rulesHash)
{
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(identity.device));
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(identity.inode));
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(identity.size));
    sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(identity.modifiedNs));
    sqlite3_bind_int64(statement, 5, static_cast<sqlite3_int64>(identity.changedNs));
    sqlite3_bind_int64(statement, 6, kMeasurementVersion);
    sqlite3_bind_int64(statement, 7, static_cast<sqlite3_int64>(rulesHash));
}

/// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// SQLITE_OK when the statement was prepared, else why not.
    int Code() const { return code_; }
    sqlite3_stmt* Get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_ERROR;
};

bool IsLock(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

/// Whether `code` tells of a damaged database, or a file that is none: the
/// only failures that make it anew. (A full disk, a read-only folder or an
/// I/O error say nothing about the database.)
bool IsDamage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity IdentityOfStatus(const struct stat& info)
{
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

/// Makes the folders of `folder` that are missing, each 0700.
void MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        ::mkdir(made.c_str(), 0700);  // an existing folder stays as it is
    }
}

void AppendNumber(std::string& text, const std::optional<double>& value)
{
    char number[40] = "-";
    if (value) {
        std::snprintf(number, sizeof number, "%.17g", *value);
    }
    text += number;
    text += ' ';
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return IdentityOfStatus(info);
}

std::optional<FileIdentity> IdentityOf(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return IdentityOfStatus(info);
}

std::uint64_t RulesHash(const RuleSet& rules)
{
    std::string text = "rules 1\n";
    for (std::size_t i = 0; i < kRuleCount; ++i) {
        const Rule& rule = rules.rules[i];
        text += std::string(RuleName(static_cast<RuleId>(i))) + ' ' + std::string(LevelName(rule.level)) + ' ';
        AppendNumber(text, rule.min);
        AppendNumber(text, rule.max);
        text += '\n';
    }
    text += "nearDays " + std::to_string(rules.nearDays) + "\nsilenceThreshold ";
    AppendNumber(text, rules.silenceThreshold);
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

std::string DefaultCachePath()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/keld/check.sqlite";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/keld/check.sqlite";
    }
    return {};
}

CheckCache::CheckCache(std::string path, WarningSink warn, Pause pause)
    : path_(std::move(path)), warn_(std::move(warn)), pause_(std::move(pause))
{
    if (!warn_) {
        warn_ = [](std::string_view line) {
            std::cerr << line << '\n' << std::flush;
        };
    }
    if (!pause_) {
        pause_ = [](int milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        };
    }
    const std::lock_guard lock(mutex_);
    if (path_.empty()) {
        return;
    }
    // The facts in a folder that others may write to (or that is theirs, or
    // a link) could be anyone's: such a folder is not used at all.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    MakeFolders(folder);
    const std::string problem = MakeFolderPrivate(folder.string());
    if (!problem.empty()) {
        Warn("is in a folder that is not private (" + folder.string() + ": " + problem + "): checking without it");
        return;
    }
    const int code = Connect();
    if (code == SQLITE_OK || IsLock(code)) {
        return;  // a locked database is prepared once the lock allows
    }
    if (IsDamage(code)) {
        Rebuild();
    } else {
        Warn("cannot be used now: checking without it");
        Close();
    }
}

CheckCache::~CheckCache()
{
    Close();
}

int CheckCache::Connect()
{
    // Made (or found) without following a link, readable and writable by its
    // owner only; SQLite gives its WAL and index files the database's mode.
    const UniqueFd file(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat status {};
    if (file && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 07777) != 0600) {
        ::fchmod(file.Get(), 0600);
    }
    const int code = sqlite3_open_v2(path_.c_str(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (code != SQLITE_OK) {
        Close();
        return code;
    }
    // No busy handler: a lock is waited for by `Attempt`, outside the mutex.
    return Prepare();
}

void CheckCache::Rebuild()
{
    Close();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path_ + suffix, ignored);
    }
    Warn("was damaged: made anew");
    const int code = Connect();
    if (code != SQLITE_OK && !IsLock(code)) {
        Close();
    }
}

int CheckCache::Prepare()
{
    // WAL lets the viewer read while keld writes; a file that is no database
    // fails here already.
    int code = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return code;
    }
    int version = -1;
    {
        Statement read(db_, "PRAGMA user_version");
        code = read.Code() == SQLITE_OK ? sqlite3_step(read.Get()) : read.Code();
        if (code != SQLITE_ROW) {
            return code;
        }
        version = sqlite3_column_int(read.Get(), 0);
    }
    if (version != kSchemaVersion) {
        const std::string make = std::string("BEGIN IMMEDIATE; DROP TABLE IF EXISTS facts; CREATE TABLE facts(")
                                 + "device INTEGER, inode INTEGER, size INTEGER, modified INTEGER, changed INTEGER, "
                                   "measure INTEGER, rules INTEGER, "
                                 + kFactColumns + ", PRIMARY KEY(" + kKeyColumns
                                 + ")) WITHOUT ROWID; PRAGMA user_version = " + std::to_string(kSchemaVersion)
                                 + "; COMMIT;";
        code = sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            // The code is the failure's own: the rollback's would hide a lock
            // behind an error, and a locked database is never damaged.
            if (sqlite3_get_autocommit(db_) == 0) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            return code;
        }
    }
    prepared_ = true;
    return SQLITE_OK;
}

void CheckCache::Close()
{
    sqlite3_finalize(find_);
    find_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    prepared_ = false;
}

void CheckCache::Warn(std::string_view what)
{
    if (!warned_.exchange(true)) {
        warn_("warning: check cache " + path_ + " " + std::string(what));
    }
}

void CheckCache::Failed(int code)
{
    if (IsDamage(code)) {
        Rebuild();
    } else {
        Warn("cannot be used now: checking without it");
        Close();
    }
}

void CheckCache::Attempt(const std::function<int()>& step)
{
    for (int waited = 0;;) {
        {
            const std::lock_guard lock(mutex_);
            if (db_ == nullptr) {
                return;
            }
            int code = prepared_ ? SQLITE_OK : Prepare();
            if (code == SQLITE_OK) {
                code = step();
            }
            if (!IsLock(code)) {
                if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
                    Failed(code);
                }
                return;
            }
        }
        // Another program holds the database: the other threads go on
        // meanwhile. A lock that lasts a whole wait is passed by from then
        // on, so that it costs one wait per run, not one per file.
        if (passedBy_.load() || waited >= kBusyMilliseconds) {
            if (!passedBy_.exchange(true)) {
                Warn("is locked: checking without it");
            }
            return;
        }
        pause_(kBusyPauseMilliseconds);
        waited += kBusyPauseMilliseconds;
    }
}

std::optional<Facts> CheckCache::Find(const FileIdentity& identity, std::uint64_t rulesHash)
{
    std::optional<Facts> facts;
    Attempt([&] {
        if (find_ == nullptr) {
            // Kept prepared: a batch of look-ups costs one preparation.
            const int code = sqlite3_prepare_v2(db_,
                                                "SELECT * FROM facts WHERE device = ?1 AND inode = ?2 AND size = ?3 "
                                                "AND modified = ?4 AND changed = ?5 AND measure = ?6 AND rules = ?7",
                                                -1, &find_, nullptr);
            if (code != SQLITE_OK) {
                return code;
            }
        }
        BindKey(find_, identity, rulesHash);
        const int code = sqlite3_step(find_);
        if (code == SQLITE_ROW && sqlite3_column_count(find_) == kFirstFact + kFactCount) {
            facts = FactsOfRow(find_);
        }
        sqlite3_reset(find_);
        return code;
    });
    return facts;
}

void CheckCache::Store(const FileIdentity& identity, std::uint64_t rulesHash, const Facts& facts)
{
    if (facts.unreadable) {
        return;  // cheap to find again, and may change without the file changing
    }
    Attempt([&] {
        int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            return code;
        }
        {
            // An older measurement of the same file goes: only the newest is kept.
            Statement forget(db_, "DELETE FROM facts WHERE device = ?1 AND inode = ?2 AND rules = ?7");
            code = forget.Code();
            if (code == SQLITE_OK) {
                BindKey(forget.Get(), identity, rulesHash);
                code = sqlite3_step(forget.Get());
            }
        }
        if (code == SQLITE_DONE) {
            std::string insert = "INSERT INTO facts VALUES (?";
            for (int i = 1; i < kFirstFact + kFactCount; ++i) {
                insert += ", ?";
            }
            Statement keep(db_, (insert + ")").c_str());
            code = keep.Code();
            if (code == SQLITE_OK) {
                BindKey(keep.Get(), identity, rulesHash);
                BindFacts(keep.Get(), facts);
                code = sqlite3_step(keep.Get());
            }
        }
        if (code == SQLITE_DONE) {
            code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        }
        if (code != SQLITE_OK && sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);  // the failure's code is kept
        }
        return code;
    });
}

std::optional<Facts> FindCachedFacts(CheckCache& cache, const std::string& path, std::uint64_t rulesHash)
{
    const UniqueFd fd = OpenRegularFile(path);
    const std::optional<FileIdentity> identity = IdentityOf(fd.Get());
    return identity ? cache.Find(*identity, rulesHash) : std::nullopt;
}

DeliveryReport CheckDeliveryFileCached(CheckCache* cache, const std::string& path, const RuleSet& rules,
                                       CheckDate today, bool leftOutOfList, unsigned threads, bool* hit,
                                       const std::stop_token& stop, const SourceFilter& filter)
{
    if (hit != nullptr) {
        *hit = false;
    }
    // Opened once, as this process may open it now: the facts served or kept
    // are those of the file this opening reads.
    std::string error;
    const UniqueFd fd = OpenRegularFile(path, &error);
    const KeldFile::SourceOpener open = DescriptorOpener(fd.Get(), error, filter);
    const std::optional<FileIdentity> before = cache != nullptr ? IdentityOf(fd.Get()) : std::nullopt;
    if (!before) {
        return CheckDeliverySource(path, open, rules, today, leftOutOfList, threads, stop);
    }
    const std::uint64_t rulesHash = RulesHash(rules);
    if (std::optional<Facts> facts = cache->Find(*before, rulesHash)) {
        if (hit != nullptr) {
            *hit = true;
        }
        DeliveryReport report;
        report.path = path;
        report.fileName = std::filesystem::path(path).filename().string();
        report.facts = std::move(*facts);
        report.facts.leftOutOfList = leftOutOfList;
        report.judgement = Judge(report.facts, rules, today);
        return report;
    }
    DeliveryReport report = CheckDeliverySource(path, open, rules, today, leftOutOfList, threads, stop);
    if (report.complete && IdentityOf(fd.Get()) == before) {
        cache->Store(*before, rulesHash, report.facts);
    }
    return report;
}

}  // namespace keld::check
