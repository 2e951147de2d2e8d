// The delivery check of one file: load it as the converter does, measure its
// span and judge it by a rule set.
#pragma once

#include <string>

#include "CheckDate.h"
#include "CheckRules.h"
#include "Judge.h"

namespace keld::check {

struct DeliveryReport {
    std::string path;
    std::string fileName;  ///< the last part of `path`
    Facts facts;
    Judgement judgement;
};

/// Checks the file at `path`. The measured span runs from the standby mark
/// to the end mark when both exist, standby lies before end and end inside
/// the data; otherwise it is the whole data chunk. A file that cannot be
/// opened or that the converter's checks refuse is reported as unreadable.
/// `leftOutOfList` tells that the folder's list leaves the file out;
/// `threads` (1 or 2) how many threads measure it. Safe to call from several
/// threads at once.
DeliveryReport CheckDeliveryFile(const std::string& path, const RuleSet& rules, CheckDate today,
                                 bool leftOutOfList = false, unsigned threads = 1);

}  // namespace keld::check
