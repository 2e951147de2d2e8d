// The delivery check of one file: load it as the converter does, measure its
// span and judge it by a rule set.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "check/CheckDate.h"
#include "check/CheckRules.h"
#include "check/Judge.h"
#include "check/SpanMeasure.h"
#include "model/ByteSource.h"
#include "model/KeldFile.h"

namespace keld::check {

struct DeliveryReport {
    std::string path;
    std::string fileName;  ///< the last part of `path`
    Facts facts;
    Judgement judgement;
    /// Whether every read of the file gave what the file holds and the
    /// measurement reached its span's end: false after a read error (a short
    /// read inside the file) or a stop, when the facts are of no use to keep.
    bool complete = true;
};

/// Puts something between each byte source the check opens on a file and
/// the check (tests put a source there that fails).
using SourceFilter = std::function<std::unique_ptr<ByteSource>(std::unique_ptr<ByteSource> source)>;

/// Gives a new byte source at each call on the open file `fd` (which the
/// caller keeps open meanwhile), passed through `filter` when given. When
/// `fd` is not valid it gives none, with `openError` as the reason.
KeldFile::SourceOpener DescriptorOpener(int fd, std::string openError, SourceFilter filter = {});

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

/// `CheckDeliveryFile` of the file at `path` read through the sources that
/// `open` gives (each call a new one on the same file).
DeliveryReport CheckDeliverySource(const std::string& path, const KeldFile::SourceOpener& open, const RuleSet& rules,
                                   CheckDate today, bool leftOutOfList = false, unsigned threads = 1,
                                   const std::stop_token& stop = {});

}  // namespace keld::check
