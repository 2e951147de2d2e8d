// Chunk walks over a RIFF file held by a byte source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/ByteSource.h"
#include "model/FourCC.h"

namespace keld {

/// One chunk found by a walk. Positions are file offsets; sizes are as the
/// header claims them (reads clamp them to the file).
struct RiffChunk {
    FourCC Id = 0;
    std::uint32_t Size = 0;     ///< size field of the header (data bytes, without pad)
    FourCC Type = 0;            ///< form or list type of a "RIFF" or "LIST" chunk, else 0
    std::uint64_t DataPos = 0;  ///< position of the first data byte (header + 8)

    /// Position of the header.
    std::uint64_t HeaderPos() const { return DataPos - 8; }
    /// Position just after the data (pad byte not included).
    std::uint64_t EndPos() const { return DataPos + Size; }
    /// Position of the next chunk's header (pad byte included).
    std::uint64_t NextPos() const { return DataPos + Size + (Size & 1U); }
    /// Position of the first sub-chunk of a "RIFF" or "LIST" chunk.
    std::uint64_t FirstSubChunkPos() const { return DataPos + 4; }
};

/// Reader of RIFF chunks. Every walk and every read stays inside the file and
/// inside the chunk it is asked about, whatever the sizes in the file claim;
/// every walk moves forward by at least one header, so it always ends.
class RiffFile {
public:
    explicit RiffFile(ByteSource& source) : source_(source) {}

    std::uint64_t FileSize() const { return source_.Size(); }

    /// Reads the chunk header at `position`. False when the 8 bytes are not in the file.
    bool ReadHeaderAt(std::uint64_t position, RiffChunk& chunk) const;

    /// The "RIFF" chunk at offset 0 when its form type is `form`.
    bool FindRiffForm(FourCC form, RiffChunk& riff) const;

    /// The first sub-chunk of `parent` (a "RIFF" or "LIST" chunk) with identifier
    /// `id`, walking from `from` (0: the first sub-chunk) to the parent's end.
    bool FindChunk(const RiffChunk& parent, FourCC id, RiffChunk& found, std::uint64_t from = 0) const;

    /// `FindChunk` for `lower`, and when that fails, again from the start for `upper`.
    bool FindChunkEitherCase(const RiffChunk& parent, FourCC lower, FourCC upper, RiffChunk& found) const;

    /// The first "LIST" chunk of type `type` at or after `from`, walking the chunk
    /// headers up to the end of the file (not stopping at the end of the RIFF data).
    bool FindListToFileEnd(std::uint64_t from, FourCC type, RiffChunk& found) const;

    /// Calls `visit` for each sub-chunk of `parent` in file order, from `from`
    /// (0: the first sub-chunk) up to the parent's end, while it returns true.
    void ForEachSubChunk(const RiffChunk& parent, const std::function<bool(const RiffChunk&)>& visit,
                         std::uint64_t from = 0) const;

    /// Calls `visit` with the index and the bytes of each whole record of a
    /// counted chunk ("cue ", "plst": a 32-bit count, then records of
    /// `recordSize` bytes) while it returns true: at most as many as the
    /// count claims and the chunk and the file hold. Returns the number of
    /// records `visit` took (returned true for).
    std::uint32_t ForEachRecord(const RiffChunk& chunk, std::size_t recordSize,
                                const std::function<bool(std::uint32_t index, const std::uint8_t* bytes)>& visit) const;

    /// Reads up to `count` bytes of `chunk`'s data from `offset` within the data.
    /// Never reads past the chunk's data or the file; returns the bytes read.
    std::size_t ReadData(const RiffChunk& chunk, std::uint64_t offset, void* destination, std::size_t count) const;

    /// Reads bytes at an absolute position (clamped to the file).
    std::size_t ReadAt(std::uint64_t position, void* destination, std::size_t count) const
    {
        return source_.ReadAt(position, destination, count);
    }

    /// End of the walk inside `parent`: its data end, clamped to the file.
    std::uint64_t WalkEnd(const RiffChunk& parent) const;

private:
    ByteSource& source_;
};

}  // namespace keld
