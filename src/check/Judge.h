// What the check learnt about one file and the judgement of it against a
// rule set: a pure function of the two, so that each rule can be tried at
// its limits without a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/CheckDate.h"
#include "check/CheckRules.h"
#include "model/KeldFile.h"
#include "model/KeldSummary.h"

namespace keld::check {

/// The loudness of the measured span; nothing where it cannot be measured
/// (an empty or too short span, digital silence, a format not measured).
struct LoudnessFigures {
    std::optional<double> integrated;  ///< LKFS, gated
    std::optional<double> range;       ///< LU
    std::optional<double> truePeak;    ///< dBTP
    std::optional<double> samplePeak;  ///< dBFS
};

/// Everything the rules look at, read from the file and measured in it.
struct Facts {
    /// Why the file could not be read, when it could not (UTF-8); nothing
    /// else is known then.
    std::optional<std::string> unreadable;
    /// The folder's list (the viewer's scan) leaves this file out.
    bool leftOutOfList = false;

    WaveFormat format;
    std::uint64_t dataFrames = 0;  ///< whole frames of the data chunk present in the file
    bool audioIncomplete = false;  ///< the data ends before its chunk does, or could not be read to the end
    /// Sample offsets of the marks, kNoOffset where missing.
    std::uint32_t start = kNoOffset;
    std::uint32_t standby = kNoOffset;
    std::uint32_t end = kNoOffset;
    std::uint32_t stop = kNoOffset;

    /// The measured span [spanFrom, spanTo) in frames, and whether it runs
    /// from the standby mark to the end mark (else it is the whole data).
    std::uint64_t spanFrom = 0;
    std::uint64_t spanTo = 0;
    bool spanFromMarks = false;

    LoudnessFigures loudness;
    /// Frames of silence at the head and the tail of the span; nothing
    /// when the format is not measured.
    std::optional<std::uint64_t> headFrames;
    std::optional<std::uint64_t> tailFrames;

    bool hasRecord = false;
    /// Record fields (UTF-8).
    std::string advertiser;
    std::string title;
    std::string cmLength;
    std::string commonCode;
    std::string expiry;

    double Seconds(std::uint64_t frames) const;
    double SpanSeconds() const { return Seconds(spanTo - spanFrom); }
    /// The record's CM length in seconds, when it is a decimal number.
    std::optional<double> ContractedSeconds() const;
};

enum class ExpiryState { Valid, Near, Expired, None, Unreadable };
/// "valid", "near", "expired", "none", "unreadable".
std::string_view ExpiryStateName(ExpiryState state);

enum class Verdict { Pass, Warn, Fail };
/// "pass", "warn", "fail".
std::string_view VerdictName(Verdict verdict);

struct Finding {
    RuleId rule;
    Level level;          ///< Warn or Fail
    std::string message;  ///< Japanese, UTF-8
    bool operator==(const Finding&) const = default;
};

struct Judgement {
    std::vector<Finding> findings;  ///< in rule order
    ExpiryState expiry = ExpiryState::None;
    Verdict verdict = Verdict::Pass;  ///< the highest level found
};

/// Judges `facts` by `rules` on the day `today`. A file that could not be
/// read fails under "format" whatever its level.
Judgement Judge(const Facts& facts, const RuleSet& rules, CheckDate today);

}  // namespace keld::check
