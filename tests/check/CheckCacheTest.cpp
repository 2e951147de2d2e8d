// The check cache: a file is measured once while its identity and the rule
// set stay the same, a change of either measures it again, the judgement
// follows the day, and a damaged or locked database never gives a wrong
// result.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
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

constexpr CheckDate kToday{2026, 12, 14};

/// The span of a commercial as long as `PassingSpan()` but 6 dB louder.
test::Pcm LouderSpan()
{
    return Joined({Silence(9600), Sine(1000.0, -18.0, 2.6), Silence(9600)});
}

/// A cache in a test folder with its warnings collected.
struct CacheRig {
    test::TempDir dir;
    std::string databasePath = dir.File("cache/keld/check.sqlite");
    std::vector<std::string> warnings;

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

Checked Check(CheckCache& cache, const std::string& path, const RuleSet& rules = {}, CheckDate today = kToday)
{
    Checked checked;
    checked.report = CheckDeliveryFileCached(&cache, path, rules, today, false, 1, &checked.hit);
    return checked;
}

/// Writes `span` over the commercial at `path` in place (same inode) and puts
/// its modification time back, so that only its content changed.
void RewriteKeepingIdentity(const std::string& path, test::Pcm span)
{
    const auto modified = std::filesystem::last_write_time(path);
    WriteCommercial(path, std::move(span));
    std::filesystem::last_write_time(path, modified);
}

TEST(CheckCache, shouldGiveBackTheMeasuredFactsWhileTheFileKeepsItsIdentity)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    ASSERT_FALSE(first.hit);
    EXPECT_EQ(first.report.judgement.verdict, Verdict::Pass);

    // The content changes behind an unchanged identity: the facts come from the cache, not from a new measurement.
    const auto identity = IdentityOf(path);
    RewriteKeepingIdentity(path, LouderSpan());
    ASSERT_EQ(IdentityOf(path), identity);
    const Checked second = Check(*cache, path);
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
    EXPECT_EQ(std::filesystem::status(rig.dir.File("cache/keld")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(CheckCache, shouldNotKeepAMeasurementCutShortByAStop)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const auto cache = rig.Open();
    std::stop_source stop;
    stop.request_stop();
    bool hit = true;
    const DeliveryReport cut = CheckDeliveryFileCached(cache.get(), path, {}, kToday, false, 1, &hit, stop.get_token());
    EXPECT_FALSE(hit);
    EXPECT_TRUE(cut.facts.audioIncomplete);  // of no use, and not kept

    const Checked measured = Check(*cache, path);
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
    const std::vector<Case> cases = {
        {"content and size",
         [](const std::string& path) {
             WriteCommercial(path, Joined({Silence(9600), Sine(1000.0, -18.0, 3.0), Silence(9600)}));
         },
         -18.2},
        {"only the modification time",
         [](const std::string& path) {
             RewriteKeepingIdentity(path, LouderSpan());
             std::filesystem::last_write_time(path,
                                              std::filesystem::last_write_time(path) + std::chrono::nanoseconds(1));
         },
         -18.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    EXPECT_EQ(RulesHash(copy), RulesHash(defaults));
    for (const auto& [name, rules] : changed) {
        EXPECT_NE(RulesHash(rules), RulesHash(defaults)) << name;
    }

    // A changed silence threshold measures the silence again, with the new threshold.
    CacheRig rig;
    const std::string path =
        WriteCommercial(rig.dir.File("a.wav"),
                        Joined({Silence(9600), Sine(1000.0, -55.0, 0.5), Sine(1000.0, -24.0, 2.6), Silence(9600)}));
    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    const Checked second = Check(*cache, path, changed.front().second);
    EXPECT_FALSE(second.hit);
    EXPECT_GT(second.report.facts.headFrames, first.report.facts.headFrames);
    EXPECT_TRUE(Check(*cache, path).hit) << "each rule set keeps its own facts";
}

TEST(CheckCache, shouldJudgeTheKeptFactsOnTheDayAsked)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan(), {{"Limitation", "2026/12/20"}});
    const auto cache = rig.Open();
    EXPECT_EQ(Check(*cache, path).report.judgement.expiry, ExpiryState::Near);
    const Checked later = Check(*cache, path, {}, {2026, 12, 21});
    EXPECT_TRUE(later.hit);
    EXPECT_EQ(later.report.judgement.expiry, ExpiryState::Expired);
    EXPECT_EQ(later.report.judgement.verdict, Verdict::Fail);
}

TEST(CheckCache, shouldRebuildADamagedDatabaseWithOneWarning)
{
    CacheRig rig;
    const std::string path = WriteCommercial(rig.dir.File("a.wav"), PassingSpan());
    const DeliveryReport uncached = CheckDeliveryFile(path, {}, kToday);
    std::filesystem::create_directories(std::filesystem::path(rig.databasePath).parent_path());
    test::WriteFileBytes(rig.databasePath, test::Bytes(4096, 0xA5));

    const auto cache = rig.Open();
    const Checked first = Check(*cache, path);
    const Checked second = Check(*cache, path);
    EXPECT_FALSE(first.hit);
    EXPECT_TRUE(second.hit) << "the rebuilt database keeps what is measured";
    EXPECT_EQ(second.report.facts.loudness.integrated, uncached.facts.loudness.integrated);
    EXPECT_EQ(second.report.judgement.findings, uncached.judgement.findings);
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
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const Checked locked = Check(*cache, path);
    EXPECT_FALSE(locked.hit);
    EXPECT_EQ(locked.report.facts.loudness.integrated, uncached.facts.loudness.integrated);
    EXPECT_EQ(rig.warnings,
              std::vector<std::string>{"warning: check cache " + rig.databasePath + " is locked: checking without it"});

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(Check(*cache, path).hit) << "nothing was kept while it was locked";
    EXPECT_TRUE(Check(*cache, path).hit) << "the database serves again once the lock is gone";
    EXPECT_EQ(rig.warnings.size(), 1U);
}

}  // namespace
}  // namespace keld::check
