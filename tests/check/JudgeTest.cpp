// Each rule at its limits, on facts made by hand: a commercial that passes
// every rule, changed in one thing at a time.
#include <gtest/gtest.h>

#include <functional>

#include "check/Judge.h"

namespace keld::check {
namespace {

// Tests Judge on hand-built Facts, with no file read. PassingFacts builds a commercial that breaks
// no default rule. Each Case names one change, the single rule expected to fire (or none), its
// level and, optionally, its exact message. Expect applies the change to a fresh copy and judges
// it on kToday against the rule set passed in, the defaults if none is given. It checks that the
// verdict follows the finding's level. Cases sit on each limit and one step past it, so they fix
// which bounds are inclusive.
constexpr CheckDate kToday{2026, 12, 14};

/// 15 s between the marks, 0.2 s of silence at each end, -24 LKFS.
Facts PassingFacts()
{
    Facts facts;
    facts.format = {1, 2, 48000, 192000, 4, 16, 0};
    // 16 s of frames at 48 kHz; stop sits exactly at the data's end.
    facts.dataFrames = 48000 * 16;
    facts.start = 0;
    facts.standby = 24000;
    // end - standby is 720000 frames, 15 s, matching cmLength "15".
    facts.end = 24000 + 48000 * 15;
    facts.stop = 48000 * 16;
    // The span comes from the marks, so the length rule compares spanTo - spanFrom with the
    // contracted seconds.
    facts.spanFrom = facts.standby;
    facts.spanTo = facts.end;
    facts.spanFromMarks = true;
    facts.loudness = {-24.0, 3.0, -3.0, -3.5};
    // 9600 frames is 0.2 s at 48 kHz, inside the default silence limits of 0.1 to 0.5 s.
    facts.headFrames = 9600;
    facts.tailFrames = 9600;
    facts.hasRecord = true;
    facts.advertiser = "広告主";
    facts.title = "タイトル";
    facts.cmLength = "15";
    facts.commonCode = "ABCD";
    facts.expiry = "2027/03/31";
    return facts;
}

struct Case {
    const char* what;
    std::function<void(Facts&)> change;
    std::optional<RuleId> rule;  ///< the one finding expected; none: no finding
    // Fail by default, so most failing cases need not name the level.
    Level level = Level::Fail;
    const char* message = nullptr;  ///< when given, the finding's message
};

void Expect(const Case& c, const RuleSet& rules = {})
{
    SCOPED_TRACE(c.what);
    Facts facts = PassingFacts();
    c.change(facts);
    const Judgement judgement = Judge(facts, rules, kToday);
    // With no rule expected, any finding fails the case and the verdict must be Pass.
    if (!c.rule) {
        EXPECT_TRUE(judgement.findings.empty()) << judgement.findings.front().message;
        EXPECT_EQ(judgement.verdict, Verdict::Pass);
        return;
    }
    // Asserting exactly one finding guarantees front() exists and that the change broke only the
    // named rule.
    ASSERT_EQ(judgement.findings.size(), 1U);
    const Finding& finding = judgement.findings.front();
    EXPECT_EQ(finding.rule, *c.rule);
    EXPECT_EQ(finding.level, c.level);
    if (c.message != nullptr) {
        EXPECT_EQ(finding.message, c.message);
    }
    // A single Warn finding gives a Warn verdict, a Fail finding a Fail verdict.
    EXPECT_EQ(judgement.verdict, c.level == Level::Fail ? Verdict::Fail : Verdict::Warn);
}

// Each builder captures its value and returns a change that sets one fact, so a case reads as a
// single edit.
std::function<void(Facts&)> Loudness(double lkfs)
{
    return [lkfs](Facts& f) {
        f.loudness.integrated = lkfs;
    };
}
std::function<void(Facts&)> Head(std::uint64_t frames)
{
    return [frames](Facts& f) {
        f.headFrames = frames;
    };
}
std::function<void(Facts&)> Tail(std::uint64_t frames)
{
    return [frames](Facts& f) {
        f.tailFrames = frames;
    };
}
std::function<void(Facts&)> Expiry(std::string date)
{
    return [date](Facts& f) {
        f.expiry = date;
    };
}

TEST(Judge, shouldJudgeLoudnessSilenceAndPeakAtTheirLimits)
{
    // Loudness bounds of -25.0 and -23.0 are inclusive; -25.01 and -22.99 fail. Silence frames are
    // divided by 48000: 4320 is 0.09 s, 4800 is 0.1 s, 24000 is 0.5 s and 24480 is 0.51 s. 4799
    // frames is 0.099979 s, shown as 0.09998, so one frame short of the bound fails. A true peak
    // of exactly -1.0 passes and -0.99 warns. A missing true peak gives no finding, but a missing
    // integrated loudness fails.
    const Case cases[] = {
        {"as delivered", [](Facts&) {}, {}},
        {"-25.01 LKFS", Loudness(-25.01), RuleId::Loudness, Level::Fail, "平均ラウドネスが基準外です（-25.01 LKFS）"},
        {"-25.0 LKFS", Loudness(-25.0), {}},
        {"-23.0 LKFS", Loudness(-23.0), {}},
        {"-22.99 LKFS", Loudness(-22.99), RuleId::Loudness, Level::Fail, "平均ラウドネスが基準外です（-22.99 LKFS）"},
        {"-20.3 LKFS", Loudness(-20.3), RuleId::Loudness, Level::Fail, "平均ラウドネスが基準外です（-20.3 LKFS）"},
        {"no loudness", [](Facts& f) { f.loudness.integrated.reset(); }, RuleId::Loudness},
        {"head 0.09 s", Head(4320), RuleId::SilenceHead, Level::Fail, "先頭の無音が基準外です（0.09 秒）"},
        {"head 0.1 s", Head(4800), {}},
        {"head 0.5 s", Head(24000), {}},
        {"head 0.51 s", Head(24480), RuleId::SilenceHead, Level::Fail, "先頭の無音が基準外です（0.51 秒）"},
        {"head one frame short of 0.1 s", Head(4799), RuleId::SilenceHead, Level::Fail,
         "先頭の無音が基準外です（0.09998 秒）"},
        {"tail 0.09 s", Tail(4320), RuleId::SilenceTail, Level::Fail, "末尾の無音が基準外です（0.09 秒）"},
        {"tail 0.1 s", Tail(4800), {}},
        {"tail 0.5 s", Tail(24000), {}},
        {"tail 0.51 s", Tail(24480), RuleId::SilenceTail},
        {"true peak -1.0 dBTP", [](Facts& f) { f.loudness.truePeak = -1.0; }, {}},
        {"true peak -0.99 dBTP", [](Facts& f) { f.loudness.truePeak = -0.99; }, RuleId::TruePeak, Level::Warn,
         "トゥルーピークが基準外です（-0.99 dBTP）"},
        {"no true peak", [](Facts& f) { f.loudness.truePeak.reset(); }, {}},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
}

TEST(Judge, shouldJudgeTheExpiryDateAgainstToday)
{
    // With the default nearDays of 7 and today 2026/12/14, expiry today or up to 7 days ahead
    // warns, 8 days ahead passes and yesterday fails. An impossible date and free text warn as
    // unreadable; an empty expiry gives no finding.
    const Case cases[] = {
        {"yesterday", Expiry("2026/12/13"), RuleId::Expiry, Level::Fail, "CM有効期限が切れています（2026/12/13）"},
        {"today", Expiry("2026/12/14"), RuleId::Expiry, Level::Warn, "CM有効期限が近づいています（2026/12/14）"},
        {"in 7 days", Expiry("2026/12/21"), RuleId::Expiry, Level::Warn},
        {"in 8 days", Expiry("2026/12/22"), {}},
        {"a day that does not exist", Expiry("2026/02/29"), RuleId::Expiry, Level::Warn,
         "CM有効期限が読めません（2026/02/29）"},
        {"not a date", Expiry("来年3月"), RuleId::Expiry, Level::Warn},
        {"none given", Expiry(""), {}},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
    struct Day {
        std::string expiry;
        CheckDate today;
        ExpiryState state;
    };
    // Only the expiry state is checked here, at the 7-day edge across a year end. 2027/1/4 is 8
    // days after 2026/12/27 (Valid) and 7 days after 2026/12/28 (Near), and has passed on
    // 2027/1/5.
    const Day days[] = {{"2027/1/4", {2026, 12, 27}, ExpiryState::Valid},
                        {"2027/1/4", {2026, 12, 28}, ExpiryState::Near},
                        {"2027/1/4", {2027, 1, 5}, ExpiryState::Expired},
                        {"", kToday, ExpiryState::None},
                        {"x", kToday, ExpiryState::Unreadable}};
    for (const Day& day : days) {
        Facts facts = PassingFacts();
        facts.expiry = day.expiry;
        EXPECT_EQ(Judge(facts, {}, day.today).expiry, day.state) << day.expiry;
    }
}

TEST(Judge, shouldJudgeFormatLengthMarksAndRecord)
{
    // Frame where the contracted 15 s ends, counted from the standby mark at 24000.
    const std::uint32_t end = 24000 + 48000 * 15;
    // The length tolerance falls between 239 frames (about 4.98 ms) and 240 frames (5 ms), either
    // side of the contract. Standby and end are required while start and stop may be absent.
    // Standby equal to end, start after standby and stop before end each break the order. Stop may
    // equal dataFrames but not pass it.
    const Case cases[] = {
        {"mono", [](Facts& f) { f.format = {1, 1, 48000, 96000, 2, 16, 0}; }, RuleId::Format, Level::Fail,
         "モノラルのファイルです（2chが必要です）"},
        {"44.1 kHz",
         [](Facts& f) {
             f.format = {1, 2, 44100, 176400, 4, 16, 0};
             // The span is reset to 15 s of 44100-frame seconds so that only the Format rule
             // fires, not Length as well.
             f.spanTo = f.spanFrom + 44100 * 15;
         },
         RuleId::Format, Level::Fail, "形式が基準外です（44.1 kHz、16ビット、2ch）"},
        {"24 bits", [](Facts& f) { f.format = {1, 2, 48000, 288000, 6, 24, 0}; }, RuleId::Format},
        {"float", [](Facts& f) { f.format.FormatTag = 3; }, RuleId::Format, Level::Fail,
         "形式が基準外です（リニアPCM以外（形式 3））"},
        {"audio cut short", [](Facts& f) { f.audioIncomplete = true; }, RuleId::Format},
        {"left out of the list", [](Facts& f) { f.leftOutOfList = true; }, RuleId::Format, Level::Fail,
         "一覧に載らないファイルです"},
        {"4 ms longer than contracted", [end](Facts& f) { f.spanTo = end + 239; }, {}},
        {"5 ms longer than contracted", [end](Facts& f) { f.spanTo = end + 240; }, RuleId::Length},
        {"5 ms shorter than contracted", [end](Facts& f) { f.spanTo = end - 240; }, RuleId::Length},
        {"contracted 15.5", [](Facts& f) { f.cmLength = "15.5"; }, RuleId::Length, Level::Fail,
         "CM秒数と長さが合いません（15.000 秒、CM秒数 15.5 秒）"},
        // Read as the converter's length alarm reads it.
        {"contracted ' +15 '", [](Facts& f) { f.cmLength = " +15 "; }, {}},
        {"contracted ' +16 '", [](Facts& f) { f.cmLength = " +16 "; }, RuleId::Length},
        {"contracted '15s'", [](Facts& f) { f.cmLength = "15s"; }, {}},
        {"no standby mark", [](Facts& f) { f.standby = kNoOffset; }, RuleId::Marks, Level::Fail,
         "マークがありません（BC$STANDBY）"},
        {"no marks", [](Facts& f) { f.standby = f.end = kNoOffset; }, RuleId::Marks, Level::Fail,
         "マークがありません（BC$STANDBY、BC$END）"},
        {"no start and stop", [](Facts& f) { f.start = f.stop = kNoOffset; }, {}},
        {"standby at end", [](Facts& f) { f.standby = f.end; }, RuleId::Marks, Level::Fail,
         "マークの順序が正しくありません"},
        {"start after standby", [](Facts& f) { f.start = f.standby + 1; }, RuleId::Marks},
        {"stop before end", [](Facts& f) { f.stop = f.end - 1; }, RuleId::Marks},
        {"stop at the data's end", [](Facts& f) { f.stop = static_cast<std::uint32_t>(f.dataFrames); }, {}},
        {"stop past the data", [](Facts& f) { f.stop = static_cast<std::uint32_t>(f.dataFrames + 1); }, RuleId::Marks,
         Level::Fail, "マークが音声データの外にあります（BC$STOP）"},
        {"no record", [](Facts& f) { f.hasRecord = false; }, RuleId::Record, Level::Warn, "CM情報がありません"},
        {"empty title and code", [](Facts& f) { f.title = f.commonCode = ""; }, RuleId::Record, Level::Warn,
         "CM情報の項目が空です（商品名・タイトル、共通コード）"},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
}

TEST(Judge, shouldFailFmtFieldsThatDisagreeWithTheChannelsBitsAndRate)
{
    // 48 kHz, 16 bits, stereo: BlockAlign 4, nAvgBytesPerSec 192000.
    const auto fields = [](std::uint16_t blockAlign, std::uint32_t bytesPerSecond) {
        // Overwrites only the two derived fmt fields, leaving channels, rate and bits at 2, 48000
        // and 16.
        return [=](Facts& f) {
            f.format.BlockAlign = blockAlign;
            f.format.AvgBytesPerSec = bytesPerSecond;
        };
    };
    // BlockAlign must be 2 channels × 2 bytes = 4 and nAvgBytesPerSec 48000 × 4 = 192000. Any
    // other value fails, up to the largest 32-bit value, and the message gives the correct figure.
    // A mono file whose own fields agree gets only the mono finding, not a mismatch.
    const Case cases[] = {
        {"as the format says", fields(4, 192000), {}},
        {"nAvgBytesPerSec 0", fields(4, 0), RuleId::Format, Level::Fail,
         "nAvgBytesPerSec が形式と合いません（0、正しくは 192000）"},
        {"nAvgBytesPerSec 1", fields(4, 1), RuleId::Format},
        {"nAvgBytesPerSec of mono", fields(4, 96000), RuleId::Format},
        {"nAvgBytesPerSec of 8 channels", fields(4, 384000), RuleId::Format},
        {"nAvgBytesPerSec at its largest", fields(4, 4294967295U), RuleId::Format, Level::Fail,
         "nAvgBytesPerSec が形式と合いません（4294967295、正しくは 192000）"},
        {"BlockAlign 1", fields(1, 192000), RuleId::Format, Level::Fail,
         "BlockAlign が形式と合いません（1、正しくは 4）"},
        {"BlockAlign 2", fields(2, 192000), RuleId::Format},
        {"mono with its own fields", [](Facts& f) { f.format = {1, 1, 48000, 96000, 2, 16, 0}; }, RuleId::Format,
         Level::Fail, "モノラルのファイルです（2chが必要です）"},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
    // Both fields wrong: each is named.
    Facts facts = PassingFacts();
    // Both findings carry the Format rule, so one rule can give two findings, BlockAlign first.
    fields(2, 96000)(facts);
    const Judgement judgement = Judge(facts, {}, kToday);
    ASSERT_EQ(judgement.findings.size(), 2U);
    EXPECT_EQ(judgement.findings[0].message, "BlockAlign が形式と合いません（2、正しくは 4）");
    EXPECT_EQ(judgement.findings[1].message, "nAvgBytesPerSec が形式と合いません（96000、正しくは 192000）");
}

TEST(Judge, shouldFollowTheLevelsAndLimitsOfTheRuleSet)
{
    // Starts from the defaults and changes one limit or level per rule; each Expect below
    // exercises one change.
    RuleSet rules;
    rules[RuleId::Loudness].level = Level::Off;
    rules[RuleId::SilenceTail].max = 1.0;
    rules[RuleId::Expiry].level = Level::Warn;
    rules[RuleId::Format].level = Level::Off;
    // With nearDays 0 only an expiry on or before today is reported; tomorrow is neither near nor
    // expired.
    rules.nearDays = 0;
    Expect({"loud, rule off", Loudness(-10.0), {}}, rules);
    // 38400 frames is 0.8 s, over the default 0.5 but within the raised max; 48480 frames is 1.01
    // s.
    Expect({"tail 0.8 s under a max of 1.0", Tail(38400), {}}, rules);
    Expect({"tail 1.01 s", Tail(48480), RuleId::SilenceTail, Level::Fail, "末尾の無音が基準外です（1.01 秒）"}, rules);
    // An expired date under a Warn level gives a Warn finding, not Fail.
    Expect({"expired at warn", Expiry("2026/12/13"), RuleId::Expiry, Level::Warn}, rules);
    Expect({"tomorrow with 0 near days", Expiry("2026/12/15"), {}}, rules);
    Expect({"mono with format off", [](Facts& f) { f.format.Channels = 1; }, {}}, rules);
    // A file that cannot be read fails whatever the format rule's level.
    Expect({"unreadable with format off", [](Facts& f) { f.unreadable = "No such file or directory"; }, RuleId::Format,
            Level::Fail, "ファイルを読み込めません（No such file or directory）"},
           rules);
}

TEST(Judge, shouldGiveTheVerdictOfTheWorstFindingWithFindingsInRuleOrder)
{
    // A true peak of 0.5 and no record give two Warn findings, so the verdict is Warn.
    Facts facts = PassingFacts();
    facts.loudness.truePeak = 0.5;
    facts.hasRecord = false;
    Judgement judgement = Judge(facts, {}, kToday);
    EXPECT_EQ(judgement.verdict, Verdict::Warn);
    ASSERT_EQ(judgement.findings.size(), 2U);
    // Zero head frames adds a Fail finding, and one Fail sets the verdict whatever the warnings.
    facts.headFrames = 0;
    judgement = Judge(facts, {}, kToday);
    EXPECT_EQ(judgement.verdict, Verdict::Fail);
    ASSERT_EQ(judgement.findings.size(), 3U);
    // Findings come out in rule order, not the order the facts were changed: SilenceHead, then
    // Record, then TruePeak.
    EXPECT_EQ(judgement.findings[0].rule, RuleId::SilenceHead);
    EXPECT_EQ(judgement.findings[1].rule, RuleId::Record);
    EXPECT_EQ(judgement.findings[2].rule, RuleId::TruePeak);
}

}  // namespace
}  // namespace keld::check
