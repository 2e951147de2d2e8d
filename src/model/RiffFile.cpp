/*
 * Walks the chunk tree of a RIFF file read through source_. ReadHeaderAt decodes an 8-byte chunk
 * header, plus the 4-byte form type of RIFF and LIST chunks. ForEachSubChunk steps from header to
 * header inside a parent, and the Find methods build on that walk. ForEachRecord reads a
 * count-prefixed table of fixed-size records through ReadData, which clamps each read to the
 * chunk's size.
 */
#include "model/RiffFile.h"

#include <algorithm>
#include <vector>

#include "model/ChunkIds.h"

namespace keld {

bool RiffFile::ReadHeaderAt(std::uint64_t position, RiffChunk& chunk) const
{
    std::uint8_t header[12] = {};
    // Only a short read of the 8 header bytes fails; a short read of the type still returns true,
    // with Type 0.
    if (source_.ReadAt(position, header, 8) != 8) {
        return false;
    }
    chunk.Id = ReadLE32(header);
    chunk.Size = ReadLE32(header + 4);
    chunk.DataPos = position + 8;
    chunk.Type = 0;
    // The type is the first 4 data bytes, so a RIFF or LIST chunk needs Size of at least 4; other
    // chunks keep Type 0.
    if ((chunk.Id == kRiffId || chunk.Id == kListId) && chunk.Size >= 4
        && source_.ReadAt(position + 8, header + 8, 4) == 4) {
        chunk.Type = ReadLE32(header + 8);
    }
    return true;
}

bool RiffFile::FindRiffForm(FourCC form, RiffChunk& riff) const
{
    RiffChunk chunk;
    // Only the chunk at position 0 is checked; on failure riff is left untouched.
    if (!ReadHeaderAt(0, chunk) || chunk.Id != kRiffId || chunk.Type != form) {
        return false;
    }
    riff = chunk;
    return true;
}

std::uint64_t RiffFile::WalkEnd(const RiffChunk& parent) const
{
    // A parent whose size field claims 1000 bytes in a 600-byte file is walked only to 600.
    return std::min<std::uint64_t>(parent.EndPos(), source_.Size());
}

void RiffFile::ForEachSubChunk(const RiffChunk& parent, const std::function<bool(const RiffChunk&)>& visit,
                               std::uint64_t from) const
{
    const std::uint64_t end = WalkEnd(parent);
    // A from of 0 means the first sub-chunk, so a caller cannot start the walk at absolute
    // position 0.
    std::uint64_t position = from != 0 ? from : parent.FirstSubChunkPos();
    RiffChunk chunk;
    while (position + 8 <= end && ReadHeaderAt(position, chunk)) {
        if (!visit(chunk)) {
            return;
        }
        position = chunk.NextPos();
    }
}

std::uint32_t RiffFile::ForEachRecord(
    const RiffChunk& chunk, std::size_t recordSize,
    const std::function<bool(std::uint32_t index, const std::uint8_t* bytes)>& visit) const
{
    std::uint8_t count[4] = {};
    ReadData(chunk, 0, count, sizeof count);
    // The count is only an upper bound: a count of 1000 with data for 2 records yields 2.
    const std::uint32_t claimed = ReadLE32(count);
    std::vector<std::uint8_t> record(recordSize);
    std::uint32_t taken = 0;
    // ReadData stops at the end of the chunk and of the file.
    while (taken < claimed
           && ReadData(chunk, 4 + std::uint64_t{taken} * recordSize, record.data(), recordSize) == recordSize
           && visit(taken, record.data())) {
        ++taken;
    }
    return taken;
}

bool RiffFile::FindChunk(const RiffChunk& parent, FourCC id, RiffChunk& found, std::uint64_t from) const
{
    bool hit = false;
    ForEachSubChunk(
        parent,
        [&](const RiffChunk& chunk) {
            if (chunk.Id == id) {
                found = chunk;
                hit = true;
            }
            // Returning false after the first match stops the walk, so the earliest matching chunk
            // wins.
            return !hit;
        },
        from);
    return hit;
}

bool RiffFile::FindChunkEitherCase(const RiffChunk& parent, FourCC lower, FourCC upper, RiffChunk& found) const
{
    // The lowercase id is searched through the whole parent first, so a later lowercase chunk wins
    // over an earlier uppercase one.
    return FindChunk(parent, lower, found) || FindChunk(parent, upper, found);
}

bool RiffFile::FindListToFileEnd(std::uint64_t from, FourCC type, RiffChunk& found) const
{
    // The bound is the file size, not a parent's end, so this scans the chunks that follow from up
    // to the end of the file.
    const std::uint64_t end = source_.Size();
    std::uint64_t position = from;
    RiffChunk chunk;
    while (position + 8 <= end && ReadHeaderAt(position, chunk)) {
        if (chunk.Id == kListId && chunk.Type == type) {
            found = chunk;
            return true;
        }
        position = chunk.NextPos();
    }
    return false;
}

std::size_t RiffFile::ReadData(const RiffChunk& chunk, std::uint64_t offset, void* destination, std::size_t count) const
{
    if (offset >= chunk.Size) {
        return 0;
    }
    const std::uint64_t available = chunk.Size - offset;
    // With Size 10, offset 8 and count 4, only 2 bytes are read.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    return source_.ReadAt(chunk.DataPos + offset, destination, n);
}

}  // namespace keld
