/*
 * Builds a RuleSet from the rules JSON. ReadRulesFile reads a size-bounded regular file and hands
 * its text to ParseRules. ParseRules starts from the RuleSet defaults and applies each top-level
 * key: either silenceThreshold, or a rule name that ApplyRule then checks key by key. The first
 * bad key ends the parse with a RulesError naming its dotted path, and the half-applied set is
 * dropped.
 */
#include "check/CheckRules.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "model/FileSystem.h"

namespace keld::check {

namespace {

using Json = nlohmann::json;

// Indexed by RuleId: RuleName and FindRule both rely on this order following the enum.
constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
    "format", "loudness", "silence-head", "silence-tail", "length", "marks", "record", "expiry", "true-peak"};

/// Whether the rule is judged against min and max.
bool HasLimits(RuleId id)
{
    // For any other rule, "min" and "max" fall through to the unknown-key error.
    return id == RuleId::Loudness || id == RuleId::SilenceHead || id == RuleId::SilenceTail || id == RuleId::TruePeak;
}

std::optional<RuleId> FindRule(std::string_view name)
{
    for (std::size_t i = 0; i < kRuleCount; ++i) {
        if (kRuleNames[i] == name) {
            // A position in kRuleNames is the enum value, because the two orders match.
            return static_cast<RuleId>(i);
        }
    }
    return std::nullopt;
}

std::optional<Level> FindLevel(std::string_view name)
{
    // Compares against LevelName, so the spellings accepted in the file are the ones printed in
    // findings.
    for (const Level level : {Level::Off, Level::Warn, Level::Fail}) {
        if (LevelName(level) == name) {
            return level;
        }
    }
    return std::nullopt;
}

/// Applies the object `value` of the rule `id` to `rule`; an error names `key`.
std::optional<RulesError> ApplyRule(RuleId id, const std::string& key, const Json& value, RuleSet& rules)
{
    if (!value.is_object()) {
        return RulesError{key + ": not an object"};
    }
    // Writes straight into the caller's set. On an error the whole set is thrown away, so partial
    // writes never escape.
    Rule& rule = rules[id];
    for (const auto& [name, item] : value.items()) {
        const std::string where = key + "." + name;
        if (name == "level") {
            // A level that is not a string counts as unknown, just like a misspelt one.
            const std::optional<Level> level = item.is_string() ? FindLevel(item.get<std::string>()) : std::nullopt;
            if (!level) {
                return RulesError{where + ": not one of \"fail\", \"warn\", \"off\""};
            }
            rule.level = *level;
        } else if ((name == "min" || name == "max") && HasLimits(id)) {
            if (!item.is_number()) {
                return RulesError{where + ": not a number"};
            }
            (name == "min" ? rule.min : rule.max) = item.get<double>();
        } else if (name == "nearDays" && id == RuleId::Expiry) {
            // An integer type is required, so 7.0 is refused; the range test runs before the int
            // read, so the value always fits.
            if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 36500) {
                return RulesError{where + ": not a whole number of days from 0 to 36500"};
            }
            rules.nearDays = item.get<int>();
        } else {
            return RulesError{where + ": unknown key"};
        }
    }
    // Checked after every key, so the order of min and max in the object does not matter. The
    // merged limits are compared: setting a loudness min of -20 against the default max of -23 is
    // refused.
    if (rule.min && rule.max && *rule.min > *rule.max) {
        return RulesError{key + ".min: above " + key + ".max"};
    }
    return std::nullopt;
}

}  // namespace

std::string_view LevelName(Level level)
{
    // Fail and any value outside the enum both leave the switch and get "fail".
    switch (level) {
    case Level::Off:
        return "off";
    case Level::Warn:
        return "warn";
    case Level::Fail:
        break;
    }
    return "fail";
}

std::string_view RuleName(RuleId id)
{
    // The id must be one of the nine enum values, or the index runs past the table.
    return kRuleNames[static_cast<std::size_t>(id)];
}

// Rules not set here keep Rule's defaults: Fail with no limits. True peak gets only an upper
// bound.
RuleSet::RuleSet()
{
    (*this)[RuleId::Loudness] = {Level::Fail, -25.0, -23.0};
    (*this)[RuleId::SilenceHead] = {Level::Fail, 0.1, 0.5};
    (*this)[RuleId::SilenceTail] = {Level::Fail, 0.1, 0.5};
    (*this)[RuleId::Record] = {Level::Warn, {}, {}};
    (*this)[RuleId::TruePeak] = {Level::Warn, {}, -1.0};
}

std::variant<RuleSet, RulesError> ParseRules(std::string_view jsonText)
{
    // The parser takes a NUL byte for the end of the text: what follows it
    // would pass unseen. A JSON text holds none.
    if (jsonText.find('\0') != std::string_view::npos) {
        return RulesError{"not a JSON text"};
    }
    // With exceptions off, a parse error gives a discarded value instead of throwing.
    const Json json = Json::parse(jsonText, nullptr, false);
    if (json.is_discarded()) {
        return RulesError{"not a JSON text"};
    }
    if (!json.is_object()) {
        return RulesError{"not a JSON object"};
    }
    RuleSet rules;
    for (const auto& [key, value] : json.items()) {
        if (key == "silenceThreshold") {
            // Written as a negated comparison, so a NaN would be refused as well.
            if (!value.is_number() || !(value.get<double>() <= 0.0)) {
                return RulesError{key + ": not a number of dBFS at most 0"};
            }
            rules.silenceThreshold = value.get<double>();
            continue;
        }
        const std::optional<RuleId> id = FindRule(key);
        if (!id) {
            return RulesError{key + ": unknown key"};
        }
        if (std::optional<RulesError> error = ApplyRule(*id, key, value, rules)) {
            return *error;
        }
    }
    return rules;
}

std::variant<RuleSet, RulesError> ReadRulesFile(const std::string& path)
{
    // Opened as every input is: a FIFO or a device is refused before it can
    // block, and the size is known before anything is read.
    const UniqueFd fd = OpenRegularFile(path);
    struct stat info {};
    // A refused or failed open gives an empty descriptor, and that lands here too.
    if (!fd || ::fstat(fd.Get(), &info) != 0) {
        return RulesError{"cannot be read"};
    }
    // The negative size is tested before the cast, so it cannot wrap into a small unsigned value.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxRulesFileBytes) {
        return RulesError{"larger than 1 MiB"};
    }
    // One byte more than the limit tells a file that grew since.
    std::string text(kMaxRulesFileBytes + 1, '\0');
    // A negative count means the read failed; otherwise it is how many bytes arrived, up to the
    // buffer's size.
    const ssize_t got = ReadFully(fd.Get(), text.data(), text.size());
    if (got < 0) {
        return RulesError{"cannot be read"};
    }
    if (static_cast<std::size_t>(got) > kMaxRulesFileBytes) {
        return RulesError{"larger than 1 MiB"};
    }
    // Cuts off the unused zero bytes; left in place, they would make ParseRules refuse the text
    // for holding a NUL.
    text.resize(static_cast<std::size_t>(got));
    return ParseRules(text);
}

}  // namespace keld::check
