// Random-access byte sources that the RIFF reader works on: a file on disk
// or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/FileSystem.h"

namespace keld {

/// A read-only, random-access sequence of bytes of fixed size.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    /// Size in bytes, fixed when the source was opened.
    virtual std::uint64_t Size() const = 0;

    /// Reads up to `count` bytes at `offset` into `destination`.
    /// Returns the number of bytes read: short at the end of the source or
    /// on a read error, 0 when `offset` is at or past the end.
    virtual std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) = 0;

    /// The open file behind the source (still owned by the source), or -1
    /// when it is not a file.
    virtual int Descriptor() const { return -1; }
};

/// Opens `path` read-only. Returns null when it cannot be opened (the reason
/// goes to `error` when given) or when it is not a regular file.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error = nullptr);

/// A byte source over the open regular file `fd`, which it takes over; null,
/// with `fd` closed, when there is none or its size cannot be read.
std::unique_ptr<ByteSource> DescriptorSource(UniqueFd fd);

/// A byte source over a copy of a block of memory.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes);
    MemoryByteSource(const std::uint8_t* data, std::size_t size);

    std::uint64_t Size() const override;
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    std::vector<std::uint8_t> bytes_;
};

/// A byte source over memory that someone else owns and keeps alive.
class MemoryByteView final : public ByteSource {
public:
    MemoryByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace keld
