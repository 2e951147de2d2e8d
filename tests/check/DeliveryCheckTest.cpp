// The check of whole files: what is read from the file, where the measured
// span lies, and files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "Signals.h"
#include "TestSupport.h"
#include "check/DeliveryCheck.h"

namespace keld::check {
namespace {

using test::Joined;
using test::PassingSpan;
using test::Silence;
using test::Sine;
using test::WriteCommercial;

// Runs CheckDeliveryFile on WAVE files written by the test helpers and checks both the facts it
// gathers and the judgement built from them. Each test writes a file into a temporary directory
// and checks it against the default rules on the fixed date kToday. It then reads report.facts for
// what was measured and report.judgement for the findings. Rules flattens the findings to their
// rule ids so a whole ordered list can be compared at once.
constexpr CheckDate kToday{2026, 12, 14};

std::vector<RuleId> Rules(const DeliveryReport& report)
{
    std::vector<RuleId> rules;
    for (const Finding& finding : report.judgement.findings) {
        rules.push_back(finding.rule);
    }
    return rules;
}

TEST(DeliveryCheck, shouldPassACommercialThatKeepsEveryRule)
{
    test::TempDir dir;
    const std::string path = WriteCommercial(dir.File("good.wav"), PassingSpan());
    // The empty braces give the default RuleSet, so the expectations follow the default limits.
    const DeliveryReport report = CheckDeliveryFile(path, {}, kToday);
    EXPECT_EQ(report.fileName, "good.wav");
    // Streaming the first finding's message names it when the verdict is not Pass.
    EXPECT_EQ(report.judgement.verdict, Verdict::Pass) << report.judgement.findings.front().message;
    const Facts& facts = report.facts;
    EXPECT_TRUE(facts.spanFromMarks);
    // With the marks bounding the span, it covers 144000 frames (3 s at 48 kHz) after frame 24000.
    EXPECT_EQ(facts.spanFrom, 24000U);
    EXPECT_EQ(facts.spanTo, 24000U + 48000 * 3);
    EXPECT_EQ(facts.headFrames, 9600U + 1);  // the sine's first sample is 0
    EXPECT_EQ(facts.tailFrames, 9600U);
    ASSERT_TRUE(facts.loudness.integrated);
    EXPECT_NEAR(*facts.loudness.integrated, -24.0, 0.5);
    EXPECT_EQ(facts.cmLength, "3");
    EXPECT_EQ(report.judgement.expiry, ExpiryState::Valid);
}

TEST(DeliveryCheck, shouldFindEachRuleTheCommercialBreaks)
{
    test::TempDir dir;
    // A 3 s sine at -18 dBFS with no leading silence and 4800 frames (0.1 s) of trailing silence;
    // the record's expiry is the day before kToday and its common code is empty.
    const std::string path = WriteCommercial(dir.File("bad.wav"), Joined({Sine(1000.0, -18.0, 3.0), Silence(4800)}),
                                             {{"Limitation", "2026/12/13"}, {"CommonCode", ""}});
    const DeliveryReport report = CheckDeliveryFile(path, {}, kToday);
    EXPECT_EQ(report.judgement.verdict, Verdict::Fail);
    // The sine is too loud, the head has no silence, the record warns on the empty field and the
    // expiry has passed; the 0.1 s tail sits exactly on the default minimum, so no SilenceTail
    // finding appears.
    EXPECT_EQ(Rules(report), (std::vector{RuleId::Loudness, RuleId::SilenceHead, RuleId::Record, RuleId::Expiry}));
    EXPECT_EQ(report.judgement.expiry, ExpiryState::Expired);
}

TEST(DeliveryCheck, shouldMeasureTheWholeDataWhenTheMarksCannotBoundTheSpan)
{
    test::TempDir dir;
    const test::Pcm pcm = Joined({Silence(4800), Sine(1000.0, -24.0, 3.0), Silence(4800)});
    const std::string path = test::KeldFileBuilder()
                                 .Fmt()
                                 .BextChunk("")
                                 .CmcdChunk({{"CMLength", "3.2"}})
                                 .Marks(0, 48000, 24000, 48000)  // end before standby
                                 .DataBytes(test::PcmBytes(pcm))
                                 .WriteTo(dir.File("order.wav"));
    const DeliveryReport report = CheckDeliveryFile(path, {}, kToday);
    EXPECT_FALSE(report.facts.spanFromMarks);
    EXPECT_EQ(report.facts.spanFrom, 0U);
    // With the marks out of order the span falls back to the whole data: 4800 + 144000 + 4800 =
    // 153600 frames, 3.2 s.
    EXPECT_EQ(report.facts.spanTo, 48000U * 16 / 5);
    // Head silence is then counted from the start of the data.
    EXPECT_EQ(report.facts.headFrames, 4800U + 1);
    EXPECT_EQ(Rules(report), (std::vector{RuleId::Marks, RuleId::Record}));  // length matches the data: 3.2 s
}

TEST(DeliveryCheck, shouldReportAFileItCannotReadAsAFailure)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("text.wav"), test::ToBytes("not a wave file at all"));
    // A missing file and a text file that is not WAVE take the same path: the report is marked
    // unreadable and carries a single Format finding.
    for (const std::string& path : {dir.File("missing.wav"), dir.File("text.wav")}) {
        const DeliveryReport report = CheckDeliveryFile(path, {}, kToday);
        ASSERT_TRUE(report.facts.unreadable) << path;
        EXPECT_EQ(report.judgement.verdict, Verdict::Fail);
        ASSERT_EQ(Rules(report), std::vector{RuleId::Format});
        // Only the message prefix is checked, since the reason inside the brackets varies with how
        // the read failed.
        EXPECT_NE(report.judgement.findings.front().message.find("ファイルを読み込めません（"), std::string::npos);
    }
}

TEST(DeliveryCheck, shouldReportAudioThatEndsBeforeItsChunkDoes)
{
    test::TempDir dir;
    const std::string path = WriteCommercial(dir.File("cut.wav"), PassingSpan());
    // Cutting 192000 bytes removes one second of 16-bit stereo at 48 kHz, so the data chunk's
    // declared size now runs past the end of the file.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 48000 * 4);
    const DeliveryReport report = CheckDeliveryFile(path, {}, kToday);
    ASSERT_FALSE(report.facts.unreadable);
    // The file still parses; the shortfall is kept as a fact and judged as a Format failure.
    EXPECT_TRUE(report.facts.audioIncomplete);
    EXPECT_EQ(report.judgement.verdict, Verdict::Fail);
    EXPECT_EQ(report.judgement.findings.front().rule, RuleId::Format);
}

}  // namespace
}  // namespace keld::check
