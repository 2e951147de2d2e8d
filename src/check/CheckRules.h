// The delivery rules a commercial is judged by: each rule with its id, its
// level and its limits, the defaults of the field, and the rules file that
// overrides them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace keld::check {

/// How much a broken rule counts: not at all, as a warning, as a failure.
/// Ordered: a finding's level is the lower of its rule's and its own ceiling.
enum class Level { Off = 0, Warn = 1, Fail = 2 };

/// "off", "warn" or "fail".
std::string_view LevelName(Level level);

enum class RuleId { Format, Loudness, SilenceHead, SilenceTail, Length, Marks, Record, Expiry, TruePeak };
inline constexpr std::size_t kRuleCount = 9;

/// The rule's id as it appears in findings and in the rules file (ASCII).
std::string_view RuleName(RuleId id);

/// One rule. `min` and `max` are inclusive, in the units of the measured
/// value (LKFS, seconds, dBTP); a missing limit does not bound.
struct Rule {
    Level level = Level::Fail;
    std::optional<double> min;
    std::optional<double> max;
};

/// The whole rule set; the defaults are the delivery rules of the field.
struct RuleSet {
    RuleSet();

    Rule& operator[](RuleId id) { return rules[static_cast<std::size_t>(id)]; }
    const Rule& operator[](RuleId id) const { return rules[static_cast<std::size_t>(id)]; }

    std::array<Rule, kRuleCount> rules;
    /// Days before the expiry date from which the expiry rule warns.
    int nearDays = 7;
    /// A sample whose magnitude exceeds this level (dBFS) ends the silence.
    double silenceThreshold = -60.0;
};

/// Why a rules file was refused: the message names the key at fault.
struct RulesError {
    std::string message;
};

/// The defaults with the overrides of `jsonText`, one JSON object: each key a
/// rule id whose value is an object with any of "level" ("fail", "warn",
/// "off"), "min" and "max" (numbers; only for the rules with limits) and, for
/// "expiry", "nearDays" (a whole number from 0); the key "silenceThreshold" a
/// number (dBFS, at most 0). An unknown key, a value of the wrong type or a
/// rule whose min lies above its max refuses the whole text, as do bytes
/// after the object (a NUL byte included).
std::variant<RuleSet, RulesError> ParseRules(std::string_view jsonText);

/// The largest rules file read (1 MiB).
inline constexpr std::size_t kMaxRulesFileBytes = 1024 * 1024;

/// `ParseRules` of the file at `path`. The file is opened as other inputs
/// are: anything but a regular file (a FIFO, a device, a folder) is refused
/// without waiting on it ("cannot be read"), as is a file that cannot be
/// read; a file larger than kMaxRulesFileBytes is refused before it is read
/// ("larger than 1 MiB").
std::variant<RuleSet, RulesError> ReadRulesFile(const std::string& path);

}  // namespace keld::check
