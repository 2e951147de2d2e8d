// The records that describe one KELD file: format, cue entries and the
// summary that the windows show.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/FourCC.h"

namespace keld {

/// Sizes of the fixed images and tables.
inline constexpr std::size_t kBextSize = 858;              ///< bext data read and written
inline constexpr std::size_t kCmRecordSize = 2048;         ///< "cmcd" data
inline constexpr std::size_t kSummaryCueLimit = 100;       ///< entries of the summary's cue table at most
inline constexpr std::size_t kLabelTextSize = 16;          ///< label text kept per cue (15 bytes and NUL)
inline constexpr std::size_t kDocumentNameSize = 260;      ///< document name kept per cue (259 bytes and NUL)
inline constexpr std::uint32_t kMaxRiffSize = 268435456U;  ///< 2^28, accepted by the checks
inline constexpr std::size_t kDescriptionSize = 256;       ///< Description (remarks) at the start of bext

/// `Summary.Flags` bits.
inline constexpr std::uint32_t kHasFormat = 1;
inline constexpr std::uint32_t kHasBext = 2;
inline constexpr std::uint32_t kHasCmRecord = 4;

/// The first 18 bytes of "fmt ".
struct WaveFormat {
    std::uint16_t FormatTag = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SamplesPerSec = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t ExtensionSize = 0;

    static constexpr std::size_t kSize = 18;
    /// Decodes 18 little-endian bytes.
    static WaveFormat FromBytes(const std::uint8_t* bytes);
};

/// The 12-byte RIFF header: identifier, size, form type.
struct RiffHeaderRecord {
    FourCC Id = 0;
    std::uint32_t Size = 0;
    FourCC Form = 0;
};

/// One point of the "cue " chunk (24 bytes).
struct CuePointRecord {
    std::uint32_t CueId = 0;
    std::uint32_t PlayOrder = 0;
    FourCC ChunkId = 0;
    std::uint32_t ChunkStart = 0;
    std::uint32_t BlockStart = 0;
    std::uint32_t SampleOffset = 0;  ///< sample frames from the start of the data

    static constexpr std::size_t kSize = 24;
    static CuePointRecord FromBytes(const std::uint8_t* bytes);
    void ToBytes(std::uint8_t* bytes) const;
};

/// One entry of the "plst" chunk (12 bytes).
struct PlayEntryRecord {
    std::uint32_t CueId = 0;
    std::uint32_t Length = 0;  ///< samples
    std::uint32_t Loops = 0;

    static constexpr std::size_t kSize = 12;
    static PlayEntryRecord FromBytes(const std::uint8_t* bytes);
    void ToBytes(std::uint8_t* bytes) const;
};

/// The label of a cue point: the "labl" cue identifier and up to 15 bytes of text.
struct LabelRecord {
    std::uint32_t LabelId = 0;
    std::array<char, kLabelTextSize> LabelText{};

    /// The label text (up to its first NUL).
    std::string Text() const;
    /// Stores `text`, cut to 15 bytes and ended by NUL.
    void SetText(std::string_view text);
};

/// An attached document described by a "file" sub-chunk.
struct DocumentRecord {
    std::uint32_t DocumentId = 0;
    std::uint32_t MediaType = 0;
    std::uint64_t DocumentPosition = 0;                  ///< file position of the sub-chunk's data
    std::uint32_t DocumentChunkSize = 0;                 ///< the sub-chunk's size
    std::array<char, kDocumentNameSize> DocumentName{};  ///< CP932, NUL-terminated
    std::uint8_t DocumentKind = 0;                       ///< 1 PDF, 2 CSV, 3 other, 0 no document

    /// The document name (CP932 bytes up to the NUL).
    std::string Name() const;
};

/// Document kinds.
inline constexpr std::uint8_t kPdfDocument = 1;
inline constexpr std::uint8_t kCsvDocument = 2;
inline constexpr std::uint8_t kOtherDocument = 3;

/// The kind of a document by its name (CP932), case ignored: PDF when it
/// contains ".PDF", else CSV when it contains ".CSV", else other.
std::uint8_t DocumentKindOf(std::string_view name);

/// One cue point with its play-list entry, label and document.
struct CueEntry {
    CuePointRecord CuePoint;
    PlayEntryRecord PlayEntry;
    LabelRecord Label;
    DocumentRecord Document;

    /// The label belongs to this cue point.
    bool HasLabel() const { return Label.LabelId == CuePoint.CueId; }
    /// A document of some kind belongs to this cue point.
    bool HasDocument() const { return Document.DocumentKind != 0 && Document.DocumentId == CuePoint.CueId; }
};

/// What the windows show of a file: filled by the read operations.
struct KeldSummary {
    std::uint32_t Flags = 0;    ///< kHasFormat | kHasBext | kHasCmRecord
    std::string FileName;       ///< name without folder
    double CMActualLength = 0;  ///< seconds from BC$STANDBY to BC$END
    WaveFormat Format;
    std::uint16_t LeadWord = 0;  ///< the first two bytes of the file
    std::array<std::uint8_t, kBextSize> Bext{};
    std::uint64_t DataPosition = 0;  ///< file position of the first "data" byte
    std::uint32_t DataSize = 0;      ///< the "data" chunk's size field
    std::array<std::uint8_t, kCmRecordSize> CmRecord{};
    RiffHeaderRecord RiffHeader;
    std::int32_t SummaryCueCount = 0;  ///< valid entries of CueTable
    /// The entries read (at most kSummaryCueLimit).
    std::vector<CueEntry> CueTable;

    /// The valid entries of the cue table.
    std::span<const CueEntry> Cues() const
    {
        const auto valid = static_cast<std::size_t>(std::max(SummaryCueCount, std::int32_t{0}));
        return {CueTable.data(), std::min(valid, CueTable.size())};
    }
};

}  // namespace keld
