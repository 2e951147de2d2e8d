/*
 * Builds RIFF-style byte images for tests, so readers can be fed well-formed and deliberately
 * broken files. Free helpers make the payloads of single chunks (labels, documents, cue points, CM
 * records, bext). KeldFileBuilder gathers ChunkSpecs in the order its methods are called. Build
 * writes the outer header, the chunks and then the trailing chunks. Each ChunkSpec can carry its
 * own size and padding choice, and the builder can force the outer id, form and size, so headers
 * that disagree with their contents are possible. WriteTo builds the image and puts it on disk,
 * throwing if the write fails.
 */
#include "KeldFileBuilder.h"

#include <fstream>
#include <stdexcept>

#include "model/CmRecordLayout.h"
#include "model/FileSystem.h"
#include "model/FourCC.h"

namespace keld::test {

// Copies the characters byte for byte, with no terminator.
Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Little-endian: 0x1234 appends 0x34 then 0x12.
void AppendU16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(Bytes& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

// The chunk holds the 4-byte id, the text, and an optional zero byte from the zero-filled buffer.
// "BC$START" with the terminator gives 13 bytes, an odd length that AppendChunk pads.
ChunkSpec Label(std::uint32_t id, std::string_view text, bool terminate)
{
    Bytes data(4 + text.size() + (terminate ? 1 : 0), 0);
    WriteLE32(data.data(), id);
    std::copy(text.begin(), text.end(), data.begin() + 4);
    return ChunkSpec{"labl", std::move(data), {}, true};
}

ChunkSpec Document(std::uint32_t id, std::string_view name, std::string_view bytes, std::string_view lineEnd)
{
    // Id at offset 0, four bytes left zero, then the name, the line end and the content, with no
    // separator beyond what lineEnd supplies.
    Bytes data(8 + name.size() + lineEnd.size() + bytes.size(), 0);
    WriteLE32(data.data(), id);
    auto out = std::copy(name.begin(), name.end(), data.begin() + 8);
    out = std::copy(lineEnd.begin(), lineEnd.end(), out);
    std::copy(bytes.begin(), bytes.end(), out);
    return ChunkSpec{"file", std::move(data), {}, true};
}

std::uint32_t NoteId(int n)
{
    // n is shifted into the highest byte and added to the FourCC value, so different n give
    // different ids.
    return MakeFourCC("NOT0") + (static_cast<std::uint32_t>(n) << 24);
}

CuePointRecord Point(std::uint32_t id, std::uint32_t offset)
{
    // Only the id and the offset vary. The chunk id is "data" and every other field is 0.
    return CuePointRecord{id, 0, MakeFourCC("data"), 0, 0, offset};
}

// Starts from a zeroed record and sets the version. An unknown field name throws, so a misspelt
// field fails the test instead of vanishing.
Bytes CmRecord(const std::map<std::string, std::string>& fields, std::uint16_t version)
{
    CmRecordImage record{};
    SetCmVersion(record, version);
    for (const auto& [name, text] : fields) {
        const auto field = FindCmField(name);
        if (!field) {
            throw std::invalid_argument("no CM field " + name);
        }
        StoreField(CmFieldBytes(record, *field), text);
    }
    return Bytes(record.begin(), record.end());
}

Bytes Bext(std::string_view description, std::size_t size)
{
    Bytes bext(size, 0);
    // Writes into the first kDescriptionSize bytes at most, clipped to `size` when the buffer is
    // smaller.
    StoreField(std::span(bext).first(std::min(size, kDescriptionSize)), description);
    return bext;
}

KeldFileBuilder& KeldFileBuilder::Fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag,
                                      std::size_t size)
{
    Bytes data;
    // For 2 channels of 16 bits this is 4, and the byte rate is then 48000 × 4 = 192000. The cast
    // truncates any overflow.
    const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    AppendU16(data, tag);
    AppendU16(data, channels);
    AppendU32(data, rate);
    AppendU32(data, rate * blockAlign);
    AppendU16(data, blockAlign);
    AppendU16(data, bits);
    // The 16 bytes written are padded with zeros, or cut, to `size`, which allows odd fmt chunks.
    data.resize(size, 0);
    return Chunk({"fmt ", data, {}, true});
}

KeldFileBuilder& KeldFileBuilder::Data(std::uint32_t frames, std::uint16_t channels, bool silence)
{
    Bytes samples;
    samples.reserve(std::size_t{frames} * channels * 2);
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // Gives values from -10000 to 9999 that differ per frame and channel. For f=1 and c=1,
            // 1037 % 20000 - 10000 gives -8963.
            const int value = silence ? 0 : static_cast<int>((f * 37U + c * 1000U) % 20000U) - 10000;
            AppendU16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
        }
    }
    return DataBytes(std::move(samples));
}

KeldFileBuilder& KeldFileBuilder::DataBytes(Bytes samples, std::string id)
{
    return Chunk({std::move(id), std::move(samples), {}, true});
}

KeldFileBuilder& KeldFileBuilder::BextChunk(std::string_view description, std::string id, std::size_t size)
{
    return Chunk({std::move(id), Bext(description, size), {}, true});
}

KeldFileBuilder& KeldFileBuilder::CmcdChunk(const std::map<std::string, std::string>& fields, std::uint16_t version,
                                            std::string id)
{
    return Chunk({std::move(id), CmRecord(fields, version), {}, true});
}

KeldFileBuilder& KeldFileBuilder::Cue(const std::vector<CuePointRecord>& points, std::optional<std::uint32_t> count)
{
    Bytes data;
    // An explicit count lets the header disagree with the number of points written.
    AppendU32(data, count.value_or(static_cast<std::uint32_t>(points.size())));
    for (const CuePointRecord& point : points) {
        std::uint8_t bytes[CuePointRecord::kSize];
        point.ToBytes(bytes);
        data.insert(data.end(), bytes, bytes + sizeof bytes);
    }
    return Chunk({"cue ", data, {}, true});
}

KeldFileBuilder& KeldFileBuilder::Plst(const std::vector<PlayEntryRecord>& entries, std::optional<std::uint32_t> count)
{
    Bytes data;
    // As with Cue, an explicit count can differ from the entries written.
    AppendU32(data, count.value_or(static_cast<std::uint32_t>(entries.size())));
    for (const PlayEntryRecord& entry : entries) {
        std::uint8_t bytes[PlayEntryRecord::kSize];
        entry.ToBytes(bytes);
        data.insert(data.end(), bytes, bytes + sizeof bytes);
    }
    return Chunk({"plst", data, {}, true});
}

KeldFileBuilder& KeldFileBuilder::Adtl(const std::vector<ChunkSpec>& subChunks, std::string listType)
{
    // The LIST payload is the list type followed by whole sub-chunks, each with its own header and
    // padding.
    Bytes data = ToBytes(listType);
    for (const ChunkSpec& sub : subChunks) {
        AppendChunk(data, sub);
    }
    return Chunk({"LIST", data, {}, true});
}

KeldFileBuilder& KeldFileBuilder::Chunk(ChunkSpec chunk)
{
    // Chunks are written in the order of these calls, which decides the file's layout.
    chunks_.push_back(std::move(chunk));
    return *this;
}

KeldFileBuilder& KeldFileBuilder::Marks(std::uint32_t start, std::uint32_t standby, std::uint32_t end,
                                        std::uint32_t stop, const std::vector<ChunkSpec>& extra)
{
    // Appends three chunks: cue, plst and a LIST whose labels name the four points. The extra
    // sub-chunks follow the labels.
    Cue({Point(1, start), Point(2, standby), Point(3, end), Point(4, stop)});
    Plst({{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}});
    std::vector<ChunkSpec> subChunks = {Label(1, "BC$START"), Label(2, "BC$STANDBY"), Label(3, "BC$END"),
                                        Label(4, "BC$STOP")};
    subChunks.insert(subChunks.end(), extra.begin(), extra.end());
    return Adtl(subChunks);
}

KeldFileBuilder& KeldFileBuilder::RiffSize(std::uint32_t size)
{
    // Forces the outer size, and Build then writes it instead of the computed one.
    riffSize_ = size;
    return *this;
}

KeldFileBuilder& KeldFileBuilder::RiffId(std::string id)
{
    riffId_ = std::move(id);
    return *this;
}

KeldFileBuilder& KeldFileBuilder::Form(std::string form)
{
    form_ = std::move(form);
    return *this;
}

KeldFileBuilder& KeldFileBuilder::Trailing(ChunkSpec chunk)
{
    // Trailing chunks are written after the outer size is fixed, so they lie outside the counted
    // size.
    trailing_.push_back(std::move(chunk));
    return *this;
}

void KeldFileBuilder::AppendChunk(Bytes& out, const ChunkSpec& chunk)
{
    // Ids of any other length would shift every later chunk, so they throw.
    if (chunk.id.size() != 4) {
        throw std::invalid_argument("chunk identifier must have 4 characters: " + chunk.id);
    }
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    // An explicit size can disagree with the data actually written.
    AppendU32(out, chunk.size.value_or(static_cast<std::uint32_t>(chunk.data.size())));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // The pad byte goes after odd-length data and is not counted in the size. A 13-byte label
    // takes 8 + 13 + 1 = 22 bytes.
    if (chunk.pad && (chunk.data.size() & 1U) != 0) {
        out.push_back(0);
    }
}

Bytes KeldFileBuilder::Build() const
{
    Bytes out = ToBytes(riffId_);
    // Placeholder for the outer size, patched once all chunks are written.
    AppendU32(out, 0);
    out.insert(out.end(), form_.begin(), form_.end());
    for (const ChunkSpec& chunk : chunks_) {
        AppendChunk(out, chunk);
    }
    // The size excludes the 8-byte id and size field. A "WAVE" form with no chunks is 12 bytes and
    // gets a size of 4.
    const auto size = riffSize_.value_or(static_cast<std::uint32_t>(out.size() - 8));
    for (int i = 0; i < 4; ++i) {
        out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((size >> (8 * i)) & 0xFF);
    }
    for (const ChunkSpec& chunk : trailing_) {
        AppendChunk(out, chunk);
    }
    return out;
}

std::string KeldFileBuilder::WriteTo(const std::string& path) const
{
    const Bytes bytes = Build();
    // Truncates any earlier file, so a shorter image leaves no old bytes behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    // Returns the path so a call can name and create a file in one expression.
    return path;
}

}  // namespace keld::test
