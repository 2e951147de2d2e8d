#include "check/CheckCache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace keld::check {

namespace {

/// The layout of the table and of the facts' text; a database of another
/// version is emptied.
constexpr int kSchemaVersion = 2;
constexpr int kBusyMilliseconds = 2000;

// ---- Facts as columns ----------------------------------------------------------------
// The facts follow the key's five columns, one column each, so that a look-up
// reads them without parsing; a missing figure is NULL.

constexpr const char* kFactColumns =
    "format_tag INTEGER, channels INTEGER, rate INTEGER, bytes_per_second INTEGER, block_align INTEGER, "
    "bits INTEGER, extension INTEGER, data_frames INTEGER, incomplete INTEGER, mark_start INTEGER, "
    "mark_standby INTEGER, mark_end INTEGER, mark_stop INTEGER, span_from INTEGER, span_to INTEGER, "
    "span_marks INTEGER, integrated REAL, range REAL, true_peak REAL, sample_peak REAL, head INTEGER, "
    "tail INTEGER, has_record INTEGER, advertiser TEXT, title TEXT, cm_length TEXT, common_code TEXT, expiry TEXT";
constexpr int kFactCount = 28;
constexpr int kFirstFact = 5;  ///< the first fact's column (0-based; its parameter is one more)

/// Binds the facts of `f` as parameters 6..33 of `statement`.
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

/// Binds the key, identity and rules hash, as parameters 1..5 of `statement`.
void BindKey(sqlite3_stmt* statement, const FileIdentity& identity, std::uint64_t rulesHash)
{
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(identity.device));
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(identity.inode));
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(identity.size));
    sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(identity.modifiedNs));
    sqlite3_bind_int64(statement, 5, static_cast<sqlite3_int64>(rulesHash));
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
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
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

CheckCache::CheckCache(std::string path, WarningSink warn) : path_(std::move(path)), warn_(std::move(warn))
{
    if (!warn_) {
        warn_ = [](std::string_view line) {
            std::cerr << line << '\n' << std::flush;
        };
    }
    const std::lock_guard lock(mutex_);
    if (path_.empty()) {
        return;
    }
    MakeFolders(std::filesystem::path(path_).parent_path());
    if (!Open()) {
        Warn("cannot be opened: checking without it");
    }
}

CheckCache::~CheckCache()
{
    Close();
}

bool CheckCache::Open()
{
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    if (Prepare()) {
        return true;
    }
    const int code = sqlite3_errcode(db_);
    if (IsLock(code)) {
        Warn("is locked: checking without it");
        return true;  // each statement waits for the lock again
    }
    return Rebuild();
}

bool CheckCache::Rebuild()
{
    Close();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path_ + suffix, ignored);
    }
    Warn("was damaged: made anew");
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    if (!Prepare()) {
        Close();
        return false;
    }
    return true;
}

bool CheckCache::Prepare()
{
    // WAL lets the viewer read while keld writes; a file that is no database
    // fails here already.
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    int version = -1;
    {
        Statement read(db_, "PRAGMA user_version");
        if (read.Code() != SQLITE_OK || sqlite3_step(read.Get()) != SQLITE_ROW) {
            return false;
        }
        version = sqlite3_column_int(read.Get(), 0);
    }
    if (version == kSchemaVersion) {
        return true;
    }
    const std::string make =
        std::string(
            "BEGIN IMMEDIATE; DROP TABLE IF EXISTS facts; "
            "CREATE TABLE facts(device INTEGER, inode INTEGER, size INTEGER, modified INTEGER, rules INTEGER, ")
        + kFactColumns + ", PRIMARY KEY(device, inode, size, modified, rules)) WITHOUT ROWID; PRAGMA user_version = "
        + std::to_string(kSchemaVersion) + "; COMMIT;";
    if (sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

void CheckCache::Close()
{
    sqlite3_finalize(find_);
    find_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void CheckCache::Warn(std::string_view what)
{
    if (!warned_) {
        warned_ = true;
        warn_("warning: check cache " + path_ + " " + std::string(what));
    }
}

void CheckCache::Failed(int code)
{
    const int primary = code & 0xFF;
    if (IsLock(code)) {
        Warn("is locked: checking without it");
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        Rebuild();
    } else {
        Warn("cannot be used: checking without it");
        Close();
    }
}

std::optional<Facts> CheckCache::Find(const FileIdentity& identity, std::uint64_t rulesHash)
{
    const std::lock_guard lock(mutex_);
    if (db_ == nullptr) {
        return std::nullopt;
    }
    int code = SQLITE_OK;
    if (find_ == nullptr) {
        // Kept prepared: a batch of look-ups costs one preparation.
        code = sqlite3_prepare_v2(db_,
                                  "SELECT * FROM facts WHERE device = ?1 AND inode = ?2 AND size = ?3 AND "
                                  "modified = ?4 AND rules = ?5",
                                  -1, &find_, nullptr);
    }
    std::optional<Facts> facts;
    if (code == SQLITE_OK) {
        BindKey(find_, identity, rulesHash);
        code = sqlite3_step(find_);
        if (code == SQLITE_ROW && sqlite3_column_count(find_) == kFirstFact + kFactCount) {
            facts = FactsOfRow(find_);
        }
        sqlite3_reset(find_);
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        Failed(code);
    }
    return facts;
}

void CheckCache::Store(const FileIdentity& identity, std::uint64_t rulesHash, const Facts& facts)
{
    if (facts.unreadable) {
        return;  // cheap to find again, and may change without the file changing
    }
    const std::lock_guard lock(mutex_);
    if (db_ == nullptr) {
        return;
    }
    int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        {
            // An older measurement of the same file goes: only the newest is kept.
            Statement forget(db_, "DELETE FROM facts WHERE device = ?1 AND inode = ?2 AND rules = ?5");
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
        if (code != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    if (code != SQLITE_OK) {
        Failed(code);
    }
}

DeliveryReport CheckDeliveryFileCached(CheckCache* cache, const std::string& path, const RuleSet& rules,
                                       CheckDate today, bool leftOutOfList, unsigned threads, bool* hit,
                                       const std::stop_token& stop)
{
    if (hit != nullptr) {
        *hit = false;
    }
    const std::optional<FileIdentity> before = cache != nullptr ? IdentityOf(path) : std::nullopt;
    if (!before) {
        return CheckDeliveryFile(path, rules, today, leftOutOfList, threads, stop);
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
    DeliveryReport report = CheckDeliveryFile(path, rules, today, leftOutOfList, threads, stop);
    if (!stop.stop_requested() && IdentityOf(path) == before) {
        cache->Store(*before, rulesHash, report.facts);
    }
    return report;
}

}  // namespace keld::check
