// The chunk map of a file.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "model/ChunkIds.h"
#include "model/ChunkMap.h"
#include "model/CueChunks.h"
#include "model/DebugTrace.h"
#include "model/KeldFile.h"
#include "model/RiffFile.h"

namespace keld {

namespace {

// Does nothing when tracing is off, though the caller's arguments are still evaluated; a line
// longer than 159 bytes is cut short by snprintf.
void Trace(const char* format, auto... values)
{
    if (!DebugTraceEnabled()) {
        return;
    }
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    DebugTrace(line);
}

// RIFF chunk data is padded to an even length: 7 gives 8, 8 stays 8.
std::uint64_t Even(std::uint64_t size)
{
    return size + (size & 1U);
}

/// The trace shows positions in 32 bits, as the map's readers think of them.
std::uint32_t Low(std::uint64_t value)
{
    return static_cast<std::uint32_t>(value);
}

// Takes the low 32 bits as signed, so 0xFFFFFFF0 prints as -16.
std::int32_t Signed(std::uint64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

/// Fills `record` with the header and the first four data bytes of `chunk`.
void Record(const RiffFile& riff, const RiffChunk& chunk, ChunkRecord& record)
{
    record.Id = chunk.Id;
    record.Size = chunk.Size;
    record.DataPos = chunk.DataPos;
    record.Kind = ChunkKind(chunk.Id);
    riff.ReadData(chunk, 0, record.Data.data(), 4);
}

/// Index in `map.MapCues` of the cue `id`; see `KeldFile::FindMapCue`.
int FindCue(ChunkMap& map, std::uint32_t id, bool create)
{
    // Linear search by cue id. Not found: with `create`, a new entry aimed at the data chunk is
    // appended and its index returned, or Overflowed is set when the table is full. In every other
    // case the result is MapCueCount, one past the last entry, which callers test with `k <
    // MapCueCount`.
    for (int i = 0; i < map.MapCueCount; ++i) {
        if (map.MapCues[static_cast<std::size_t>(i)].CuePoint.CueId == id) {
            return i;
        }
    }
    if (create && static_cast<std::size_t>(map.MapCueCount) >= kChunkMapLimit) {
        map.Overflowed = true;
    } else if (create) {
        CueEntry& entry = map.MapCues[static_cast<std::size_t>(map.MapCueCount)];
        entry = CueEntry{};
        entry.CuePoint.CueId = id;
        entry.CuePoint.ChunkId = kDataId;
        return map.MapCueCount++;
    }
    return map.MapCueCount;
}

/// The record count a counted chunk claims.
std::uint32_t ClaimedRecords(const RiffFile& riff, const RiffChunk& chunk)
{
    // Zero-filled so that a chunk too short to hold the count reads as 0.
    std::uint8_t count[4] = {};
    riff.ReadData(chunk, 0, count, sizeof count);
    return ReadLE32(count);
}

/// Where the walk of the top-level chunks ends: the RIFF size, taken in the
/// other byte order when its top bit is set (a size written big-endian).
std::uint32_t WalkLimit(const RiffChunk& wave)
{
    // Stored bytes 80 01 00 00 give 0x80010000, which swaps to 0x180.
    std::uint32_t limit = wave.Size;
    if ((limit & 0x80000000U) != 0) {
        limit = (limit >> 24) | ((limit >> 8) & 0xFF00U) | ((limit << 8) & 0xFF0000U) | (limit << 24);
        TraceSizeRepair(wave.Id, "source", wave.HeaderPos(), wave.Size, limit, "its bytes taken in the other order");
    }
    return limit;
}

/// Maps the top-level chunks from offset 12 up to `limit` (at least one).
void MapTopChunks(const RiffFile& riff, std::uint32_t limit, ChunkMap& map)
{
    // Offset 12 is past the RIFF id, size and form type. The do-while maps one chunk even when the
    // limit is 12 or less.
    std::uint64_t position = 12;
    RiffChunk chunk;
    do {
        if (!riff.ReadHeaderAt(position, chunk)) {
            break;
        }
        // An overflowed map makes a later save refuse to run, since chunks beyond the table would
        // be lost.
        if (static_cast<std::size_t>(map.TopChunkCount) >= kChunkMapLimit) {
            map.Overflowed = true;
            break;
        }
        ChunkRecord& record = map.TopChunks[static_cast<std::size_t>(map.TopChunkCount++)];
        Record(riff, chunk, record);
        // Each flag stays set once any chunk of its kind has been seen, in either case of
        // identifier.
        map.HasBext = map.HasBext || record.Kind == kBextChunk;
        map.HasCmcd = map.HasCmcd || record.Kind == kCmcdChunk;
        map.HasCue = map.HasCue || record.Kind == kCueChunk;
        Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08" PRIX32, Low(chunk.DataPos),
              Signed(chunk.DataPos), TraceIdText(chunk.Id).c_str(), chunk.Size, Low(Even(chunk.Size)));
        position = chunk.NextPos();
    } while (position < limit);
}

/// Maps the cue points of the cue chunk, as many as it claims and holds, and
/// gives them the entries of its play list; entries of cues not mapped are dropped.
void MapCuePoints(const RiffFile& riff, const RiffChunk& wave, ChunkMap& map)
{
    RiffChunk cue;
    if (!FindCueChunk(riff, wave, cue)) {
        return;
    }
    Trace("cue %" PRIu32 " ->", ClaimedRecords(riff, cue));
    // Cue points are appended in file order from index 0, with no check for repeated ids;
    // returning false stops the walk.
    riff.ForEachRecord(cue, CuePointRecord::kSize, [&](std::uint32_t i, const std::uint8_t* bytes) {
        if (static_cast<std::size_t>(map.MapCueCount) >= kChunkMapLimit) {
            map.Overflowed = true;
            return false;
        }
        CueEntry& entry = map.MapCues[static_cast<std::size_t>(map.MapCueCount++)];
        entry.CuePoint = CuePointRecord::FromBytes(bytes);
        // Offset 4 skips the record count at the start of the chunk data.
        const std::uint64_t offset = 4 + std::uint64_t{i} * CuePointRecord::kSize;
        Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08X ", Low(cue.DataPos + offset),
              Signed(cue.DataPos + offset), TraceIdText(entry.CuePoint.CueId).c_str(), cue.Size, 24U);
        return true;
    });

    RiffChunk plst;
    if (!FindPlayList(riff, wave, cue, plst)) {
        return;
    }
    Trace("plst %" PRIu32 " ->", ClaimedRecords(riff, plst));
    riff.ForEachRecord(plst, PlayEntryRecord::kSize, [&](std::uint32_t i, const std::uint8_t* bytes) {
        const PlayEntryRecord entry = PlayEntryRecord::FromBytes(bytes);
        // A play entry for an unmapped cue is dropped; when several name the same cue, the last
        // one wins.
        const int k = FindCue(map, entry.CueId, false);
        if (k < map.MapCueCount) {
            map.MapCues[static_cast<std::size_t>(k)].PlayEntry = entry;
        }
        const std::uint64_t offset = 4 + std::uint64_t{i} * PlayEntryRecord::kSize;
        Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08X", Low(plst.DataPos + offset),
              Signed(plst.DataPos + offset), TraceIdText(entry.CueId).c_str(), plst.Size, 12U);
        return true;
    });
}

/// Maps the sub-chunks of the first "adtl" list up to the end of the file
/// whose whole header lies in the list, as the readers count them: labels go
/// to their mapped cue, documents get a cue of their own when they have none.
void MapAdtlList(const RiffFile& riff, const RiffChunk& wave, ChunkMap& map)
{
    RiffChunk adtl;
    if (!riff.FindListToFileEnd(wave.FirstSubChunkPos(), kAdtlId, adtl)) {
        return;
    }
    map.AdtlList.Id = adtl.Id;
    map.AdtlList.Size = adtl.Size;
    map.AdtlList.DataPos = adtl.DataPos;
    // The list's form type is kept in the first four bytes of the record's data.
    WriteLE32(map.AdtlList.Data.data(), adtl.Type);
    if (adtl.EndPos() > riff.FileSize()) {
        // The walk ends with the file; a save writes the list anew from what it found.
        TraceSizeRepair(adtl.Id, "source", adtl.HeaderPos(), adtl.Size, riff.WalkEnd(adtl) - adtl.DataPos);
    }
    DebugTrace("adtl->");
    // The 4-byte list type is not walked; a size under 4 walks nothing.
    const std::uint64_t listBytes = adtl.Size >= 4 ? adtl.Size - 4U : 0;
    std::uint64_t walked = 0;
    RiffChunk sub;
    // Each sub-chunk needs its whole 8-byte header inside the list: with 30 list bytes and a first
    // sub-chunk of size 10, walked becomes 18 and 26 ≤ 30 lets a second one be read.
    while (walked + 8 <= listBytes && riff.ReadHeaderAt(adtl.FirstSubChunkPos() + walked, sub)) {
        if (static_cast<std::size_t>(map.ListEntryCount) >= kChunkMapLimit) {
            map.Overflowed = true;
            break;
        }
        ChunkRecord& record = map.ListEntries[static_cast<std::size_t>(map.ListEntryCount++)];
        Record(riff, sub, record);
        // `Lead()` gives the cue id that the sub-chunk is matched by.
        const FourCC id = record.Lead();
        if (record.Kind == kFileChunk) {
            // A document creates its cue when none exists, and this can overflow the cue table.
            FindCue(map, id, true);
        } else if (record.Kind == kLablChunk) {
            const int k = FindCue(map, id, false);
            if (k < map.MapCueCount) {
                std::uint8_t text[kLabelTextSize] = {};
                riff.ReadData(sub, 4, text, sizeof text);
                map.MapCues[static_cast<std::size_t>(k)].Label.SetText(FieldText(text));
            }
        }
        Trace("%08" PRIX32 "[%12" PRId32 "] : %s(%s) ,size:%08" PRIX32 " -> next:%08" PRIX32, Low(sub.DataPos),
              Signed(sub.DataPos), TraceIdText(sub.Id).c_str(), TraceIdText(id).c_str(), sub.Size,
              Low(Even(sub.Size) - 4));
        // Header plus padded data: size 5 advances by 14.
        walked += 8 + Even(sub.Size);
    }
}

}  // namespace

// The lower- and upper-case identifier of a kind map to the same kind; any other identifier is
// kOtherChunk.
std::uint32_t ChunkKind(FourCC id)
{
    struct Pair {
        FourCC lower;
        FourCC upper;
        std::uint32_t kind;
    };
    static constexpr Pair kKinds[] = {
        {kBextId, kBextUpperId, kBextChunk}, {kCmcdId, kCmcdUpperId, kCmcdChunk}, {kCueId, kCueUpperId, kCueChunk},
        {kPlstId, kPlstUpperId, kPlstChunk}, {kLablId, kLablUpperId, kLablChunk}, {kFileId, kFileUpperId, kFileChunk},
        {kDataId, kDataUpperId, kDataChunk},
    };
    for (const Pair& pair : kKinds) {
        if (id == pair.lower || id == pair.upper) {
            return pair.kind;
        }
    }
    return kOtherChunk;
}

const ChunkMap& KeldFile::Map() const
{
    // With no map built, callers see an empty static map whose counts are all zero.
    static const ChunkMap empty;
    return map_ ? *map_ : empty;
}

// Reuses the existing allocation when there is one and resets every field.
void KeldFile::ClearChunkMap()
{
    if (map_) {
        *map_ = ChunkMap{};
    } else {
        map_ = std::make_unique<ChunkMap>();
    }
}

// The map is cleared even when the file cannot be opened, leaving it empty with no Source
// identity.
void KeldFile::BuildChunkMap(const std::string& path)
{
    ClearChunkMap();
    const std::unique_ptr<ByteSource> source = OpenFileSource(path);
    if (source) {
        BuildChunkMapFrom(*source);
    }
}

void KeldFile::BuildChunkMapFrom(ByteSource& source)
{
    ClearChunkMap();
    ChunkMap& map = *map_;
    // SourceUnchanged compares a save's source with this identity.
    map.Source = IdentityOf(source.Descriptor());
    const RiffFile riff(source);
    RiffChunk wave;
    // A file without a WAVE form keeps an otherwise empty map.
    if (!riff.FindRiffForm(kWaveForm, wave)) {
        return;
    }
    // The order matters: the play list and adtl labels can only attach to cues already mapped.
    MapTopChunks(riff, WalkLimit(wave), map);
    MapCuePoints(riff, wave, map);
    MapAdtlList(riff, wave, map);
}

// Exact, case-sensitive match on the first chunk with that id; -1 when none.
int KeldFile::FindTopChunk(FourCC id) const
{
    const ChunkMap& map = Map();
    for (int i = 0; i < map.TopChunkCount; ++i) {
        if (map.TopChunks[static_cast<std::size_t>(i)].Id == id) {
            return i;
        }
    }
    return -1;
}

// The lower-case chunk is preferred; 0 means no cue chunk was mapped.
std::uint64_t KeldFile::CueChunkPosition() const
{
    int index = FindTopChunk(kCueId);
    if (index < 0) {
        index = FindTopChunk(kCueUpperId);
    }
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].DataPos;
}

int KeldFile::DataChunkIndex() const
{
    const int index = FindTopChunk(kDataId);
    return index >= 0 ? index : FindTopChunk(kDataUpperId);
}

std::uint64_t KeldFile::DataChunkPosition() const
{
    const int index = DataChunkIndex();
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].DataPos;
}

std::uint32_t KeldFile::DataChunkSize() const
{
    const int index = DataChunkIndex();
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].Size;
}

// Builds an empty map on demand so that a cue can be created before any file was mapped.
int KeldFile::FindMapCue(std::uint32_t id, bool create)
{
    if (!map_) {
        ClearChunkMap();
    }
    return FindCue(*map_, id, create);
}

}  // namespace keld
