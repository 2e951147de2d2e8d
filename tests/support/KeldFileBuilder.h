// Builds KELD and WAVE files byte by byte for tests, including broken ones:
// every size, count and order can be set by hand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/KeldSummary.h"

namespace keld::test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);
void AppendU16(Bytes& bytes, std::uint16_t value);
void AppendU32(Bytes& bytes, std::uint32_t value);

/// One chunk: identifier, data, and optionally a size field that lies.
struct ChunkSpec {
    std::string id;  ///< four characters
    Bytes data;
    std::optional<std::uint32_t> size;  ///< size field to write instead of data.size()
    bool pad = true;                    ///< write the pad byte after odd data
};

/// A "labl" sub-chunk: identifier and text, NUL-terminated unless `terminate` is false.
ChunkSpec Label(std::uint32_t id, std::string_view text, bool terminate = true);
/// A "file" sub-chunk: identifier, media type 0, name, line end, document bytes.
ChunkSpec Document(std::uint32_t id, std::string_view name, std::string_view bytes, std::string_view lineEnd = "\r\n");
/// The anchor identifier of document n (N, O, T and the digit).
std::uint32_t NoteId(int n);

/// A cue point at `offset` with identifier `id`.
CuePointRecord Point(std::uint32_t id, std::uint32_t offset);

/// CM record image with fields set by name (CP932 bytes) and a version.
Bytes CmRecord(const std::map<std::string, std::string>& fields, std::uint16_t version = 100);
/// bext image of 858 bytes with the description set.
Bytes Bext(std::string_view description, std::size_t size = kBextSize);

class KeldFileBuilder {
public:
    /// An empty WAVE file: "RIFF", size, "WAVE" and no chunks.
    KeldFileBuilder() = default;

    /// "fmt " with 16 (or `size`) bytes.
    KeldFileBuilder& Fmt(std::uint16_t channels = 2, std::uint32_t rate = 48000, std::uint16_t bits = 16,
                         std::uint16_t tag = 1, std::size_t size = 16);
    /// "data" with `frames` frames of a test pattern (or silence).
    KeldFileBuilder& Data(std::uint32_t frames, std::uint16_t channels = 2, bool silence = false);
    /// "data" with the given bytes.
    KeldFileBuilder& DataBytes(Bytes samples, std::string id = "data");
    KeldFileBuilder& BextChunk(std::string_view description, std::string id = "bext", std::size_t size = kBextSize);
    KeldFileBuilder& CmcdChunk(const std::map<std::string, std::string>& fields, std::uint16_t version = 100,
                               std::string id = "cmcd");
    /// "cue " with these points; `count` overrides the point count field.
    KeldFileBuilder& Cue(const std::vector<CuePointRecord>& points, std::optional<std::uint32_t> count = {});
    KeldFileBuilder& Plst(const std::vector<PlayEntryRecord>& entries, std::optional<std::uint32_t> count = {});
    /// LIST of type "adtl" with these sub-chunks.
    KeldFileBuilder& Adtl(const std::vector<ChunkSpec>& subChunks, std::string listType = "adtl");
    /// Any chunk.
    KeldFileBuilder& Chunk(ChunkSpec chunk);
    /// The four marks BC$START, BC$STANDBY, BC$END, BC$STOP at these offsets
    /// (ids 1 to 4): cue chunk, play list and labels (plus `extra` sub-chunks).
    KeldFileBuilder& Marks(std::uint32_t start, std::uint32_t standby, std::uint32_t end, std::uint32_t stop,
                           const std::vector<ChunkSpec>& extra = {});

    /// Writes this RIFF size instead of the true one.
    KeldFileBuilder& RiffSize(std::uint32_t size);
    KeldFileBuilder& RiffId(std::string id);
    KeldFileBuilder& Form(std::string form);
    /// Appends bytes after the RIFF chunk (outside its size).
    KeldFileBuilder& Trailing(ChunkSpec chunk);

    Bytes Build() const;
    /// Writes the file and returns its path.
    std::string WriteTo(const std::string& path) const;

private:
    static void AppendChunk(Bytes& out, const ChunkSpec& chunk);

    std::vector<ChunkSpec> chunks_;
    std::vector<ChunkSpec> trailing_;
    std::optional<std::uint32_t> riffSize_;
    std::string riffId_ = "RIFF";
    std::string form_ = "WAVE";
};

}  // namespace keld::test
