/*
 * Writes a RIFF file through a stdio stream with a 64 KiB buffer, keeping the file end in
 * position_ so no write has to ask the stream where it is. Each BeginChunk pushes its header
 * position on openHeaders_ and writes a zero size; EndChunk pops it, seeks back to patch the size,
 * returns to the end and pads odd data. In Append mode the existing RIFF header at 0 starts on
 * that stack, so Close, which ends every open chunk, rewrites the RIFF size to cover what was
 * added. Once ok_ is false, Write, WriteAt and EndChunk stop touching the file.
 */
#include "model/RiffWriter.h"

#include <algorithm>

#include <unistd.h>

#include "model/ChunkIds.h"
#include "model/FileSystem.h"

namespace keld {

RiffWriter::RiffWriter(const std::string& path, Mode mode)
    : buffer_(std::size_t{1} << 16), file_(std::fopen(path.c_str(), mode == Mode::Create ? "wb" : "r+b"))
{
    Start(mode);
}

RiffWriter::RiffWriter(int fd, Mode mode) : buffer_(std::size_t{1} << 16)
{
    UniqueFd own = DuplicateFd(fd);
    // The stream runs on a duplicate of fd, so closing it leaves the caller's descriptor open;
    // only when fdopen succeeds does the stream take over the duplicate.
    file_ = own ? ::fdopen(own.Get(), "r+b") : nullptr;
    if (file_ != nullptr) {
        static_cast<void>(own.Release());  // the stream closes it
    }
    Start(mode);
    // fdopen does not truncate, so Create mode empties the file here and rewinds to offset 0.
    if (file_ != nullptr && mode == Mode::Create
        && (::ftruncate(::fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) {
        ok_ = false;
    }
}

void RiffWriter::Start(Mode mode)
{
    if (file_ == nullptr) {
        return;
    }
    // setvbuf has to come before any other operation on the stream, which is why both constructors
    // call Start before any seek.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    if (mode == Mode::Append) {
        std::uint8_t header[12] = {};
        // Append accepts only a file whose first 12 bytes read as the RIFF identifier and the WAVE
        // form; the size field between them is ignored here and rewritten by Close.
        const bool wave = std::fseek(file_, 0, SEEK_SET) == 0
                          && std::fread(header, 1, sizeof header, file_) == sizeof header && ReadLE32(header) == kRiffId
                          && ReadLE32(header + 8) == kWaveForm;
        if (!wave || std::fseek(file_, 0, SEEK_END) != 0) {
            ok_ = false;
            return;
        }
        const long end = std::ftell(file_);
        // ftell gives -1 on failure and a valid file holds at least its 12-byte header, so
        // anything less turns ok_ false, while position_ never drops below 12.
        ok_ = end >= 12;
        position_ = static_cast<std::uint64_t>(std::max(end, 12L));
        openHeaders_.push_back(0);
    }
}

RiffWriter::~RiffWriter()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void RiffWriter::Write(const void* data, std::size_t size)
{
    if (!Ok() || size == 0) {
        return;
    }
    if (std::fwrite(data, 1, size, file_) != size) {
        ok_ = false;
    }
    position_ += size;
}

void RiffWriter::WriteU16(std::uint16_t value)
{
    std::uint8_t bytes[2];
    WriteLE16(bytes, value);
    Write(bytes, sizeof bytes);
}

void RiffWriter::WriteU32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    WriteLE32(bytes, value);
    Write(bytes, sizeof bytes);
}

void RiffWriter::WriteAt(std::uint64_t position, const void* data, std::size_t size)
{
    if (!Ok() || size == 0) {
        return;
    }
    // Only bytes already written may be overwritten: with position_ 100, 4 bytes at 96 are
    // accepted and 4 bytes at 97 fail. The seek back to the end keeps the next Write appending.
    if (position + size > position_ || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0
        || std::fwrite(data, 1, size, file_) != size || std::fseek(file_, 0, SEEK_END) != 0) {
        ok_ = false;
    }
}

void RiffWriter::BeginChunk(FourCC id)
{
    openHeaders_.push_back(position_);
    WriteU32(id);
    WriteU32(0);
}

void RiffWriter::BeginList(FourCC id, FourCC type)
{
    BeginChunk(id);
    WriteU32(type);
}

void RiffWriter::EndChunk()
{
    if (openHeaders_.empty()) {
        ok_ = false;
        return;
    }
    // Popped before any other check, so each call shortens the stack even after a failure and the
    // loop in Close always ends.
    const std::uint64_t header = openHeaders_.back();
    openHeaders_.pop_back();
    // The size excludes the 8-byte header and the pad: a header at 12 with 5 data bytes leaves
    // position_ at 25, so the size is 5, and being odd it gets a zero pad that moves position_ to
    // 26.
    const std::uint64_t size = position_ - header - 8;
    if (size > UINT32_MAX) {
        ok_ = false;
        return;
    }
    if (!Ok()) {
        return;
    }
    std::uint8_t sizeBytes[4];
    WriteLE32(sizeBytes, static_cast<std::uint32_t>(size));
    if (std::fseek(file_, static_cast<long>(header + 4), SEEK_SET) != 0 || std::fwrite(sizeBytes, 1, 4, file_) != 4
        || std::fseek(file_, 0, SEEK_END) != 0) {
        ok_ = false;
        return;
    }
    if ((size & 1U) != 0) {
        const std::uint8_t pad = 0;
        Write(&pad, 1);
    }
}

bool RiffWriter::Close()
{
    while (!openHeaders_.empty()) {
        EndChunk();
    }
    if (file_ == nullptr) {
        return false;
    }
    // The stream is closed and forgotten even when flushing fails, so the destructor never closes
    // it a second time.
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok_ && flushed && closed;
}

}  // namespace keld
