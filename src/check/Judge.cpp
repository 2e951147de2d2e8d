/*
 * Turns a file's Facts into a Judgement. Judge runs one step per rule, and each step adds findings
 * to a FindingList. The list caps each finding's level by its rule's level and drops those that
 * end up off. The verdict is then taken from the worst finding, and the findings are sorted by
 * rule. An unreadable file skips every step and fails on the format rule whatever that rule's
 * level. Measured values in messages go through Shown, so a breaking value never prints as if it
 * met its limits.
 */
#include "check/Judge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace keld::check {

namespace {

/// The standard the format rule asks for.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kBits = 16;
constexpr std::uint16_t kChannels = 2;

/// The converter's length alarm: lengths in milliseconds, truncated, that
/// differ by this much or more.
constexpr std::int64_t kLengthToleranceMs = 5;

bool Within(double value, const Rule& rule)
{
    // Both limits are inclusive and a missing one passes: with min -25 and max -23, both -25 and
    // -23 are within.
    return (!rule.min || value >= *rule.min) && (!rule.max || value <= *rule.max);
}

/// `value` with `decimals` decimals, more when the shorter text would look
/// as if it met the limits it breaks.
std::string Shown(double value, const Rule& rule, int decimals)
{
    char text[64];
    for (;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        // With a max of -23, the value -22.96 prints as "-23.0" at one decimal, which reads as
        // within, so the next pass prints "-22.96". Six decimals is the most ever tried.
        if (decimals >= 6 || !Within(std::strtod(text, nullptr), rule)) {
            return text;
        }
    }
}

class FindingList {
public:
    // Keeps a reference, so the list must not outlive the RuleSet it was given.
    FindingList(const RuleSet& rules) : rules_(rules) {}

    /// Adds a finding of `id` at its rule's level, at most `ceiling`.
    void Add(RuleId id, std::string message, Level ceiling = Level::Fail)
    {
        // Levels are ordered Off < Warn < Fail, so a Fail rule with a Warn ceiling gives Warn, and
        // an Off rule gives nothing.
        const Level level = std::min(rules_[id].level, ceiling);
        if (level != Level::Off) {
            findings_.push_back({id, level, std::move(message)});
        }
    }
    /// Adds a finding of `id` that fails whatever its rule's level.
    void AddFailure(RuleId id, std::string message) { findings_.push_back({id, Level::Fail, std::move(message)}); }

    bool Has(RuleId id) const
    {
        return std::any_of(findings_.begin(), findings_.end(), [id](const Finding& f) { return f.rule == id; });
    }

    // Moves the findings out and leaves the list empty.
    std::vector<Finding> Take() { return std::move(findings_); }

private:
    const RuleSet& rules_;
    std::vector<Finding> findings_;
};

std::string FormatText(const WaveFormat& format)
{
    char text[96];
    // Tag 1 is linear PCM. %g drops trailing zeros, so 48000 prints as 48 and 44100 as 44.1.
    if (format.FormatTag != 1) {
        std::snprintf(text, sizeof text, "リニアPCM以外（形式 %u）", static_cast<unsigned>(format.FormatTag));
    } else {
        std::snprintf(text, sizeof text, "%g kHz、%uビット、%uch", format.SamplesPerSec / 1000.0,
                      static_cast<unsigned>(format.BitsPerSample), static_cast<unsigned>(format.Channels));
    }
    return text;
}

void JudgeFormat(const Facts& facts, FindingList& list)
{
    const WaveFormat& f = facts.format;
    // A mono file at the standard rate and bits passes this test and gets only the mono finding
    // below.
    if (f.FormatTag != 1 || f.SamplesPerSec != kRate || f.BitsPerSample != kBits
        || (f.Channels != kChannels && f.Channels != 1)) {
        list.Add(RuleId::Format, "形式が基準外です（" + FormatText(f) + "）");
    }
    if (f.Channels == 1) {
        list.Add(RuleId::Format, "モノラルのファイルです（2chが必要です）");
    }
    if (f.FormatTag == 1) {
        // Linear PCM: a frame holds each channel's sample in whole bytes, and a
        // second holds `rate` frames. A field that says otherwise is named.
        const std::uint64_t blockAlign = std::uint64_t{f.Channels} * ((f.BitsPerSample + 7U) / 8U);
        const std::uint64_t bytesPerSecond = std::uint64_t{f.SamplesPerSec} * blockAlign;
        if (f.BlockAlign != blockAlign) {
            list.Add(RuleId::Format, "BlockAlign が形式と合いません（" + std::to_string(f.BlockAlign) + "、正しくは "
                                         + std::to_string(blockAlign) + "）");
        }
        if (f.AvgBytesPerSec != bytesPerSecond) {
            list.Add(RuleId::Format, "nAvgBytesPerSec が形式と合いません（" + std::to_string(f.AvgBytesPerSec)
                                         + "、正しくは " + std::to_string(bytesPerSecond) + "）");
        }
    }
    if (facts.audioIncomplete) {
        list.Add(RuleId::Format, "音声データが途中で切れています");
    }
    // The left-out note is added only when the format rule found nothing else.
    if (facts.leftOutOfList && !list.Has(RuleId::Format)) {
        list.Add(RuleId::Format, "一覧に載らないファイルです");
    }
}

void JudgeLoudness(const Facts& facts, const RuleSet& rules, FindingList& list)
{
    const LoudnessFigures& loudness = facts.loudness;
    // A missing integrated loudness is a finding; a missing true peak is not judged at all.
    if (!loudness.integrated) {
        list.Add(RuleId::Loudness, "平均ラウドネスを測定できません");
    } else if (!Within(*loudness.integrated, rules[RuleId::Loudness])) {
        list.Add(RuleId::Loudness,
                 "平均ラウドネスが基準外です（" + Shown(*loudness.integrated, rules[RuleId::Loudness], 1) + " LKFS）");
    }
    if (loudness.truePeak && !Within(*loudness.truePeak, rules[RuleId::TruePeak])) {
        list.Add(RuleId::TruePeak,
                 "トゥルーピークが基準外です（" + Shown(*loudness.truePeak, rules[RuleId::TruePeak], 1) + " dBTP）");
    }
}

void JudgeSilence(const Facts& facts, const RuleSet& rules, RuleId id, const std::optional<std::uint64_t>& frames,
                  std::string_view part, FindingList& list)
{
    const std::string name(part);
    if (!frames) {
        list.Add(id, name + "の無音を測定できません");
        return;
    }
    // Seconds gives 0 when the rate is 0, so this never divides by zero.
    const double seconds = facts.Seconds(*frames);
    if (!Within(seconds, rules[id])) {
        list.Add(id, name + "の無音が基準外です（" + Shown(seconds, rules[id], 2) + " 秒）");
    }
}

void JudgeLength(const Facts& facts, FindingList& list)
{
    const std::optional<std::int64_t> contractedMs = NominalMilliseconds(facts.cmLength);
    if (!contractedMs || facts.format.SamplesPerSec == 0) {
        return;  // the record rule tells of a missing or unreadable CM length
    }
    // Both lengths are truncated to milliseconds: 1439760 frames at 48000 Hz give 29995 ms.
    // Against a contracted 30000 ms the gap is 5, which reaches the tolerance and is reported.
    const auto spanMs = static_cast<std::int64_t>((facts.spanTo - facts.spanFrom) * 1000 / facts.format.SamplesPerSec);
    if (std::llabs(spanMs - *contractedMs) >= kLengthToleranceMs) {
        char text[128];
        std::snprintf(text, sizeof text, "CM秒数と長さが合いません（%.3f 秒、CM秒数 %s 秒）", facts.SpanSeconds(),
                      facts.cmLength.c_str());
        list.Add(RuleId::Length, text);
    }
}

void JudgeMarks(const Facts& facts, FindingList& list)
{
    // When both marks are missing, both are named; the order and range checks are skipped, since
    // there is nothing to compare.
    if (facts.standby == kNoOffset || facts.end == kNoOffset) {
        std::string missing = facts.standby == kNoOffset ? std::string(kLabelStandby) : std::string();
        if (facts.end == kNoOffset) {
            missing += (missing.empty() ? "" : "、") + std::string(kLabelEnd);
        }
        list.Add(RuleId::Marks, "マークがありません（" + missing + "）");
        return;
    }
    // Start and stop are optional. Start may equal standby and end may equal stop, but standby
    // must lie strictly before end.
    const bool inOrder = (facts.start == kNoOffset || facts.start <= facts.standby) && facts.standby < facts.end
                         && (facts.stop == kNoOffset || facts.end <= facts.stop);
    if (!inOrder) {
        list.Add(RuleId::Marks, "マークの順序が正しくありません");
    }
    std::string outside;
    for (const auto& [offset, label] : {std::pair{facts.start, kLabelStart}, std::pair{facts.standby, kLabelStandby},
                                        std::pair{facts.end, kLabelEnd}, std::pair{facts.stop, kLabelStop}}) {
        // An offset equal to dataFrames marks the end of the data and still counts as inside.
        if (offset != kNoOffset && offset > facts.dataFrames) {
            outside += (outside.empty() ? "" : "、") + std::string(label);
        }
    }
    if (!outside.empty()) {
        list.Add(RuleId::Marks, "マークが音声データの外にあります（" + outside + "）");
    }
}

void JudgeRecord(const Facts& facts, FindingList& list)
{
    if (!facts.hasRecord) {
        list.Add(RuleId::Record, "CM情報がありません");
        return;
    }
    std::string empty;
    // The expiry field is not listed here; the expiry rule judges it, and an empty one there means
    // no expiry.
    for (const auto& [text, caption] :
         {std::pair{&facts.advertiser, "広告主"}, std::pair{&facts.title, "商品名・タイトル"},
          std::pair{&facts.cmLength, "CM秒数"}, std::pair{&facts.commonCode, "共通コード"}}) {
        if (text->empty()) {
            empty += (empty.empty() ? "" : "、") + std::string(caption);
        }
    }
    if (!empty.empty()) {
        list.Add(RuleId::Record, "CM情報の項目が空です（" + empty + "）");
    }
}

ExpiryState JudgeExpiry(const Facts& facts, const RuleSet& rules, CheckDate today, FindingList& list)
{
    // No record, or an empty expiry, gives no finding.
    if (!facts.hasRecord || facts.expiry.empty()) {
        return ExpiryState::None;
    }
    const std::optional<CheckDate> date = ParseDate(facts.expiry);
    if (!date) {
        // Capped at Warn, so an unreadable date never fails the file, even when the rule is set to
        // fail.
        list.Add(RuleId::Expiry, "CM有効期限が読めません（" + facts.expiry + "）", Level::Warn);
        return ExpiryState::Unreadable;
    }
    // An expiry seven days ahead gives 7, which warns under the default nearDays of 7. The expiry
    // day itself gives 0, still near rather than expired; the day after gives -1, expired.
    const long long days = date->DayNumber() - today.DayNumber();
    if (days < 0) {
        list.Add(RuleId::Expiry, "CM有効期限が切れています（" + facts.expiry + "）");
        return ExpiryState::Expired;
    }
    if (days <= rules.nearDays) {
        list.Add(RuleId::Expiry, "CM有効期限が近づいています（" + facts.expiry + "）", Level::Warn);
        return ExpiryState::Near;
    }
    return ExpiryState::Valid;
}

}  // namespace

double Facts::Seconds(std::uint64_t frames) const
{
    return format.SamplesPerSec == 0 ? 0.0 : static_cast<double>(frames) / format.SamplesPerSec;
}

std::optional<double> Facts::ContractedSeconds() const
{
    const std::optional<std::int64_t> milliseconds = NominalMilliseconds(cmLength);
    if (!milliseconds) {
        return std::nullopt;
    }
    // 15000 milliseconds give 15.0 seconds.
    return static_cast<double>(*milliseconds) / 1000.0;
}

std::string_view ExpiryStateName(ExpiryState state)
{
    // None, and any value outside the enum, leave the switch and get "none".
    switch (state) {
    case ExpiryState::Valid:
        return "valid";
    case ExpiryState::Near:
        return "near";
    case ExpiryState::Expired:
        return "expired";
    case ExpiryState::Unreadable:
        return "unreadable";
    case ExpiryState::None:
        break;
    }
    return "none";
}

std::string_view VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Warn:
        return "warn";
    case Verdict::Fail:
        break;
    }
    return "fail";
}

Judgement Judge(const Facts& facts, const RuleSet& rules, CheckDate today)
{
    Judgement judgement;
    FindingList list(rules);
    // An unreadable file gets a single failure, which AddFailure adds regardless of the format
    // rule's level.
    if (facts.unreadable) {
        list.AddFailure(RuleId::Format, "ファイルを読み込めません（" + *facts.unreadable + "）");
    } else {
        JudgeFormat(facts, list);
        JudgeLoudness(facts, rules, list);
        JudgeSilence(facts, rules, RuleId::SilenceHead, facts.headFrames, "先頭", list);
        JudgeSilence(facts, rules, RuleId::SilenceTail, facts.tailFrames, "末尾", list);
        JudgeLength(facts, list);
        JudgeMarks(facts, list);
        JudgeRecord(facts, list);
        judgement.expiry = JudgeExpiry(facts, rules, today, list);
    }
    judgement.findings = list.Take();
    // A Fail finding sets Fail, while a warning raises only a Pass verdict to Warn, so a later
    // warning never lowers a failure.
    for (const Finding& finding : judgement.findings) {
        if (finding.level == Level::Fail) {
            judgement.verdict = Verdict::Fail;
        } else if (judgement.verdict == Verdict::Pass) {
            judgement.verdict = Verdict::Warn;
        }
    }
    // Findings in rule order, whatever order the steps found them in.
    std::stable_sort(judgement.findings.begin(), judgement.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.rule < b.rule; });
    return judgement;
}

}  // namespace keld::check
