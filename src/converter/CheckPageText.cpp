/*
 * Turns a ConverterCheck into the strings and the picture number the CHECK page shows, without any
 * widget. CheckRows walks every rule id, pairs the measured value with the rule's limits through
 * ValueAndLimits, and folds the judgement's findings for that rule into one level and one message.
 * CheckFigureTexts formats the measured values, and the remaining functions map an enum or an
 * optional to its text. Anything not known, or not readable in the file, shows as kNone.
 */
#include "converter/CheckPageText.h"

#include <QFileInfo>
#include <QStringList>

#include <tuple>

#include "model/KeldFile.h"

namespace keld::converter {

namespace {

// The text for every value or limit that is not known.
const QString kNone = QStringLiteral("—");

QString Number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString Figure(std::optional<double> value, int decimals, const QString& unit)
{
    // Figure(-23.44, 1, "LKFS") gives "-23.4 LKFS"; an empty optional gives kNone.
    return value ? Number(*value, decimals) + QLatin1Char(' ') + unit : kNone;
}

QString Seconds(const check::Facts& facts, std::optional<std::uint64_t> frames, int decimals)
{
    // Frames become seconds through the facts; no frame count gives kNone.
    return frames ? Figure(facts.Seconds(*frames), decimals, QStringLiteral("秒")) : kNone;
}

/// "min 〜 max unit", "min unit 以上", "max unit 以下", or "—".
QString Limits(const check::Rule& rule, int decimals, const QString& unit)
{
    // With both bounds, a min of -25, a max of -21 and one decimal read "-25.0 〜 -21.0 LKFS". A
    // single bound gets 以上 or 以下 after its unit.
    if (rule.min && rule.max) {
        return Number(*rule.min, decimals) + QStringLiteral(" 〜 ") + Number(*rule.max, decimals) + QLatin1Char(' ')
               + unit;
    }
    if (rule.min) {
        return Number(*rule.min, decimals) + QLatin1Char(' ') + unit + QStringLiteral(" 以上");
    }
    if (rule.max) {
        return Number(*rule.max, decimals) + QLatin1Char(' ') + unit + QStringLiteral(" 以下");
    }
    return kNone;
}

/// The format as the format rule's messages word it.
QString FormatText(const WaveFormat& format)
{
    // Any format tag other than 1 (linear PCM) names the tag instead of the layout.
    if (format.FormatTag != 1) {
        return QStringLiteral("リニアPCM以外（形式 %1）").arg(format.FormatTag);
    }
    // The rate is shown in kHz as a double: 48000 gives "48" and 44100 gives "44.1".
    return QStringLiteral("%1 kHz、%2ビット、%3ch")
        .arg(format.SamplesPerSec / 1000.0)
        .arg(format.BitsPerSample)
        .arg(format.Channels);
}

QString MarkCount(const check::Facts& facts)
{
    int present = 0;
    // Counts the four cue offsets that are set; with start unset and the other three set, the text
    // is "3 / 4".
    for (const std::uint32_t offset : {facts.start, facts.standby, facts.end, facts.stop}) {
        present += offset != kNoOffset ? 1 : 0;
    }
    return QStringLiteral("%1 / 4").arg(present);
}

QString ExpiryValue(const check::Facts& facts, check::ExpiryState state)
{
    // The date, with its state in full-width brackets, appears only when the file has a record
    // with a date; otherwise the state stands alone.
    if (facts.hasRecord && !facts.expiry.empty()) {
        return QString::fromStdString(facts.expiry) + QStringLiteral("（") + ExpiryStateText(state)
               + QStringLiteral("）");
    }
    return ExpiryStateText(state);
}

/// The measured value and the limits of rule `id`.
std::pair<QString, QString> ValueAndLimits(check::RuleId id, const ConverterCheck& check)
{
    using check::RuleId;
    const check::Facts& f = check.facts;
    const check::Rule& rule = check.rules[id];
    const bool known = !f.unreadable;
    // Rules whose limits are not numbers carry fixed limit texts here. Values that need the file
    // to be read show kNone when it was unreadable.
    switch (id) {
    case RuleId::Format:
        return {known ? FormatText(f.format) : QStringLiteral("読み込めません"),
                QStringLiteral("48 kHz、16ビット、2ch")};
    case RuleId::Loudness:
        return {Figure(f.loudness.integrated, 1, QStringLiteral("LKFS")), Limits(rule, 1, QStringLiteral("LKFS"))};
    case RuleId::SilenceHead:
        return {Seconds(f, f.headFrames, 2), Limits(rule, 2, QStringLiteral("秒"))};
    case RuleId::SilenceTail:
        return {Seconds(f, f.tailFrames, 2), Limits(rule, 2, QStringLiteral("秒"))};
    case RuleId::Length: {
        const std::optional<double> contracted = f.ContractedSeconds();
        // The span is subtracted only for a readable file; the limit names the contracted length
        // when the record gives one.
        return {known ? Seconds(f, f.spanTo - f.spanFrom, 3) : kNone,
                contracted ? QStringLiteral("CM秒数 %1 秒との差 0.005 秒未満").arg(Number(*contracted, 3))
                           : QStringLiteral("CM秒数との差 0.005 秒未満")};
    }
    case RuleId::Marks:
        return {known ? MarkCount(f) : kNone, QStringLiteral("BC$STANDBY・BC$END（順序どおり）")};
    case RuleId::Record:
        return {known ? (f.hasRecord ? QStringLiteral("あり") : QStringLiteral("なし")) : kNone,
                QStringLiteral("広告主・タイトル・CM秒数・共通コード")};
    case RuleId::Expiry:
        return {known ? ExpiryValue(f, check.judgement.expiry) : kNone,
                QStringLiteral("期限の %1 日前から警告").arg(check.rules.nearDays)};
    case RuleId::TruePeak:
        return {Figure(f.loudness.truePeak, 1, QStringLiteral("dBTP")), Limits(rule, 1, QStringLiteral("dBTP"))};
    }
    // Reached only for an id the switch does not list.
    return {kNone, kNone};
}

}  // namespace

std::vector<CheckRow> CheckRows(const ConverterCheck& check)
{
    std::vector<CheckRow> rows;
    for (std::size_t i = 0; i < check::kRuleCount; ++i) {
        const auto id = static_cast<check::RuleId>(i);
        // Each row starts as a pass with empty texts, which are filled in below.
        CheckRow row{id, QString::fromUtf8(check::RuleName(id)), {}, {}, RowLevel::Pass, {}, {}};
        std::tie(row.value, row.limits) = ValueAndLimits(id, check);
        QStringList messages;
        bool broken = false;
        // Every finding of this rule adds its message. A failure sets Fail, and any other finding
        // raises only Pass to Warn, so findings Warn, Fail, Warn in any order end at Fail.
        for (const check::Finding& finding : check.judgement.findings) {
            if (finding.rule != id) {
                continue;
            }
            broken = true;
            messages << QString::fromStdString(finding.message);
            if (finding.level == check::Level::Fail) {
                row.level = RowLevel::Fail;
            } else if (row.level != RowLevel::Fail) {
                row.level = RowLevel::Warn;
            }
        }
        // A rule turned off is not judged, but an unreadable file fails it whatever its level.
        if (!broken && check.rules[id].level == check::Level::Off) {
            row.level = RowLevel::Off;
        }
        row.levelText = RowLevelText(row.level);
        // Two findings' messages are joined as "a／b"; with none, the message stays empty.
        row.message = messages.join(QStringLiteral("／"));
        rows.push_back(std::move(row));
    }
    return rows;
}

CheckFigures CheckFigureTexts(const ConverterCheck& check)
{
    const check::Facts& f = check.facts;
    const check::LoudnessFigures& loudness = f.loudness;
    const bool known = !f.unreadable;
    CheckFigures figures;
    figures.integrated = Figure(loudness.integrated, 1, QStringLiteral("LKFS"));
    figures.range = Figure(loudness.range, 1, QStringLiteral("LU"));
    figures.truePeak = Figure(loudness.truePeak, 1, QStringLiteral("dBTP"));
    figures.samplePeak = Figure(loudness.samplePeak, 1, QStringLiteral("dBFS"));
    figures.head = Seconds(f, f.headFrames, 2);
    figures.tail = Seconds(f, f.tailFrames, 2);
    // The loudness figures are optionals and show kNone on their own; the span, contracted length
    // and expiry need the readable-file guard.
    figures.span = known ? Seconds(f, f.spanTo - f.spanFrom, 3) : kNone;
    figures.contracted = Figure(known ? f.ContractedSeconds() : std::nullopt, 3, QStringLiteral("秒"));
    figures.expiry = known ? ExpiryValue(f, check.judgement.expiry) : kNone;
    return figures;
}

QString RowLevelText(RowLevel level)
{
    switch (level) {
    case RowLevel::Pass:
        return QStringLiteral("合格");
    case RowLevel::Warn:
        return QStringLiteral("警告");
    case RowLevel::Fail:
        return QStringLiteral("不合格");
    case RowLevel::Off:
        break;
    }
    // Off, and any value not listed, reads as not judged.
    return QStringLiteral("対象外");
}

QString ExpiryStateText(check::ExpiryState state)
{
    switch (state) {
    case check::ExpiryState::Valid:
        return QStringLiteral("有効");
    case check::ExpiryState::Near:
        return QStringLiteral("期限間近");
    case check::ExpiryState::Expired:
        return QStringLiteral("期限切れ");
    case check::ExpiryState::Unreadable:
        return QStringLiteral("読めません");
    case check::ExpiryState::None:
        break;
    }
    // None, and any state not listed, reads as "なし".
    return QStringLiteral("なし");
}

QString LoudnessText(std::optional<double> lkfs)
{
    return Figure(lkfs, 1, QStringLiteral("LKFS"));
}

QString RulesInUseText(const QString& rulesFile)
{
    return rulesFile.isEmpty() ? QStringLiteral("標準") : QFileInfo(rulesFile).fileName();
}

int VerdictPicture(ButtonTag lamp, std::optional<check::Verdict> verdict)
{
    // The same picture as LitPicture gives. For VerdictLamp (235) that is 35 lit for a pass, 36
    // unlit with no verdict, 37 for a warning and 38 for a failure.
    const int lit = TagNumber(lamp) % 100;
    if (!verdict) {
        return lit + 1;
    }
    switch (*verdict) {
    case check::Verdict::Pass:
        return lit;
    case check::Verdict::Warn:
        return lit + 2;
    case check::Verdict::Fail:
        break;
    }
    // Fail, and any verdict not listed, gets the fourth picture.
    return lit + 3;
}

}  // namespace keld::converter
