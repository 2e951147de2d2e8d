// Where the chunks of a file lie: what a save needs to copy the kept part
// of the file and to rewrite its cue list, play list and "adtl" list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/FileSystem.h"
#include "model/FourCC.h"
#include "model/KeldSummary.h"

namespace keld {

/// Entries of each table of the map; more chunks, sub-chunks or cue points
/// than this are not mapped.
inline constexpr std::size_t kChunkMapLimit = 128;

/// Chunk kinds.
enum ChunkKindCode : std::uint32_t {
    kOtherChunk = 0,
    kBextChunk = 1,
    kCmcdChunk = 2,
    kCueChunk = 3,
    kPlstChunk = 4,
    kLablChunk = 5,
    kFileChunk = 6,
    kDataChunk = 7,
};

/// The kind of a chunk identifier, both letter cases ("bext"/"BEXT" is 1, ...).
std::uint32_t ChunkKind(FourCC id);

/// One top-level chunk or "adtl" sub-chunk.
struct ChunkRecord {
    FourCC Id = 0;
    std::uint32_t Size = 0;                ///< size field of the header
    std::array<std::uint8_t, 268> Data{};  ///< first data bytes: cue identifier of a sub-chunk, list type of a LIST
    std::uint64_t DataPos = 0;             ///< position of the data (header + 8)
    std::uint32_t Kind = kOtherChunk;

    std::uint64_t HeaderPos() const { return DataPos - 8; }
    std::uint64_t NextPos() const { return DataPos + Size + (Size & 1U); }
    /// The first four data bytes (cue identifier or list type).
    FourCC Lead() const { return ReadLE32(Data.data()); }
};

struct ChunkMap {
    std::array<ChunkRecord, kChunkMapLimit> TopChunks{};
    int TopChunkCount = 0;
    std::array<ChunkRecord, kChunkMapLimit> ListEntries{};
    int ListEntryCount = 0;
    std::array<CueEntry, kChunkMapLimit> MapCues{};  ///< CuePoint, PlayEntry and LabelText filled
    int MapCueCount = 0;
    bool HasBext = false;
    bool HasCmcd = false;
    bool HasCue = false;
    /// The "adtl" list whose sub-chunks are in ListEntries (Id 0 when none).
    ChunkRecord AdtlList;
    /// Some chunk, sub-chunk or cue point found no room in its table.
    bool Overflowed = false;
    /// The state of the file the map was built from (nothing for memory):
    /// a save refuses a source that is no longer in that state.
    std::optional<FileIdentity> Source;
};

}  // namespace keld
