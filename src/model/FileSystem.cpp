#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "WorkFile.h"

namespace keld {

namespace {

/// `folder` as a directory prefix: "./" for an empty one, a separator added when missing.
std::string DirectoryPrefix(const std::string& folder)
{
    if (folder.empty()) {
        return "./";
    }
    return folder.back() == '/' ? folder : folder + '/';
}

std::uint64_t FreeBytesIn(const std::string& folder)
{
    struct statvfs info {};
    const std::string path = folder.empty() ? "." : folder;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CopyContents(int in, int out)
{
    std::uint64_t copied = 0;
    return CopyBytes(in, 0, out, UINT64_MAX, copied) == CopyBytesResult::Ok;
}

}  // namespace

int CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path, const std::string& suffix)
{
    std::string pattern = DirectoryPrefix(folder) + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd >= 0) {
        path.assign(buffer.data());
    }
    return fd;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int CheckWritable(const std::string& folder)
{
    std::string name;
    const int fd = CreateUniqueFile(folder, "TMP", name);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? 2 : 1;
    }
    ::close(fd);
    ::unlink(name.c_str());
    return 0;
}

int CheckFreeSpace(const std::string& source, const std::string& target, const std::string& tempFolder)
{
    std::uint64_t need = 1024;
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        need += static_cast<std::uint64_t>(st.st_size);
    }
    int result = 0;
    if (FreeBytesIn(FolderOf(target)) < need) {
        result |= 1;
    }
    if (FreeBytesIn(FolderOf(tempFolder)) < need) {
        result |= 2;
    }
    return result;
}

std::string EnsureExtension(const std::string& path, std::string_view extension)
{
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto found = std::search(path.begin(), path.end(), extension.begin(), extension.end(),
                                   [&](char a, char b) { return upper(a) == upper(b); });
    if (found != path.end() || extension.empty()) {
        return path;
    }
    return path + std::string(extension);
}

std::int32_t FileSizeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
}

std::optional<unsigned> RegularFileMode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(st.st_mode & 07777);
}

ReplaceResult ReplaceFile(const std::string& destination, const std::function<bool(int fd)>& write,
                          std::optional<unsigned> mode)
{
    WorkFile work(destination);
    struct stat existing {};
    if (::stat(work.Destination().c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return ReplaceResult::CannotCreate;
    }
    if (!work.Ok()) {
        return ReplaceResult::CannotCreate;
    }
    return write(work.Fd()) && work.Finish(mode) && work.Install() ? ReplaceResult::Replaced
                                                                   : ReplaceResult::WriteFailed;
}

std::optional<FileIdentity> IdentityOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

CopyBytesResult CopyBytes(int in, std::uint64_t inOffset, int out, std::uint64_t length, std::uint64_t& copied)
{
    copied = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (copied < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, 1 << 20));
        if (kernelCopy) {
            off_t from = static_cast<off_t>(inOffset + copied);
            const ssize_t moved = ::copy_file_range(in, &from, out, nullptr, want, 0);
            if (moved > 0) {
                copied += static_cast<std::uint64_t>(moved);
                continue;
            }
            if (moved == 0) {
                return CopyBytesResult::Ok;  // the end of `in`
            }
            if (errno == EINTR) {
                continue;
            }
            kernelCopy = false;  // not here (or a fault): the buffer tells which side failed
            buffer.resize(1 << 16);
        }
        const ssize_t got = ::pread(in, buffer.data(), std::min(want, buffer.size()),
                                    static_cast<off_t>(inOffset + copied));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return CopyBytesResult::ReadError;
        }
        if (got == 0) {
            return CopyBytesResult::Ok;
        }
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            return CopyBytesResult::WriteError;
        }
        copied += static_cast<std::uint64_t>(got);
    }
    return CopyBytesResult::Ok;
}

bool WriteAllTo(int fd, const void* data, std::size_t size)
{
    return WriteAll(fd, static_cast<const char*>(data), size);
}

int CopyReplacing(const std::string& from, const std::string& to, std::optional<unsigned> mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    const ReplaceResult result = ReplaceFile(to, [in](int out) { return CopyContents(in, out); }, mode);
    ::close(in);
    return result == ReplaceResult::Replaced ? 1 : -1;
}

void StoreField(std::span<std::uint8_t> field, std::string_view text)
{
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t count = std::min(text.size(), field.size());
    std::copy_n(text.begin(), count, field.begin());
}

std::string CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::string name;
    const int fd = CreateUniqueFile(folder, prefix, name, suffix);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return name;
}

int OpenRegularFile(const std::string& path, std::string* error)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error != nullptr) {
            *error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        }
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNameNoCase(std::string_view a, std::string_view b)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&upper](char x, char y) { return upper(x) == upper(y); });
}

std::string TemporaryFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty()) {
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    }
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

}  // namespace keld
