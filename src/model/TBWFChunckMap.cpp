// The chunk map of a file.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "ChunkMap.h"
#include "DebugTrace.h"
#include "RiffFile.h"
#include "TBWFChunck.h"

namespace keld {

namespace {

constexpr FourCC kWave = MakeFourCC("WAVE");

/// An identifier as four printable characters for the trace.
std::string IdText(FourCC id)
{
    // Bytes outside 32 to 126 become a dot, so an identifier read from a damaged file puts no
    // control characters into the trace.
    std::string text = FourCCText(id);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            c = '.';
        }
    }
    return text;
}

std::uint64_t Even(std::uint64_t size)
{
    // Rounds up to the next even size, as chunk data is padded: 5 gives 6, 6 stays 6.
    return size + (size & 1U);
}

void Trace(const char* format, auto... values)
{
    // Returns before any formatting when tracing is off; longer lines are cut at 159 characters by
    // snprintf.
    if (!DebugTraceEnabled()) {
        return;
    }
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    DebugTrace(line);
}

/// The trace shows positions in 32 bits, as the map's readers think of them.
std::uint32_t Low(std::uint64_t value)
{
    return static_cast<std::uint32_t>(value);
}

std::int32_t Signed(std::uint64_t value)
{
    // The low 32 bits read as signed: 0x80000000 shows as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::uint32_t ChunkKind(FourCC id)
{
    struct Pair {
        FourCC lower;
        FourCC upper;
        std::uint32_t kind;
    };
    static constexpr Pair kKinds[] = {
        {MakeFourCC("bext"), MakeFourCC("BEXT"), kBextChunk}, {MakeFourCC("cmcd"), MakeFourCC("CMCD"), kCmcdChunk},
        {MakeFourCC("cue "), MakeFourCC("CUE "), kCueChunk},  {MakeFourCC("plst"), MakeFourCC("PLST"), kPlstChunk},
        {MakeFourCC("labl"), MakeFourCC("LABL"), kLablChunk}, {MakeFourCC("file"), MakeFourCC("FILE"), kFileChunk},
        {MakeFourCC("data"), MakeFourCC("DATA"), kDataChunk},
    };
    // Only the all-lower and all-upper spellings match; a mixed spelling such as Bext gives
    // kOtherChunk.
    for (const Pair& pair : kKinds) {
        if (id == pair.lower || id == pair.upper) {
            return pair.kind;
        }
    }
    return kOtherChunk;
}

const ChunkMap& TBWFChunck::Map() const
{
    static const ChunkMap empty;
    // Before any map is built, readers get a shared empty map instead of a null pointer.
    return map_ ? *map_ : empty;
}

void TBWFChunck::ClearChunkMap()
{
    // Afterwards map_ is never null, which BuildChunkMapFrom and FindMapCue rely on when they
    // dereference it.
    if (map_) {
        *map_ = ChunkMap{};
    } else {
        map_ = std::make_unique<ChunkMap>();
    }
}

void TBWFChunck::BuildChunkMap(const std::string& path)
{
    // The old map is dropped even when the file cannot be opened, leaving an empty one.
    ClearChunkMap();
    const std::unique_ptr<ByteSource> source = OpenFileSource(path);
    if (source) {
        BuildChunkMapFrom(*source);
    }
}

void TBWFChunck::BuildChunkMapFrom(ByteSource& source)
{
    ClearChunkMap();
    ChunkMap& map = *map_;
    // The source identity is set before the form check, so a file that is not WAVE still yields a
    // map naming it, with no chunks.
    map.Source = IdentityOf(source.Descriptor());
    RiffFile riff(source);
    RiffChunk wave;
    if (!riff.FindRiffForm(kWave, wave)) {
        return;
    }
    std::uint32_t limit = wave.Size;
    // A size with its top bit set is taken with its bytes reversed: 0xA4010000 becomes 0x000001A4,
    // that is 420.
    if ((limit & 0x80000000U) != 0) {
        limit = (limit >> 24) | ((limit >> 8) & 0xFF00U) | ((limit << 8) & 0xFF0000U) | (limit << 24);
    }

    // Top-level chunks.
    std::uint64_t position = 12;
    RiffChunk chunk;
    // The walk starts after the 12-byte RIFF header and reads at least one header even when the
    // limit is 12 or less; it stops at the first header not wholly in the file, when the table is
    // full, or once the next position reaches the limit.
    do {
        if (!riff.ReadHeaderAt(position, chunk)) {
            break;
        }
        if (static_cast<std::size_t>(map.TopChunkCount) >= kChunkMapLimit) {
            map.Overflowed = true;
            break;
        }
        ChunkRecord& record = map.TopChunks[static_cast<std::size_t>(map.TopChunkCount++)];
        record.Id = chunk.Id;
        record.Size = chunk.Size;
        record.DataPos = chunk.DataPos;
        record.Kind = ChunkKind(chunk.Id);
        // Keeps the first four data bytes of each chunk; ReadData stops at the chunk's data end
        // and the file's end.
        riff.ReadData(chunk, 0, record.Data.data(), 4);
        map.HasBext = map.HasBext || record.Kind == kBextChunk;
        map.HasCmcd = map.HasCmcd || record.Kind == kCmcdChunk;
        map.HasCue = map.HasCue || record.Kind == kCueChunk;
        Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08" PRIX32, Low(chunk.DataPos),
              Signed(chunk.DataPos), IdText(chunk.Id).c_str(), chunk.Size, Low(Even(chunk.Size)));
        // NextPos lies at least 8 bytes past the header just read, so each pass moves forward.
        position = chunk.NextPos();
    } while (position < limit);

    // Cue points.
    RiffChunk cue;
    if (riff.FindChunk(wave, MakeFourCC("cue "), cue)) {
        std::uint8_t count[4] = {};
        riff.ReadData(cue, 0, count, sizeof count);
        const std::uint32_t claimed = ReadLE32(count);
        Trace("cue %" PRIu32 " ->", claimed);
        // The claimed count is not trusted: the loop stops at the first record not wholly inside
        // the chunk and the file, so a chunk of 4 plus two records ends after two records whatever
        // the count says.
        for (std::uint32_t i = 0; i < claimed; ++i) {
            std::uint8_t bytes[CuePointRecord::kSize] = {};
            // Computed in 64 bits, so i times the record size cannot wrap for a large claimed
            // count.
            const std::uint64_t offset = 4 + std::uint64_t{i} * CuePointRecord::kSize;
            if (riff.ReadData(cue, offset, bytes, sizeof bytes) != sizeof bytes) {
                break;
            }
            if (static_cast<std::size_t>(map.MapCueCount) >= kChunkMapLimit) {
                map.Overflowed = true;
                break;
            }
            CueEntry& entry = map.MapCues[static_cast<std::size_t>(map.MapCueCount++)];
            entry.CuePoint = CuePointRecord::FromBytes(bytes);
            Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08X ", Low(cue.DataPos + offset),
                  Signed(cue.DataPos + offset), IdText(entry.CuePoint.CueId).c_str(), cue.Size, 24U);
        }
    }

    // Play list, anywhere in the RIFF.
    RiffChunk plst;
    if (riff.FindChunk(wave, MakeFourCC("plst"), plst)) {
        std::uint8_t count[4] = {};
        riff.ReadData(plst, 0, count, sizeof count);
        const std::uint32_t claimed = ReadLE32(count);
        Trace("plst %" PRIu32 " ->", claimed);
        for (std::uint32_t i = 0; i < claimed; ++i) {
            std::uint8_t bytes[PlayEntryRecord::kSize] = {};
            const std::uint64_t offset = 4 + std::uint64_t{i} * PlayEntryRecord::kSize;
            if (riff.ReadData(plst, offset, bytes, sizeof bytes) != sizeof bytes) {
                break;
            }
            const PlayEntryRecord entry = PlayEntryRecord::FromBytes(bytes);
            // Without creating, FindMapCue returns MapCueCount for an id with no cue point, so
            // play entries for unknown ids are skipped; a later play entry for the same id
            // replaces an earlier one.
            const int k = FindMapCue(entry.CueId, false);
            if (k < map.MapCueCount) {
                map.MapCues[static_cast<std::size_t>(k)].PlayEntry = entry;
            }
            Trace("%08" PRIX32 "[%12" PRId32 "] : %s ,size:%08" PRIX32 " -> next:%08X", Low(plst.DataPos + offset),
                  Signed(plst.DataPos + offset), IdText(entry.CueId).c_str(), plst.Size, 12U);
        }
    }

    // The "adtl" list.
    RiffChunk adtl;
    // The search starts at the first sub-chunk of the WAVE form but may go past the RIFF data's
    // end, so a list placed after it is still found.
    if (riff.FindListToFileEnd(wave.FirstSubChunkPos(), MakeFourCC("adtl"), adtl)) {
        map.AdtlList.Id = adtl.Id;
        map.AdtlList.Size = adtl.Size;
        map.AdtlList.DataPos = adtl.DataPos;
        WriteLE32(map.AdtlList.Data.data(), adtl.Type);
        DebugTrace("adtl->");
        // Sub-chunks fill the list's data after its 4-byte type: a Size of 40 leaves 36 bytes, and
        // a Size below 4 leaves none.
        const std::uint64_t listBytes = adtl.Size >= 4 ? adtl.Size - 4U : 0;
        std::uint64_t walked = 0;
        RiffChunk sub;
        // A sub-chunk counts when its whole header lies in the list, as for the readers.
        while (walked + 8 <= listBytes && riff.ReadHeaderAt(adtl.FirstSubChunkPos() + walked, sub)) {
            if (static_cast<std::size_t>(map.ListEntryCount) >= kChunkMapLimit) {
                map.Overflowed = true;
                break;
            }
            ChunkRecord& record = map.ListEntries[static_cast<std::size_t>(map.ListEntryCount++)];
            record.Id = sub.Id;
            record.Size = sub.Size;
            record.DataPos = sub.DataPos;
            record.Kind = ChunkKind(sub.Id);
            riff.ReadData(sub, 0, record.Data.data(), 4);
            const FourCC id = record.Lead();
            // A file chunk adds a cue entry for its lead id when none exists, while a labl chunk
            // only labels an entry already there.
            if (record.Kind == kFileChunk) {
                FindMapCue(id, true);
            } else if (record.Kind == kLablChunk) {
                const int k = FindMapCue(id, false);
                if (k < map.MapCueCount) {
                    std::uint8_t text[kLabelTextSize] = {};
                    // The label text follows the 4-byte cue id; the buffer starts zeroed, so a
                    // short read leaves zeros after the text.
                    riff.ReadData(sub, 4, text, sizeof text);
                    map.MapCues[static_cast<std::size_t>(k)].Label.SetText(FieldText(text));
                }
            }
            Trace("%08" PRIX32 "[%12" PRId32 "] : %s(%s) ,size:%08" PRIX32 " -> next:%08" PRIX32, Low(sub.DataPos),
                  Signed(sub.DataPos), IdText(sub.Id).c_str(), IdText(id).c_str(), sub.Size,
                  Low(Even(sub.Size) - 4));
            // With 36 list bytes, a sub-chunk of size 9 moves walked by 8 plus 10 to 18; the next
            // header needs bytes 18 to 26, which fit since 26 is at most 36.
            walked += 8 + Even(sub.Size);
        }
    }
}

int TBWFChunck::FindTopChunk(FourCC id) const
{
    const ChunkMap& map = Map();
    for (int i = 0; i < map.TopChunkCount; ++i) {
        // Exact identifier match, first in file order.
        if (map.TopChunks[static_cast<std::size_t>(i)].Id == id) {
            return i;
        }
    }
    return -1;
}

std::uint64_t TBWFChunck::CueChunkPosition() const
{
    int index = FindTopChunk(MakeFourCC("cue "));
    if (index < 0) {
        index = FindTopChunk(MakeFourCC("CUE "));
    }
    // 0 stands for no cue chunk; a top-level data position is never 0, since the first one is 20.
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].DataPos;
}

int TBWFChunck::DataChunkIndex() const
{
    const int index = FindTopChunk(MakeFourCC("data"));
    return index >= 0 ? index : FindTopChunk(MakeFourCC("DATA"));
}

std::uint64_t TBWFChunck::DataChunkPosition() const
{
    const int index = DataChunkIndex();
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].DataPos;
}

std::uint32_t TBWFChunck::DataChunkSize() const
{
    const int index = DataChunkIndex();
    // The size as the header claims it, not clamped to the file.
    return index < 0 ? 0 : Map().TopChunks[static_cast<std::size_t>(index)].Size;
}

int TBWFChunck::FindMapCue(std::uint32_t id, bool create)
{
    if (!map_) {
        ClearChunkMap();
    }
    ChunkMap& map = *map_;
    for (int i = 0; i < map.MapCueCount; ++i) {
        if (map.MapCues[static_cast<std::size_t>(i)].CuePoint.CueId == id) {
            return i;
        }
    }
    // When the table is full nothing is added: Overflowed is set and the count is returned as for
    // a miss.
    if (create && static_cast<std::size_t>(map.MapCueCount) >= kChunkMapLimit) {
        map.Overflowed = true;
    } else if (create) {
        CueEntry& entry = map.MapCues[static_cast<std::size_t>(map.MapCueCount)];
        // The slot is reset so no field of a previous entry remains, and the new cue point names
        // the data chunk.
        entry = CueEntry{};
        entry.CuePoint.CueId = id;
        entry.CuePoint.ChunkId = MakeFourCC("data");
        return map.MapCueCount++;
    }
    // One past the last entry stands for not found, so callers compare the result with MapCueCount
    // rather than with -1.
    return map.MapCueCount;
}

}  // namespace keld
