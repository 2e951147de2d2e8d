/*
 * Decodes and encodes the fixed little-endian records of the "fmt ", "cue " and "plst" chunks
 * field by field at fixed offsets, and reads or fills the NUL-padded text arrays of labels and
 * document names. FromBytes and ToBytes do no bounds checks, so the caller must supply at least
 * kSize bytes.
 */
#include "model/KeldSummary.h"

#include <algorithm>

#include "model/Cp932.h"

namespace keld {

WaveFormat WaveFormat::FromBytes(const std::uint8_t* bytes)
{
    WaveFormat format;
    // Offsets follow the field widths 2, 2, 4, 4, 2, 2 and 2, so ExtensionSize ends at byte 18,
    // which is kSize.
    format.FormatTag = ReadLE16(bytes);
    format.Channels = ReadLE16(bytes + 2);
    format.SamplesPerSec = ReadLE32(bytes + 4);
    format.AvgBytesPerSec = ReadLE32(bytes + 8);
    format.BlockAlign = ReadLE16(bytes + 12);
    format.BitsPerSample = ReadLE16(bytes + 14);
    format.ExtensionSize = ReadLE16(bytes + 16);
    return format;
}

CuePointRecord CuePointRecord::FromBytes(const std::uint8_t* bytes)
{
    CuePointRecord point;
    point.CueId = ReadLE32(bytes);
    point.PlayOrder = ReadLE32(bytes + 4);
    point.ChunkId = ReadLE32(bytes + 8);
    point.ChunkStart = ReadLE32(bytes + 12);
    point.BlockStart = ReadLE32(bytes + 16);
    point.SampleOffset = ReadLE32(bytes + 20);
    return point;
}

// Writes at the same offsets FromBytes reads, so decoding and re-encoding gives back the same 24
// bytes.
void CuePointRecord::ToBytes(std::uint8_t* bytes) const
{
    WriteLE32(bytes, CueId);
    WriteLE32(bytes + 4, PlayOrder);
    WriteLE32(bytes + 8, ChunkId);
    WriteLE32(bytes + 12, ChunkStart);
    WriteLE32(bytes + 16, BlockStart);
    WriteLE32(bytes + 20, SampleOffset);
}

PlayEntryRecord PlayEntryRecord::FromBytes(const std::uint8_t* bytes)
{
    PlayEntryRecord entry;
    entry.CueId = ReadLE32(bytes);
    entry.Length = ReadLE32(bytes + 4);
    entry.Loops = ReadLE32(bytes + 8);
    return entry;
}

void PlayEntryRecord::ToBytes(std::uint8_t* bytes) const
{
    WriteLE32(bytes, CueId);
    WriteLE32(bytes + 4, Length);
    WriteLE32(bytes + 8, Loops);
}

std::string LabelRecord::Text() const
{
    return FieldText({reinterpret_cast<const std::uint8_t*>(LabelText.data()), LabelText.size()});
}

void LabelRecord::SetText(std::string_view text)
{
    // Clearing first removes the tail of a longer earlier label, and copying at most 15 bytes
    // keeps the last byte NUL; a 20-byte text keeps its first 15 bytes.
    LabelText.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), LabelText.size() - 1), LabelText.begin());
}

std::uint8_t DocumentKindOf(std::string_view name)
{
    // The name only has to contain the text anywhere, and PDF is tested first, so "a.csv.pdf" and
    // "a.pdf.csv" are both PDF.
    if (cp932::ContainsNoCase(name, ".PDF")) {
        return kPdfDocument;
    }
    return cp932::ContainsNoCase(name, ".CSV") ? kCsvDocument : kOtherDocument;
}

std::string DocumentRecord::Name() const
{
    return FieldText({reinterpret_cast<const std::uint8_t*>(DocumentName.data()), DocumentName.size()});
}

}  // namespace keld
