// What the delivery check found in the converter's open file: the facts
// measured once per open, the judgement by the rule set in use (made again
// when the record or the rules change) and the short-term loudness curve.
#pragma once

#include <QString>

#include <optional>

#include "check/CheckRules.h"
#include "check/Judge.h"
#include "check/LoudnessCurve.h"

namespace keld::converter {

struct ConverterCheck {
    check::Facts facts;
    check::Judgement judgement;
    /// The rules judged by (their limits are shown beside the values).
    check::RuleSet rules;
    /// The rules file in use; empty for the defaults.
    QString rulesFile;
    check::LoudnessCurve curve;
};

/// The loudness of what is playing now; nothing where the meter has not
/// yet seen a whole window or saw only digital silence.
struct LiveLoudness {
    std::optional<double> momentary;  ///< LKFS, 400 ms
    std::optional<double> shortTerm;  ///< LKFS, 3 s
};

}  // namespace keld::converter
