// Sample KELD files for demonstrations, trials and benchmarks: a jingle
// between the four cue marks, a filled CM record, remarks and attached
// documents. keld make-sample writes them; so do the benchmarks and the
// screenshot tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/KeldSummary.h"

namespace keld::sample {

/// What a sample file holds besides its format and audio.
enum class SampleKind {
    CmFile = 1,             ///< bext data, CM record and the four marks
    KeldWithoutRecord = 2,  ///< bext data and the four marks, no CM record
    PlainWave = 3,          ///< no bext data, no record, no marks (only the cues given)
};

/// A document to attach: the bytes of the file at `path`, stored under the
/// file's own name (which must name its kind: *.pdf or *.csv).
struct SampleDocument {
    std::string path;
    std::uint8_t kind = kPdfDocument;  ///< kPdfDocument or kCsvDocument
};

/// What to write. Texts are UTF-8 and are stored in CP932.
struct SampleSpec {
    std::string output;          ///< the file to write (created, or replaced)
    double seconds = 15.0;       ///< the commercial from standby to end: above 0, at most `maxSeconds`
    double maxSeconds = 600;     ///< the longest commercial accepted (benchmarks write longer ones)
    unsigned channels = 2;       ///< 1 or 2, of 16-bit PCM
    std::uint32_t rate = 48000;  ///< sampling rate in Hz, 8000 to 192000
    SampleKind kind = SampleKind::CmFile;
    /// "NAME=TEXT": a CM record field by name, Version (0 to 65535) or Remarks
    /// (the bext description), stored over the sample's own record.
    std::vector<std::string> fields;
    /// "LABEL=FRAMES": moves the cue of that label (case ignored) to a sample
    /// frame, or adds a cue there.
    std::vector<std::string> cues;
    /// At most 9, attached in this order.
    std::vector<SampleDocument> documents;
    /// Level of the jingle in dB (-60 to 6); 0 is its own level.
    double gainDb = 0.0;
    /// Silence inside the commercial before and after the jingle, in seconds
    /// (from 0, together less than `seconds`).
    double padSeconds = 0.0;
};

enum class SampleStatus {
    Written,  ///< `output` holds the whole sample
    Refused,  ///< the request asks for something a sample cannot hold; nothing was written
    Failed,   ///< a document could not be read, the text conversion could not be
              ///< started (nothing was written then), or `output` could not be written
};

struct SampleResult {
    SampleStatus status = SampleStatus::Written;
    /// Why, when not Written (UTF-8; paths and texts as given). The reasons
    /// are worded for keld make-sample: they name the option that carries the
    /// value at fault (--seconds, --field, --cue, --pdf, ...).
    std::string message;
};

/// Writes the sample that `spec` describes to `spec.output`: half a second of
/// silence, the jingle for `spec.seconds` (less the pads), half a second of silence; cues
/// BC$START, BC$STANDBY, BC$END and BC$STOP at those points (not for a plain
/// WAVE file), then the cues given, then one anchor cue per document.
/// Everything the request asks for is checked before the file is created.
SampleResult WriteSampleFile(const SampleSpec& spec);

}  // namespace keld::sample
