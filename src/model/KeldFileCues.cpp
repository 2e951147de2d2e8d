// Cue points, labels, documents of the cue table, and the times derived from them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "model/ChunkIds.h"
#include "model/Cp932.h"
#include "model/CueChunks.h"
#include "model/KeldFile.h"
#include "model/RiffFile.h"

namespace keld {

namespace {

/// Reads the name line of a "file" sub-chunk: the bytes from offset 8 up to a
/// CR, and the byte after the CR. Returns the name (at most `limit` bytes kept).
std::string ReadDocumentName(const RiffFile& riff, const RiffChunk& chunk, std::size_t limit)
{
    // Reads the data in 512-byte blocks starting after the 8-byte head, until a block holds a CR
    // or a read returns 0 bytes; a name with no CR is returned as read so far.
    std::string name;
    std::uint8_t block[512];
    std::uint64_t offset = 8;
    for (;;) {
        const std::size_t got = riff.ReadData(chunk, offset, block, sizeof block);
        if (got == 0) {
            return name;
        }
        const void* cr = std::memchr(block, '\r', got);
        const std::size_t take =
            cr != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - block) : got;
        // Bytes beyond `limit` are dropped, but the scan goes on, so the loop still ends only at
        // the CR or the end of the data.
        if (name.size() < limit) {
            name.append(reinterpret_cast<const char*>(block), std::min(take, limit - name.size()));
        }
        if (cr != nullptr) {
            return name;
        }
        offset += got;
    }
}

}  // namespace

int KeldFile::ReadCueList()
{
    // Paired with the EndAccess at the end. There is no early return, so every path closes again;
    // inside ReadSummary's pair the file stays open.
    BeginAccess();
    int found = 0;
    // Everything is reset first, so a repeated call rebuilds the table; `cueCount_` must be 0 here
    // because entryWithId and AddAnchor both work from it.
    cueCount_ = 0;
    playCount_ = 0;
    documentCount_ = 0;
    cueChunkFound_ = false;
    Summary.CueTable.clear();
    if (handle_) {
        RiffFile riff(*handle_);
        RiffChunk wave;
        if (riff.FindRiffForm(kWaveForm, wave)) {
            // A linear search over the first `cueCount_` entries, where the first match wins for a
            // duplicate id. Because `cueCount_` grows in AddAnchor, anchors added later are found
            // too.
            auto entryWithId = [this](std::uint32_t id) -> CueEntry* {
                for (int i = 0; i < cueCount_; ++i) {
                    if (Summary.CueTable[static_cast<std::size_t>(i)].CuePoint.CueId == id) {
                        return &Summary.CueTable[static_cast<std::size_t>(i)];
                    }
                }
                return nullptr;
            };

            RiffChunk cue;
            if (FindCueChunk(riff, wave, cue)) {
                cueChunkFound_ = true;
                // Records from index kSummaryCueLimit on are refused, so the table holds at most
                // that many cue points.
                riff.ForEachRecord(cue, CuePointRecord::kSize, [this](std::uint32_t i, const std::uint8_t* record) {
                    if (i >= kSummaryCueLimit) {
                        return false;
                    }
                    Summary.CueTable.emplace_back().CuePoint = CuePointRecord::FromBytes(record);
                    return true;
                });
                cueCount_ = static_cast<int>(Summary.CueTable.size());

                RiffChunk plst;
                // The play list is looked for only when a cue chunk was found. Play entries whose
                // cue id matches no cue point are skipped but still counted in `playCount_`, which
                // is clamped to INT32_MAX.
                if (FindPlayList(riff, wave, cue, plst)) {
                    const std::uint32_t entries = riff.ForEachRecord(
                        plst, PlayEntryRecord::kSize, [&](std::uint32_t, const std::uint8_t* record) {
                            const PlayEntryRecord entry = PlayEntryRecord::FromBytes(record);
                            if (CueEntry* target = entryWithId(entry.CueId)) {
                                target->PlayEntry = entry;
                            }
                            return true;
                        });
                    playCount_ = static_cast<int>(std::min<std::uint32_t>(entries, INT32_MAX));
                }
            }

            RiffChunk adtl;
            // The "adtl" list is searched whether or not a cue chunk exists, and it alone decides
            // the return value.
            if (riff.FindListToFileEnd(wave.FirstSubChunkPos(), kAdtlId, adtl)) {
                found = 1;
                // Labels are read in a first pass and documents in a second. Anchors are only made
                // in the second pass, so a label whose id has no cue point is dropped even when a
                // document with that id follows; that anchor keeps its BC$NOTE label.
                riff.ForEachSubChunk(adtl, [&](const RiffChunk& sub) {
                    if (sub.Id == kLablId) {
                        // Zeroed, so label data shorter than the buffer leaves the rest of the
                        // text zero.
                        std::uint8_t record[4 + kLabelTextSize] = {};
                        riff.ReadData(sub, 0, record, sizeof record);
                        const std::uint32_t id = ReadLE32(record);
                        if (CueEntry* target = entryWithId(id)) {
                            target->Label.LabelId = id;
                            target->Label.SetText(FieldText({record + 4, kLabelTextSize}));
                        }
                    }
                    return true;
                });
                riff.ForEachSubChunk(adtl, [&](const RiffChunk& sub) {
                    if (sub.Id != kFileId) {
                        return true;
                    }
                    std::uint8_t head[8] = {};
                    riff.ReadData(sub, 0, head, sizeof head);
                    DocumentRecord document;
                    document.DocumentId = ReadLE32(head);
                    document.MediaType = ReadLE32(head + 4);
                    // Kept one byte short of kDocumentNameSize, so the copy below fits in
                    // DocumentName with a byte to spare.
                    const std::string name = ReadDocumentName(riff, sub, kDocumentNameSize - 1);
                    std::copy(name.begin(), name.end(), document.DocumentName.begin());
                    document.DocumentPosition = sub.DataPos;
                    document.DocumentChunkSize = sub.Size;
                    document.DocumentKind = DocumentKindOf(name);
                    // A document with no cue point gets an anchor entry. When the table is full it
                    // is left out of the table but still counted in `documentCount_`. A second
                    // document with the same id replaces the first on that entry.
                    CueEntry* target = entryWithId(document.DocumentId);
                    if (target == nullptr) {
                        const int index = AddAnchor(document.DocumentId);
                        target = index >= 0 ? &Summary.CueTable[static_cast<std::size_t>(index)] : nullptr;
                    }
                    if (target != nullptr) {
                        target->Document = document;
                    }
                    ++documentCount_;
                    return true;
                });
            }
        }
    }
    EndAccess();
    return found;
}

int KeldFile::AddAnchor(std::uint32_t id)
{
    // Uses the same limit as the cue points read, so anchors can only fill what the cue chunk left
    // free.
    if (cueCount_ < 0 || static_cast<std::size_t>(cueCount_) >= kSummaryCueLimit) {
        return -1;
    }
    const int index = cueCount_;
    const auto slot = static_cast<std::size_t>(index);
    // Normally the table size equals `cueCount_`, so this appends exactly one entry, which is then
    // reset.
    Summary.CueTable.resize(std::max(Summary.CueTable.size(), slot + 1));
    CueEntry& entry = Summary.CueTable[slot];
    entry = CueEntry{};
    entry.CuePoint.CueId = id;
    entry.CuePoint.PlayOrder = 1;
    entry.CuePoint.ChunkId = kDataId;
    entry.Label.LabelId = id;
    // A nonzero top byte of the id becomes a suffix character: top byte 0x41 gives "BC$NOTEA", and
    // top byte 0 gives plain "BC$NOTE".
    const char digit = static_cast<char>(id >> 24);
    entry.Label.SetText(std::string("BC$NOTE") + (digit != '\0' ? std::string(1, digit) : std::string()));
    ++cueCount_;
    return index;
}

int KeldFile::FindLabel(std::string_view text) const
{
    const auto cues = Summary.Cues();
    // Counts the matching labels and keeps the one with the lowest sample offset; on a tie the
    // earlier entry stays.
    int matches = 0;
    int smallest = -1;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (!cp932::EqualsNoCase(cues[i].Label.Text(), text)) {
            continue;
        }
        ++matches;
        if (smallest < 0
            || cues[i].CuePoint.SampleOffset < cues[static_cast<std::size_t>(smallest)].CuePoint.SampleOffset) {
            smallest = static_cast<int>(i);
        }
    }
    if (matches == 0) {
        return -1;
    }
    // With one match, that entry is returned. With several, the lowest offset wins. Either way it
    // counts only when the entry has a label.
    if (matches == 1) {
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (cp932::EqualsNoCase(cues[i].Label.Text(), text)) {
                return cues[i].HasLabel() ? static_cast<int>(i) : -1;
            }
        }
    }
    return cues[static_cast<std::size_t>(smallest)].HasLabel() ? smallest : -1;
}

std::uint32_t KeldFile::LabelOffset(std::string_view label) const
{
    const int index = FindLabel(label);
    return index < 0 ? kNoOffset : Summary.CueTable[static_cast<std::size_t>(index)].CuePoint.SampleOffset;
}

std::string KeldFile::LabelTimeText(std::string_view label) const
{
    const std::uint32_t offset = LabelOffset(label);
    // Offsets of 2^31 and above, kNoOffset included, show as the missing-cue text.
    if (static_cast<std::int32_t>(offset) < 0) {
        return std::string(kNoTimeText);
    }
    return TimeText(offset);
}

std::string KeldFile::TimeText(std::uint32_t offset) const
{
    const std::uint32_t rate = Summary.Format.SamplesPerSec;
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    std::uint32_t hundredths = 0;
    // With rate 0 the text is "00:00:00.00". Example: offset 100000 at 48000 gives 2 s and a
    // remainder of 4000, and 4000*100/48000 = 8, so "00:00:02.08". The product is taken in 64 bits
    // because the remainder can be close to 2^32. Hours do not wrap.
    if (rate != 0) {
        const std::uint32_t total = offset / rate;
        hours = total / 3600;
        minutes = (total % 3600) / 60;
        seconds = total % 60;
        hundredths = static_cast<std::uint32_t>(std::uint64_t{offset % rate} * 100 / rate);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32 ".%02" PRIu32, hours, minutes, seconds,
                  hundredths);
    return text;
}

std::int32_t KeldFile::OffsetMilliseconds(std::uint32_t offset) const
{
    const std::uint64_t rate = Summary.Format.SamplesPerSec;
    if (rate == 0) {
        return 0;
    }
    const std::uint64_t remainder = offset % rate;
    // Only the fraction is rounded up. Example: offset 100000 at 48000 gives 2000 +
    // (4000000+47999)/48000 = 2084 ms. Large offsets at low rates are clamped to INT32_MAX.
    const std::uint64_t milliseconds = (offset / rate) * 1000 + (remainder * 1000 + rate - 1) / rate;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(milliseconds, std::numeric_limits<std::int32_t>::max()));
}

void KeldFile::UpdateCMLength()
{
    const std::uint32_t rate = Summary.Format.SamplesPerSec;
    // The difference is taken in 32-bit unsigned arithmetic. Example: standby 48000 and end
    // 1488000 at 48000 give 1440000 frames, which is 30.0 s.
    const std::uint32_t frames = EndOffset() - StandbyOffset();
    Summary.CMActualLength = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
}

std::int64_t KeldFile::CMActualMilliseconds() const
{
    const std::uint64_t rate = Summary.Format.SamplesPerSec;
    const std::uint32_t frames = EndOffset() - StandbyOffset();
    // The product is taken in 64 bits because frames*1000 passes 2^32 for long spans:
    // 1440000*1000/48000 = 30000 ms.
    return rate == 0 ? 0 : static_cast<std::int64_t>(std::uint64_t{frames} * 1000 / rate);
}

}  // namespace keld
