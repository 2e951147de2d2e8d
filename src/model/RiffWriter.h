// Writes RIFF chunks to a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/FourCC.h"

namespace keld {

/// Writes a RIFF file chunk by chunk. Chunks nest like brackets: `BeginChunk`
/// writes a header, `EndChunk` fills in its size and adds the pad byte after
/// odd-sized data. Any failed write makes `Ok()` false for good.
class RiffWriter {
public:
    enum class Mode {
        Create,  ///< create the file, replacing an existing one
        Append,  ///< open an existing RIFF file of form "WAVE" and add chunks at its end
    };

    /// Opens `path`. In Append mode the RIFF chunk is open: chunks written go
    /// at the end of the file and `Close` sets the RIFF size to cover them.
    /// `Ok()` is false when the file cannot be opened (or, appending, is not
    /// a RIFF file of form "WAVE").
    explicit RiffWriter(const std::string& path, Mode mode = Mode::Create);
    /// The same on the open file `fd` (opened for reading and writing), which
    /// stays open: the writer works on a duplicate of it. In Create mode the
    /// file is emptied first.
    RiffWriter(int fd, Mode mode);
    ~RiffWriter();
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;

    bool Ok() const { return file_ != nullptr && ok_; }

    /// Starts a chunk with identifier `id`.
    void BeginChunk(FourCC id);
    /// Starts a "RIFF" or "LIST" chunk of type `type`.
    void BeginList(FourCC id, FourCC type);
    /// Appends data to the innermost open chunk.
    void Write(const void* data, std::size_t size);
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    /// Overwrites bytes at an absolute position before the end, then returns to the end.
    void WriteAt(std::uint64_t position, const void* data, std::size_t size);
    /// Current end of the file.
    std::uint64_t Position() const { return position_; }
    /// Closes the innermost open chunk: sets its size, writes the pad byte.
    void EndChunk();
    /// Closes all open chunks and the file; true when everything was written.
    bool Close();

private:
    void Start(Mode mode);

    std::vector<char> buffer_;  ///< the stream's buffer (it must outlive the stream)
    std::FILE* file_ = nullptr;
    bool ok_ = true;
    std::vector<std::uint64_t> openHeaders_;
    std::uint64_t position_ = 0;
};

}  // namespace keld
