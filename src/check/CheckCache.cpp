#include "CheckCache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace keld::check {

namespace {

using Json = nlohmann::json;

/// The layout of the table and of the facts' text; a database of another
/// version is emptied.
constexpr int kSchemaVersion = 1;
constexpr int kBusyMilliseconds = 2000;

// ---- Facts as text --------------------------------------------------------------

Json Optional(const std::optional<double>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json Optional(const std::optional<std::uint64_t>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

template <typename T>
std::optional<T> OptionalOf(const Json& value)
{
    return value.is_null() ? std::nullopt : std::optional<T>(value.get<T>());
}

std::string FactsText(const Facts& f)
{
    const WaveFormat& w = f.format;
    const Json json = {
        {"format",
         {w.FormatTag, w.Channels, w.SamplesPerSec, w.AvgBytesPerSec, w.BlockAlign, w.BitsPerSample, w.ExtensionSize}},
        {"dataFrames", f.dataFrames},
        {"audioIncomplete", f.audioIncomplete},
        {"marks", {f.start, f.standby, f.end, f.stop}},
        {"span", {f.spanFrom, f.spanTo, f.spanFromMarks}},
        {"loudness",
         {Optional(f.loudness.integrated), Optional(f.loudness.range), Optional(f.loudness.truePeak),
          Optional(f.loudness.samplePeak)}},
        {"silence", {Optional(f.headFrames), Optional(f.tailFrames)}},
        {"hasRecord", f.hasRecord},
        {"record", {f.advertiser, f.title, f.cmLength, f.commonCode, f.expiry}},
    };
    return json.dump();
}

/// The facts of `text`; nothing when it is not what `FactsText` writes.
std::optional<Facts> FactsOf(std::string_view text)
{
    try {
        const Json json = Json::parse(text);
        Facts f;
        const Json& w = json.at("format");
        f.format = {w.at(0).get<std::uint16_t>(), w.at(1).get<std::uint16_t>(), w.at(2).get<std::uint32_t>(),
                    w.at(3).get<std::uint32_t>(), w.at(4).get<std::uint16_t>(), w.at(5).get<std::uint16_t>(),
                    w.at(6).get<std::uint16_t>()};
        f.dataFrames = json.at("dataFrames").get<std::uint64_t>();
        f.audioIncomplete = json.at("audioIncomplete").get<bool>();
        const Json& marks = json.at("marks");
        f.start = marks.at(0).get<std::uint32_t>();
        f.standby = marks.at(1).get<std::uint32_t>();
        f.end = marks.at(2).get<std::uint32_t>();
        f.stop = marks.at(3).get<std::uint32_t>();
        const Json& span = json.at("span");
        f.spanFrom = span.at(0).get<std::uint64_t>();
        f.spanTo = span.at(1).get<std::uint64_t>();
        f.spanFromMarks = span.at(2).get<bool>();
        const Json& loudness = json.at("loudness");
        f.loudness = {OptionalOf<double>(loudness.at(0)), OptionalOf<double>(loudness.at(1)),
                      OptionalOf<double>(loudness.at(2)), OptionalOf<double>(loudness.at(3))};
        const Json& silence = json.at("silence");
        f.headFrames = OptionalOf<std::uint64_t>(silence.at(0));
        f.tailFrames = OptionalOf<std::uint64_t>(silence.at(1));
        f.hasRecord = json.at("hasRecord").get<bool>();
        const Json& record = json.at("record");
        f.advertiser = record.at(0).get<std::string>();
        f.title = record.at(1).get<std::string>();
        f.cmLength = record.at(2).get<std::string>();
        f.commonCode = record.at(3).get<std::string>();
        f.expiry = record.at(4).get<std::string>();
        return f;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// ---- SQLite ---------------------------------------------------------------------------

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

    /// Binds the key: identity and rules hash as parameters 1..5.
    void BindKey(const FileIdentity& identity, std::uint64_t rulesHash)
    {
        sqlite3_bind_int64(statement_, 1, static_cast<sqlite3_int64>(identity.device));
        sqlite3_bind_int64(statement_, 2, static_cast<sqlite3_int64>(identity.inode));
        sqlite3_bind_int64(statement_, 3, static_cast<sqlite3_int64>(identity.size));
        sqlite3_bind_int64(statement_, 4, static_cast<sqlite3_int64>(identity.modifiedNs));
        sqlite3_bind_int64(statement_, 5, static_cast<sqlite3_int64>(rulesHash));
    }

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
        "BEGIN IMMEDIATE; DROP TABLE IF EXISTS facts; "
        "CREATE TABLE facts(device INTEGER, inode INTEGER, size INTEGER, modified INTEGER, rules INTEGER, "
        "facts TEXT NOT NULL, PRIMARY KEY(device, inode, size, modified, rules)) WITHOUT ROWID; "
        "PRAGMA user_version = "
        + std::to_string(kSchemaVersion) + "; COMMIT;";
    if (sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

void CheckCache::Close()
{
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
    std::optional<Facts> facts;
    {
        Statement find(db_,
                       "SELECT facts FROM facts WHERE device = ?1 AND inode = ?2 AND size = ?3 AND modified = ?4 "
                       "AND rules = ?5");
        code = find.Code();
        if (code == SQLITE_OK) {
            find.BindKey(identity, rulesHash);
            code = sqlite3_step(find.Get());
            if (code == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(find.Get(), 0));
                const int bytes = sqlite3_column_bytes(find.Get(), 0);
                facts = FactsOf(std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(bytes)));
            }
        }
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
    std::string text;
    try {
        text = FactsText(facts);
    } catch (const Json::exception&) {
        return;  // a text that is not UTF-8 is not kept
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
                forget.BindKey(identity, rulesHash);
                code = sqlite3_step(forget.Get());
            }
        }
        if (code == SQLITE_DONE) {
            Statement keep(db_, "INSERT INTO facts VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            code = keep.Code();
            if (code == SQLITE_OK) {
                keep.BindKey(identity, rulesHash);
                sqlite3_bind_text(keep.Get(), 6, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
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
                                       CheckDate today, bool leftOutOfList, unsigned threads, bool* hit)
{
    if (hit != nullptr) {
        *hit = false;
    }
    const std::optional<FileIdentity> before = cache != nullptr ? IdentityOf(path) : std::nullopt;
    if (!before) {
        return CheckDeliveryFile(path, rules, today, leftOutOfList, threads);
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
    DeliveryReport report = CheckDeliveryFile(path, rules, today, leftOutOfList, threads);
    if (IdentityOf(path) == before) {
        cache->Store(*before, rulesHash, report.facts);
    }
    return report;
}

}  // namespace keld::check
