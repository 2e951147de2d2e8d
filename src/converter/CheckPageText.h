// The texts of the CHECK page: one row per rule and the measured values of a
// check result, the live loudness, the rules in use and the verdict lamp's
// picture. Plain functions of the result, so that they are tried without a
// window.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "converter/ButtonTags.h"
#include "converter/ConverterCheck.h"

namespace keld::converter {

/// How a rule came out: broken at a level, kept, or not judged.
enum class RowLevel { Pass, Warn, Fail, Off };

/// One rule of the result as its row shows it.
struct CheckRow {
    check::RuleId rule;
    QString name;    ///< the rule's short name, as in the rules file ("loudness")
    QString value;   ///< what was measured or read for it; "—" when nothing
    QString limits;  ///< what the rule set asks; "—" where it sets no limit
    RowLevel level;  ///< the highest level of its findings
    QString levelText;
    QString message;  ///< its findings' messages, "／" between them
};

/// The rows of every rule, in rule order.
std::vector<CheckRow> CheckRows(const ConverterCheck& check);

/// The measured values of the result; "—" where one is not known.
struct CheckFigures {
    QString integrated;  ///< "-24.0 LKFS"
    QString range;       ///< "5.2 LU"
    QString truePeak;    ///< "-1.5 dBTP"
    QString samplePeak;  ///< "-2.0 dBFS"
    QString head;        ///< "0.20 秒"
    QString tail;
    QString span;        ///< the measured span, "15.000 秒"
    QString contracted;  ///< the record's CM length, "15.000 秒"
    QString expiry;      ///< "2030/03/31（有効）", or the state alone without a date
};

CheckFigures CheckFigureTexts(const ConverterCheck& check);

/// "合格", "警告", "不合格", "対象外".
QString RowLevelText(RowLevel level);
/// "有効", "期限間近", "期限切れ", "なし", "読めません".
QString ExpiryStateText(check::ExpiryState state);
/// A loudness with one decimal ("-23.4 LKFS"), or "—" for none.
QString LoudnessText(std::optional<double> lkfs);
/// The rules in use: the rules file's name, or "標準" for the built-in rules.
QString RulesInUseText(const QString& rulesFile);

/// The picture of verdict lamp `lamp` (VerdictLamp or BigVerdictLamp) for
/// `verdict`, unlit for none.
int VerdictPicture(ButtonTag lamp, std::optional<check::Verdict> verdict);

}  // namespace keld::converter
