/*
 * Provides ByteSource readers over a file descriptor or over bytes held in memory. OpenFileSource
 * opens a regular file and passes the descriptor to DescriptorSource, which reads the size once
 * through fstat and builds a windowed file reader; any later growth of the file is not seen.
 * MemoryByteSource keeps its own copy of the bytes, MemoryByteView reads from data_ and size_, and
 * both clip every read to the end of the data.
 */
#include "model/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace keld {

namespace {

/// A file read through a small window buffer, so that the many short reads
/// of a chunk walk cost one system call per window.
class FileByteSource final : public ByteSource {
public:
    FileByteSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

    std::uint64_t Size() const override { return size_; }
    int Descriptor() const override { return fd_.Get(); }

    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        // A read at or past the end, or one of zero bytes, returns 0; otherwise count is clipped,
        // so with size 100, offset 90 and count 20 only 10 bytes are read.
        if (offset >= size_ || count == 0) {
            return 0;
        }
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        auto* out = static_cast<std::uint8_t*>(destination);
        // Requests of a full window or more bypass the buffer and leave the current window as it
        // was.
        if (count >= kWindowSize) {
            return ReadDirect(offset, out, count);
        }
        // The window is refilled starting at offset whenever the request is not wholly inside it;
        // a short read trims count, and a read error leaves windowFill_ at 0, so the call returns
        // 0.
        if (offset < windowStart_ || offset + count > windowStart_ + windowFill_) {
            windowStart_ = offset;
            windowFill_ = ReadDirect(offset, window_,
                                     static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_ - offset)));
            if (windowFill_ < count) {
                count = windowFill_;
            }
        }
        std::memcpy(out, window_ + (offset - windowStart_), count);
        return count;
    }

private:
    static constexpr std::size_t kWindowSize = 8192;

    /// The bytes read at `offset`; 0 on a read error.
    std::size_t ReadDirect(std::uint64_t offset, std::uint8_t* out, std::size_t count)
    {
        const ssize_t got = PreadAll(fd_.Get(), out, count, static_cast<off_t>(offset));
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }

    UniqueFd fd_;
    std::uint64_t size_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowFill_ = 0;
    std::uint8_t window_[kWindowSize];  // bytes beyond windowFill_ are never read
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error)
{
    UniqueFd fd = OpenRegularFile(path, error);
    if (!fd) {
        return nullptr;
    }
    std::unique_ptr<ByteSource> source = DescriptorSource(std::move(fd));
    // DescriptorSource fails here only when fstat fails, so errno still holds that error.
    if (!source && error != nullptr) {
        *error = std::strerror(errno);
    }
    return source;
}

std::unique_ptr<ByteSource> DescriptorSource(UniqueFd fd)
{
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0) {
        return nullptr;
    }
    return std::make_unique<FileByteSource>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

MemoryByteSource::MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

MemoryByteSource::MemoryByteSource(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

std::uint64_t MemoryByteSource::Size() const
{
    return bytes_.size();
}

std::size_t MemoryByteView::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    if (offset >= size_) {
        return 0;
    }
    // With size_ 10, offset 8 and count 5, n is 2.
    const std::size_t n = std::min(count, size_ - static_cast<std::size_t>(offset));
    if (n > 0) {
        std::memcpy(destination, data_ + offset, n);
    }
    return n;
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    if (offset >= bytes_.size()) {
        return 0;
    }
    const std::size_t available = bytes_.size() - static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, available);
    if (n > 0) {
        std::memcpy(destination, bytes_.data() + offset, n);
    }
    return n;
}

}  // namespace keld
