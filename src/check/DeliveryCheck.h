// The delivery check of one file: load it as the converter does, measure its
// span and judge it by a rule set.
#pragma once

#include <stop_token>
#include <string>

#include "check/CheckDate.h"
#include "check/CheckRules.h"
#include "check/Judge.h"
#include "check/SpanMeasure.h"
#include "model/KeldFile.h"

namespace keld::check {

struct DeliveryReport {
    std::string path;
    std::string fileName;  ///< the last part of `path`
    Facts facts;
    Judgement judgement;
};

/// The facts of the open `file` whose source holds `sourceSize` bytes:
/// format, data present, marks, the span to measure and the record, with
/// the figures of `measured` (the span's measurement; null when the format
/// is not measured). The span does not depend on `measured`, so a caller
/// learns it from the facts without one before measuring.
Facts FileFacts(const KeldFile& file, std::uint64_t sourceSize, const SpanMeasurement* measured);

/// Checks the file at `path`. The measured span runs from the standby mark
/// to the end mark when both exist, standby lies before end and end inside
/// the data; otherwise it is the whole data chunk. A file that cannot be
/// opened or that the converter's checks refuse is reported as unreadable.
/// `leftOutOfList` tells that the folder's list leaves the file out;
/// `threads` (1 or 2) how many threads measure it. A stop requested of
/// `stop` cuts the measurement short: the report is then of no use. Safe to
/// call from several threads at once.
DeliveryReport CheckDeliveryFile(const std::string& path, const RuleSet& rules, CheckDate today,
                                 bool leftOutOfList = false, unsigned threads = 1, const std::stop_token& stop = {});

}  // namespace keld::check
