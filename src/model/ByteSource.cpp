#include "ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSystem.h"

namespace keld {

namespace {

/// A file read through a small window buffer, so that the many short reads
/// of a chunk walk cost one system call per window.
class FileByteSource final : public ByteSource {
public:
    FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileByteSource() override { ::close(fd_); }
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    int Descriptor() const override { return fd_; }

    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        if (offset >= size_ || count == 0) {
            return 0;
        }
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        auto* out = static_cast<std::uint8_t*>(destination);
        if (count >= kWindowSize) {
            return ReadDirect(offset, out, count);
        }
        if (offset < windowStart_ || offset + count > windowStart_ + windowFill_) {
            windowStart_ = offset;
            windowFill_ = ReadDirect(offset, window_, kWindowSize);
            if (windowFill_ < count) {
                count = windowFill_;
            }
        }
        std::memcpy(out, window_ + (offset - windowStart_), count);
        return count;
    }

private:
    static constexpr std::size_t kWindowSize = 8192;

    std::size_t ReadDirect(std::uint64_t offset, std::uint8_t* out, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowFill_ = 0;
    std::uint8_t window_[kWindowSize] = {};
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error)
{
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<ByteSource> source = DescriptorSource(fd);
    if (!source && error != nullptr) {
        *error = std::strerror(errno);
    }
    return source;
}

std::unique_ptr<ByteSource> DescriptorSource(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    return std::make_unique<FileByteSource>(fd, static_cast<std::uint64_t>(info.st_size));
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
