// The check cache: a file is measured once while its identity and the rule
// set stay the same, a change of either measures it again, the judgement
// follows the day, and a damaged or locked database never gives a wrong
// result.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Signals.h"
#include "TestSupport.h"
#include "check/CheckCache.h"

namespace keld::check {
namespace {

using test::Joined;
using test::PassingSpan;
using test::Silence;
using test::Sine;
using test::WriteCommercial;

// The fixed day that every check judges on unless a test passes its own. The expiry test puts its
// limit six days after it and then asks about a day past that limit.
constexpr CheckDate kToday{2026, 12, 14};

/// The span of a commercial as long as `PassingSpan()` but 6 dB louder.
test::Pcm LouderSpan()
{
    // Silence on both sides of a 1 kHz tone at -18, 2.6 s long. The tests that measure it again
    // expect about -18.2 integrated, not the passing file's -24, so a stale row would show at
    // once.
    return Joined({Silence(9600), Sine(1000.0, -18.0, 2.6), Silence(9600)});
}

/// A cache in a test folder with its warnings collected.
struct CacheRig {
    test::TempDir dir;
    // The cache creates the cache/keld folder itself on first use. The first test checks that
    // folder's mode afterwards.
    std::string databasePath = dir.File("cache/keld/check.sqlite");
    // Every line the cache reported, in order. Tests compare the whole vector, so a warning given
    // twice fails them.
    std::vector<std::string> warnings;

    // Each call makes a new cache object on the same file, standing in for a restart or a second
    // program. The callback captures `this`, so the rig must outlive every cache it opens; each
    // test declares the rig first for that reason.
    std::unique_ptr<CheckCache> Open()
    {
        return std::make_unique<CheckCache>(databasePath,
                                            [this](std::string_view line) { warnings.emplace_back(line); });
    }
};

struct Checked {
    DeliveryReport report;
    bool hit = false;
};

// Wraps CheckDeliveryFileCached with the defaults every test shares: default rules, kToday, the
// same false and 1, and an empty stop token. Only the rules, the day and the source filter vary.
Checked Check(CheckCache& cache, const std::string& path, const RuleSet& rules = {}, CheckDate today = kToday,
              const SourceFilter& filter = {})
{
    Checked checked;
    // The call reports through the pointer whether the report came from the database.
    checked.report = CheckDeliveryFileCached(&cache, path, rules, today, false, 1, &checked.hit, {}, filter);
    return checked;
}

/// Writes `span` over the commercial at `path` in place (same inode, same
/// size) and puts its modification time back: only its content and its
/// status-change time differ.
void RewriteKeepingModificationTime(const std::string& path, test::Pcm span)
{
    // Read before writing, because the write moves the modification time. Setting it back
    // afterwards leaves the content and the status-change time as the only differences, since the
    // kernel updates the status-change time on every write and on every time change.
    const auto modified = std::filesystem::last_write_time(path);
    WriteCommercial(path, std::move(span));
    std::filesystem::last_write_time(path, modified);
}

/// A source whose reads fail from byte `failFrom` on, as a disk that gives
/// an I/O error there: a read that reaches it stops short.
class FailingSource final : public ByteSource {
public:
    // Takes ownership of the wrapped source and forwards every read that stays below failFrom.
    FailingSource(std::unique_ptr<ByteSource> source, std::uint64_t failFrom)
        : source_(std::move(source)), failFrom_(failFrom)
    {
    }
    // Still reports the whole size, so the reader expects bytes it cannot get; that is what makes
    // the audio look cut short.
    std::uint64_t Size() const override { return source_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        // A read starting at or past the failure point gets nothing.
        if (offset >= failFrom_) {
            return 0;
        }
        // A read that straddles the failure point is clamped. With failFrom 300000, offset 299000
        // and count 4096, it reads only 1000 bytes.
        return source_->ReadAt(offset, destination,
                               static_cast<std::size_t>(std::min<std::uint64_t>(count, failFrom_ - offset)));
    }

private:
    std::unique_ptr<ByteSource> source_;
    std::uint64_t failFrom_;
};

// Wraps whatever source the check opens. With offset 0 every read returns 0, which the first test
// uses to prove that a hit reads nothing from the file.
SourceFilter FailingFrom(std::uint64_t offset)
{
    return [offset](std::unique_ptr<ByteSource> source) -> std::unique_ptr<ByteSource> {
        return std::make_unique<FailingSource>(std::move(source), offset);
    };
}

/// Runs `sql` on the database at `path` through a connection of its own.
void Sql(const std::string& path, const std::string& sql)
{
    // A connection of its own sees only what the cache has committed. ASSERT returns from this
    // void helper early if the open fails.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // An error message, when there is one, is allocated by SQLite and must be freed with
    // sqlite3_free; freeing null does nothing.
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

/// The number of rows the database at `path` keeps.
int RowCount(const std::string& path)
{
    // Stays -1 when the file cannot be opened, and also when there is no facts table, because the
    // callback then never runs.
    sqlite3* db = nullptr;
    int rows = -1;
    // Opening read-only never creates the file, so counting leaves a missing database missing.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT count(*) FROM facts",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            &rows, nullptr);
    }
    // Closing null is a no-op, so this is right on the failed-open path too.
    sqlite3_close(db);
    return rows;
}

// The second check reads through FailingFrom(0). A read of the file would give an incomplete
// report, so equal facts prove they came from the database. A second cache object then hits as
// well, which shows the facts live in the file, not in the object.
TEST(CheckCache, shouldGiveBackTheMeasuredFactsWhileTheFileKeepsItsIdentity)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    ASSERT_FALSE(first.hit);
    EXPECT_EQ(first.report.judgement.verdict, Verdict::Pass);

    // Served without reading the file: every read would fail.
    const Checked second = Check(*cache, path, {}, kToday, FailingFrom(0));
    EXPECT_TRUE(second.hit);
    EXPECT_EQ(second.report.path, path);
    EXPECT_EQ(second.report.fileName, "a.wav");
    EXPECT_EQ(second.report.facts.loudness.integrated, first.report.facts.loudness.integrated);
    EXPECT_EQ(second.report.facts.loudness.truePeak, first.report.facts.loudness.truePeak);
    EXPECT_EQ(second.report.facts.headFrames, first.report.facts.headFrames);
    EXPECT_EQ(second.report.facts.spanTo, first.report.facts.spanTo);
    EXPECT_EQ(second.report.facts.expiry, first.report.facts.expiry);
    EXPECT_EQ(second.report.judgement.findings, first.report.judgement.findings);

    // Another cache object on the same database (another program) finds it too.
    EXPECT_TRUE(Check(*rig.Open(), path).hit);
    EXPECT_TRUE(rig.warnings.empty());
    // Masking with perms::all keeps only the rwx bits, so set-id or sticky bits cannot disturb the
    // comparison: the folder must be 0700 and the database 0600.
    EXPECT_EQ(std::filesystem::status(rig.dir.File("cache/keld")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(rig.databasePath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CheckCache, shouldNeverKeepWhatAReadErrorCutShort)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    // The file must be over twice the failure point, so the cut lands well inside the audio rather
    // than at its end.
    ASSERT_GT(std::filesystem::file_size(path), 600'000U);
    const auto cache = rig.Open();
    // An I/O error past 300 KB: the audio looks cut short.
    const Checked failed = Check(*cache, path, {}, kToday, FailingFrom(300'000));
    EXPECT_FALSE(failed.hit);
    EXPECT_FALSE(failed.report.complete);
    EXPECT_TRUE(failed.report.facts.audioIncomplete);
    EXPECT_EQ(failed.report.judgement.verdict, Verdict::Fail);

    // Once the error is gone the file is measured again, and that is kept.
    const Checked measured = Check(*cache, path);
    // A miss here proves the incomplete result was not kept. Had it been kept, this check would
    // hit and return the failing report.
    EXPECT_FALSE(measured.hit) << "the failed read was kept";
    EXPECT_TRUE(measured.report.complete);
    EXPECT_EQ(measured.report.judgement.verdict, Verdict::Pass);
    // The complete measurement, in turn, is kept.
    EXPECT_TRUE(Check(*cache, path).hit);
}

TEST(CheckCache, shouldServeOnlyFactsMeasuredByThisVersionOfTheMeasurement)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    auto cache = rig.Open();
    ASSERT_FALSE(Check(*cache, path).hit);
    // Closes the first connection before the test edits rows through its own.
    cache.reset();

    // A kept figure is served as it is kept...
    Sql(rig.databasePath, "UPDATE facts SET integrated = -40.0");
    const Checked forged = Check(*rig.Open(), path);
    ASSERT_TRUE(forged.hit);
    // The forged figure coming back proves kept rows are served as they are, without being
    // measured again.
    EXPECT_EQ(forged.report.facts.loudness.integrated, -40.0);

    // ...but not when another version of the measurement kept it.
    Sql(rig.databasePath, "UPDATE facts SET measure = measure + 1");
    const Checked measured = Check(*rig.Open(), path);
    // Moving every row's measure column away from the current one makes them all foreign. The file
    // is measured again, to about -24.
    EXPECT_FALSE(measured.hit);
    // The optional is asserted before it is dereferenced.
    ASSERT_TRUE(measured.report.facts.loudness.integrated);
    EXPECT_NEAR(*measured.report.facts.loudness.integrated, -24.0, 0.3);
    EXPECT_TRUE(rig.warnings.empty());
}

TEST(CheckCache, shouldNotKeepAMeasurementCutShortByAStop)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const auto cache = rig.Open();
    std::stop_source stop;
    // Stopping before the call cuts the measurement short at once.
    stop.request_stop();
    // Starts true, so the test sees the call clear it.
    bool hit = true;
    const DeliveryReport cut = CheckDeliveryFileCached(cache.get(), path, {}, kToday, false, 1, &hit, stop.get_token());
    EXPECT_FALSE(hit);
    EXPECT_TRUE(cut.facts.audioIncomplete);  // of no use, and not kept

    const Checked measured = Check(*cache, path);
    // A miss proves the cut measurement was not kept.
    EXPECT_FALSE(measured.hit);
    EXPECT_EQ(measured.report.judgement.verdict, Verdict::Pass);
    EXPECT_TRUE(Check(*cache, path).hit);
}

TEST(CheckCache, shouldMeasureAgainWhenTheFileChanges)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        double loudness;  ///< the integrated loudness measured after the change
    };
    // Each case changes the file in a different way and expects it measured again to about -18.2.
    const std::vector<Case> cases = {
        {"content and size",
         [](const std::string& path) {
             // A longer tone, so the size changes along with the content.
             WriteCommercial(path, Joined({Silence(9600), Sine(1000.0, -18.0, 3.0), Silence(9600)}));
         },
         -18.2},
        {"the content behind a modification time put back (its status-change time tells)",
         [](const std::string& path) {
             const std::optional<FileIdentity> before = IdentityOf(path);
             RewriteKeepingModificationTime(path, LouderSpan());
             const std::optional<FileIdentity> after = IdentityOf(path);
             ASSERT_TRUE(before && after);
             // Device, inode, size and modification time all match. The cache can only tell the
             // files apart by the status-change time.
             EXPECT_EQ(std::tie(after->device, after->inode, after->size, after->modifiedNs),
                       std::tie(before->device, before->inode, before->size, before->modifiedNs));
         },
         -18.2},
        {"only the modification time",
         [](const std::string& path) {
             RewriteKeepingModificationTime(path, LouderSpan());
             // A single nanosecond on the modification time must count as a change.
             std::filesystem::last_write_time(path,
                                              std::filesystem::last_write_time(path) + std::chrono::nanoseconds(1));
         },
         -18.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so one case's rows cannot serve another's.
        CacheRig rig;
        const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
        const auto cache = rig.Open();
        ASSERT_FALSE(Check(*cache, path).hit);
        c.change(path);
        const Checked again = Check(*cache, path);
        EXPECT_FALSE(again.hit);
        ASSERT_TRUE(again.report.facts.loudness.integrated);
        EXPECT_NEAR(*again.report.facts.loudness.integrated, c.loudness, 0.3);
        EXPECT_TRUE(Check(*cache, path).hit) << "the new measurement is kept";
    }
}

TEST(CheckCache, shouldKeyTheFactsByTheWholeRuleSet)
{
    const RuleSet defaults;
    std::vector<std::pair<const char*, RuleSet>> changed;
    const auto with = [&](const char* name, const std::function<void(RuleSet&)>& change) {
        RuleSet rules;
        change(rules);
        changed.emplace_back(name, rules);
    };
    with("silence threshold", [](RuleSet& r) { r.silenceThreshold = -50.0; });
    with("loudness max", [](RuleSet& r) { r[RuleId::Loudness].max = -22.0; });
    with("loudness min removed", [](RuleSet& r) { r[RuleId::Loudness].min.reset(); });
    with("true peak level", [](RuleSet& r) { r[RuleId::TruePeak].level = Level::Off; });
    with("near days", [](RuleSet& r) { r.nearDays = 8; });
    const RuleSet copy = defaults;
    // A copy hashes the same.
    EXPECT_EQ(RulesHash(copy), RulesHash(defaults));
    for (const auto& [name, rules] : changed) {
        // Each single change, including a removed minimum or a changed level alone, must give
        // another hash.
        EXPECT_NE(RulesHash(rules), RulesHash(defaults)) << name;
    }

    // A changed silence threshold measures the silence again, with the new threshold.
    CacheRig rig;
    const std::string path =
        WriteCommercial(rig.dir.File("a.wav"),
                        Joined({Silence(9600), Sine(1000.0, -55.0, 0.5), Sine(1000.0, -24.0, 2.6), Silence(9600)}));
    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    // front() is the silence-threshold case, because it was added first. With -50, the 0.5 s tone
    // at -55 lies under the threshold and joins the leading silence, so headFrames grows over the
    // default-rules count, which treated it as sound.
    const Checked second = Check(*cache, path, changed.front().second);
    EXPECT_FALSE(second.hit);
    EXPECT_GT(second.report.facts.headFrames, first.report.facts.headFrames);
    // A default-rules check still hits after the changed one: the new row did not replace the old
    // one.
    EXPECT_TRUE(Check(*cache, path).hit) << "each rule set keeps its own facts";
}

TEST(CheckCache, shouldJudgeTheKeptFactsOnTheDayAsked)
{
    CacheRig rig;
    // A limit on 2026/12/20 is six days after kToday.
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan(), {{"Limitation", "2026/12/20"}});
    const auto cache = rig.Open();
    EXPECT_EQ(Check(*cache, path).report.judgement.expiry, ExpiryState::Near);
    const Checked later = Check(*cache, path, {}, {2026, 12, 21});
    // The hit shows the day is not part of the key.
    EXPECT_TRUE(later.hit);
    // The kept facts are judged anew on each call, so a day past the limit gives Expired and Fail.
    EXPECT_EQ(later.report.judgement.expiry, ExpiryState::Expired);
    EXPECT_EQ(later.report.judgement.verdict, Verdict::Fail);
}

TEST(CheckCache, shouldRebuildADamagedDatabaseWithOneWarning)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    // The reference result, measured with no cache involved.
    const DeliveryReport uncached = CheckDeliveryFile(path, {}, kToday);
    // The folder must exist before anything can be written there. Its mode comes from the umask,
    // and the folder test shows a folder readable by everyone is made private rather than refused.
    std::filesystem::create_directories(std::filesystem::path(rig.databasePath).parent_path());
    // 4096 copies of one byte value: a file at the database's place that is not a database.
    test::WriteFileBytes(rig.databasePath, test::Bytes(4096, 0xA5));

    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    const Checked second = Check(*cache, path);
    EXPECT_FALSE(first.hit);
    EXPECT_TRUE(second.hit) << "the rebuilt database keeps what is measured";
    EXPECT_EQ(second.report.facts.loudness.integrated, uncached.facts.loudness.integrated);
    EXPECT_EQ(second.report.judgement.findings, uncached.judgement.findings);
    // Exactly one warning for the rebuild, and nothing more for the checks after it.
    ASSERT_EQ(rig.warnings.size(), 1U);
    EXPECT_EQ(rig.warnings.front(), "warning: check cache " + rig.databasePath + " was damaged: made anew");
}

TEST(CheckCache, shouldCheckWithoutTheDatabaseWhileAnotherProgramHoldsItLocked)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const DeliveryReport uncached = CheckDeliveryFile(path, {}, kToday);
    const auto cache = rig.Open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(rig.databasePath.c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps every other connection from both reading and writing.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const Checked locked = Check(*cache, path);
    EXPECT_FALSE(locked.hit);
    EXPECT_EQ(locked.report.facts.loudness.integrated, uncached.facts.loudness.integrated);
    EXPECT_EQ(rig.warnings,
              std::vector<std::string>{"warning: check cache " + rig.databasePath + " is locked: checking without it"});

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Nothing was kept while the database was locked, so the first check after the rollback misses
    // and keeps.
    EXPECT_FALSE(Check(*cache, path).hit) << "nothing was kept while it was locked";
    EXPECT_TRUE(Check(*cache, path).hit) << "the database serves again once the lock is gone";
    // The one warning given while the database was locked is not repeated.
    EXPECT_EQ(rig.warnings.size(), 1U);
}

/// Pauses that the test counts and can hold: the first one waits until the
/// test lets it go.
struct HeldPauses {
    // Guards every field below; the pausing thread and the test share them.
    std::mutex mutex;
    std::condition_variable changed;
    // The number of pause calls and the sum of the durations asked for.
    int pauses = 0;
    int milliseconds = 0;
    // Set when a pause begins; it never goes back to false.
    bool inPause = false;
    // Once set it stays set, so every later pause returns at once.
    bool released = false;

    // The cache calls this with a duration in place of waiting. Each call counts itself, wakes the
    // test, and then blocks until Release.
    CheckCache::Pause Pause()
    {
        return [this](int duration) {
            std::unique_lock lock(mutex);
            ++pauses;
            milliseconds += duration;
            inPause = true;
            // Notifying before the wait lets WaitUntilPaused wake. The wait releases the mutex, so
            // Release can take it.
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        };
    }
    // Returns once any pause has begun. The predicate covers a notify sent before the test started
    // waiting.
    void WaitUntilPaused()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return inPause; });
    }
    // The lock-setup test calls this before making the cache, so none of its pauses ever block.
    void Release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

/// A second connection to the database at `path` that holds its write lock
/// until it goes, as another program writing would.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        // IMMEDIATE takes the write lock at once, not at the first write. Other connections may
        // still read. EXPECT is used because a constructor cannot use ASSERT.
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock()
    {
        // Rolls back, so the holder writes nothing. Destroying the lock is the moment the other
        // program lets go.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    // Not copyable, so the one connection is closed once.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    // Lets a test read through the connection that holds the lock.
    sqlite3* Db() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

TEST(CheckCache, shouldWaitOnceForALockHeldByAnotherProgramWithoutHoldingTheCache)
{
    CacheRig rig;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(WriteCommercial(rig.dir.File("spot" + std::to_string(i) + ".wav"), PassingSpan()));
    }
    HeldPauses held;
    auto cache = std::make_unique<CheckCache>(
        rig.databasePath, [&](std::string_view line) { rig.warnings.emplace_back(line); }, held.Pause());
    // Taken after the cache object is made, so the cache meets the lock only when it comes to keep
    // a result.
    auto lock = std::make_unique<WriteLock>(rig.databasePath);

    // The first file's result meets the lock and waits for it...
    std::thread first([&] { EXPECT_EQ(Check(*cache, paths[0]).report.judgement.verdict, Verdict::Pass); });
    // From here on, the first thread sits inside a pause.
    held.WaitUntilPaused();
    // ...without holding the cache: a look-up of another thread goes through meanwhile.
    auto lookup = std::async(std::launch::async, [&] { return cache->Find(*IdentityOf(paths[1]), RulesHash({})); });
    // The look-up must finish within 60 s while that pause still holds. Release and join come
    // before the ASSERT: an ASSERT failure returns from the test, and a thread still joinable at
    // that point would end the program.
    const bool through = lookup.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.Release();
    first.join();
    ASSERT_TRUE(through) << "a look-up waited for the thread that waits for the lock";
    // Nothing has been kept for the second file.
    EXPECT_FALSE(lookup.get());

    // The lock lasted the whole wait: from then on it is passed by, for every file.
    EXPECT_EQ(held.milliseconds, CheckCache::kBusyMilliseconds);
    // The pause summed to exactly kBusyMilliseconds, and the cache now passes the database by.
    EXPECT_TRUE(cache->PassedBy());
    const int pauses = held.pauses;
    for (const std::string& path : paths) {
        const Checked checked = Check(*cache, path);
        EXPECT_FALSE(checked.hit);
        EXPECT_EQ(checked.report.judgement.verdict, Verdict::Pass);
    }
    // Checking all twelve files added no pause.
    EXPECT_EQ(held.pauses, pauses) << "a file waited again";
    // All that waiting gave a single warning.
    EXPECT_EQ(rig.warnings,
              std::vector<std::string>{"warning: check cache " + rig.databasePath + " is locked: checking without it"});

    // Once the lock is gone the cache keeps and serves again, still without waiting.
    lock.reset();
    // After the lock goes, the first check misses and keeps its result, and the next one hits. The
    // pause count stays the same, so keeping again needed no wait.
    EXPECT_FALSE(Check(*cache, paths[0]).hit);
    EXPECT_TRUE(Check(*cache, paths[0]).hit);
    EXPECT_EQ(held.pauses, pauses);
}

TEST(CheckCache, shouldNeverRebuildADatabaseThatAnotherProgramHoldsLockedWhileItIsSetUp)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const DeliveryReport uncached = CheckDeliveryFile(path, {}, kToday);
    // A database of an older layout: it is made anew only under its lock.
    std::filesystem::create_directories(rig.dir.File("cache/keld"));
    // A private folder, so only the lock stands in the way.
    std::filesystem::permissions(rig.dir.File("cache/keld"), std::filesystem::perms::owner_all);
    // WAL mode, a facts table with the one column x and one row, and a user_version the cache
    // treats as an older layout.
    Sql(rig.databasePath,
        "PRAGMA journal_mode=WAL; CREATE TABLE facts(x); INSERT INTO facts VALUES (7); PRAGMA user_version = 2;");
    auto lock = std::make_unique<WriteLock>(rig.databasePath);

    HeldPauses pauses;
    // Released in advance, so no pause blocks this single-threaded test.
    pauses.Release();
    const auto cache = std::make_unique<CheckCache>(
        rig.databasePath, [&](std::string_view line) { rig.warnings.emplace_back(line); }, pauses.Pause());
    const Checked locked = Check(*cache, path);
    EXPECT_FALSE(locked.hit);
    EXPECT_EQ(locked.report.facts.loudness.integrated, uncached.facts.loudness.integrated);
    EXPECT_EQ(rig.warnings,
              std::vector<std::string>{"warning: check cache " + rig.databasePath + " is locked: checking without it"});
    // The other program's database is where it was, whole.
    int kept = 0;
    sqlite3_exec(
        lock->Db(), "SELECT x FROM facts",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &kept, nullptr);
    // The holder still reads its row through its own connection, so the table was not replaced
    // under the lock.
    EXPECT_EQ(kept, 7);
    // RowCount's own connection still finds exactly that one row.
    EXPECT_EQ(RowCount(rig.databasePath), 1);

    lock.reset();
    // With the lock gone, the database is made for this layout: the first check misses and keeps,
    // and the second hits.
    EXPECT_FALSE(Check(*cache, path).hit);
    EXPECT_TRUE(Check(*cache, path).hit) << "made for this version once the lock is gone";
}

TEST(CheckCache, shouldUseNoFolderThatAnotherUserMayHavePutFactsIn)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> change;
        // A non-empty problem is the text the cache must put in its warning.
        std::string problem;  ///< empty: the folder is used
    };
    std::vector<Case> cases = {
        {"writable by everyone", [](const std::string& folder) { ::chmod(folder.c_str(), 0777); },
         "mode 0777, not 0700"},
        {"writable by its group", [](const std::string& folder) { ::chmod(folder.c_str(), 0770); },
         "mode 0770, not 0700"},
        {"a link to a private folder",
         [](const std::string& folder) {
             std::filesystem::rename(folder, folder + "-real");
             std::filesystem::create_directory_symlink(folder + "-real", folder);
         },
         "a symbolic link"},
        {"readable by everyone (made private)", [](const std::string& folder) { ::chmod(folder.c_str(), 0755); }, ""},
    };
    // Only root can hand a folder to another uid, so the case is added only when running as root.
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [](const std::string& folder) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
                         "owned by uid 65534"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig rig;
        const std::string folder = rig.dir.File("cache/keld");
        const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
        ASSERT_FALSE(Check(*rig.Open(), path).hit);
        // A row forged for the file: the loud file passes by it.
        Sql(rig.databasePath, "UPDATE facts SET integrated = -40.0");
        // Applied after a forged -40 row was kept. A hit now would serve that row, so a refused
        // folder must miss and measure about -24.
        c.change(folder);
        // symlink_status reads the link's own mode in the link case rather than following it.
        const auto mode = std::filesystem::symlink_status(folder).permissions();

        const Checked checked = Check(*rig.Open(), path);
        if (c.problem.empty()) {
            // A folder readable by everyone is still used: its forged row is served and the folder
            // is tightened to 0700.
            EXPECT_TRUE(checked.hit);
            EXPECT_TRUE(rig.warnings.empty());
            EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
            continue;
        }
        EXPECT_FALSE(checked.hit);
        EXPECT_NEAR(*checked.report.facts.loudness.integrated, -24.0, 0.3);
        EXPECT_EQ(rig.warnings, std::vector<std::string>{"warning: check cache " + rig.databasePath
                                                         + " is in a folder that is not private (" + folder + ": "
                                                         + c.problem + "): checking without it"});
        // A refused folder is left as it was.
        EXPECT_EQ(std::filesystem::symlink_status(folder).permissions(), mode) << "the folder was changed";
    }
}

TEST(CheckCache, shouldNotFollowALinkAtTheDatabasesPlace)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    // Another program's database with a table of the same name.
    const std::string other = rig.dir.File("other.sqlite");
    // A database of another kind that has a table of the same name, holding two rows.
    Sql(other, "CREATE TABLE facts(x); INSERT INTO facts VALUES (1), (2);");
    std::filesystem::create_directories(rig.dir.File("cache/keld"));
    std::filesystem::permissions(rig.dir.File("cache/keld"), std::filesystem::perms::owner_all);
    // The database's place is a link to that other file, inside a private folder.
    std::filesystem::create_symlink(other, rig.databasePath);

    const auto cache = rig.Open();
    EXPECT_FALSE(Check(*cache, path).hit);
    // Both checks miss, yet there is only one warning, so the cache reports a place it cannot use
    // once, not on every check.
    EXPECT_FALSE(Check(*cache, path).hit);
    EXPECT_EQ(rig.warnings, std::vector<std::string>{"warning: check cache " + rig.databasePath
                                                     + " cannot be used now: checking without it"});
    // The linked file keeps its two rows and the link is still there, so the cache neither wrote
    // through it nor put a file in its place.
    EXPECT_EQ(RowCount(other), 2);
    EXPECT_TRUE(std::filesystem::is_symlink(rig.databasePath));
}

}  // namespace
}  // namespace keld::check
