/*
 * Wraps POSIX calls into small file helpers: owned descriptors, full reads and writes that retry
 * after interruptions, exclusive temporary files, free-space and writability probes,
 * private-folder checks, and whole-file replacement through `WorkFile`. `ReadLoop` and `WriteAll`
 * sit under the public read, copy and write helpers, and `CopyBytes` under `CopyReplacing`.
 * `ReplaceFile` is the path a save takes: the caller's writer fills a work descriptor, then
 * `Finish` and `Install` run in that order, each only after the step before it succeeded. Helpers
 * that close or unlink keep `errno` unchanged so that callers can still report the failure that
 * came first.
 */
#include "model/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "model/WorkFile.h"

namespace keld {

namespace {

/// `folder` as a directory prefix: "./" for an empty one, a separator added when missing.
std::string DirectoryPrefix(const std::string& folder)
{
    // An empty folder means the current one, so the pattern stays relative to it rather than
    // starting at the root.
    if (folder.empty()) {
        return "./";
    }
    return folder.back() == '/' ? folder : folder + '/';
}

// Returns 0 when the folder is missing or is not a folder, so any size check against it fails. The
// result counts the blocks open to unprivileged users (`f_bavail`) times the fragment size.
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

// A write of zero bytes counts as a failure, so a descriptor that accepts nothing cannot keep the
// loop turning forever.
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

// Copies from offset 0 with no length limit, which means until `in` ends; the count it copied is
// not passed on.
bool CopyContents(int in, int out)
{
    std::uint64_t copied = 0;
    return CopyBytes(in, 0, out, UINT64_MAX, copied) == CopyBytesResult::Ok;
}

/// Reads up to `n` bytes through `readAt(destination, count, done)` until
/// they are all there, the file ends or a read fails; see `ReadFully`.
template <typename ReadAt>
ssize_t ReadLoop(void* buf, std::size_t n, ReadAt readAt)
{
    // `readAt` is also given `done` so that the positioned variant can work out where to read
    // next; `ReadFully` ignores it.
    auto* out = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = readAt(out + done, n - done, done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // A zero read is the end of the file, so the count returned may be short of `n`.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

void UniqueFd::Reset(int fd) noexcept
{
    if (fd_ >= 0) {
        // `close` may change `errno`, so the caller's error is saved and put back.
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    // Any negative value is stored as -1, keeping `Valid` a plain sign test.
    fd_ = fd < 0 ? -1 : fd;
}

UniqueFd DuplicateFd(int fd)
{
    // The lowest free descriptor number from 0 up is taken; a negative `fd` is not passed to
    // `fcntl` at all.
    return UniqueFd(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

ssize_t ReadFully(int fd, void* buf, std::size_t n)
{
    return ReadLoop(buf, n, [fd](char* out, std::size_t count, std::size_t) { return ::read(fd, out, count); });
}

ssize_t PreadAll(int fd, void* buf, std::size_t n, off_t offset)
{
    return ReadLoop(buf, n, [fd, offset](char* out, std::size_t count, std::size_t done) {
        return ::pread(fd, out, count, offset + static_cast<off_t>(done));
    });
}

ScopedUnlink::~ScopedUnlink()
{
    const int saved = errno;
    Remove();
    errno = saved;
}

// The file guarded so far is removed before the new path is taken over, so that no work file is
// left unguarded.
ScopedUnlink& ScopedUnlink::operator=(ScopedUnlink&& other) noexcept
{
    if (this != &other) {
        const int saved = errno;
        Remove();
        errno = saved;
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

bool ScopedUnlink::Remove() noexcept
{
    if (path_.empty()) {
        return true;
    }
    // The path is cleared whether or not `unlink` worked, so a failed removal is not tried again
    // later.
    const bool removed = ::unlink(path_.c_str()) == 0;
    path_.clear();
    return removed;
}

UniqueFd CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path,
                          const std::string& suffix)
{
    // Example: folder "out", prefix "TMP", suffix ".wav" gives "out/TMPXXXXXX.wav"; `mkstemps`
    // rewrites the six X's in the writable buffer and keeps the last 4 characters because the
    // suffix length is 4.
    std::string pattern = DirectoryPrefix(folder) + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    UniqueFd fd(::mkstemps(buffer.data(), static_cast<int>(suffix.size())));
    if (fd) {
        // `path` is left untouched when creation fails.
        path.assign(buffer.data());
    }
    return fd;
}

void SyncFolder(const std::string& folder)
{
    // Syncing the folder makes a rename or creation in it durable; a failure is ignored.
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        ::fsync(fd.Get());
    }
}

int CheckWritable(const std::string& folder)
{
    std::string name;
    const UniqueFd fd = CreateUniqueFile(folder, "TMP", name);
    if (!fd) {
        // `errno` still holds the failure from the create call; the header explains what 1 and 2
        // mean.
        return errno == ENOENT || errno == ENOTDIR ? 2 : 1;
    }
    // `probe` is declared after `fd`, so it is destroyed first: the file is unlinked, then its
    // descriptor closed.
    const ScopedUnlink probe(name);  // the probe goes again on the way out
    return 0;
}

int CheckFreeSpace(const std::string& source, const std::string& target, const std::string& tempFolder)
{
    // Example: a 10,000-byte source needs 11,024 bytes; if both folders have less, the result is 1
    // | 2 = 3. A source that is missing or not a regular file needs only 1024.
    std::uint64_t need = 1024;
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        need += static_cast<std::uint64_t>(st.st_size);
    }
    int result = 0;
    // A target with no folder part gives "", which `FreeBytesIn` checks as ".".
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
    auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    // The search compares letters in upper case, so ".wav" is found in "TAKE.WAV" and also in
    // "x.wav.bak". When the extension is not found, "mix" becomes "mix.wav".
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
    // Something that exists but is not a regular file, such as a folder, reports 0 rather than -1.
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
    // 07777 keeps the setuid, setgid and sticky bits along with the nine permission bits.
    return static_cast<unsigned>(st.st_mode & 07777);
}

ReplaceResult ReplaceFile(const std::string& destination, const std::function<bool(int fd)>& write,
                          std::optional<unsigned> mode)
{
    WorkFile work(destination);
    struct stat existing {};
    // An existing destination that is a folder, device or other non-regular file is refused before
    // any work file is written.
    if (::stat(work.Destination().c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return ReplaceResult::CannotCreate;
    }
    if (!work.Ok()) {
        return ReplaceResult::CannotCreate;
    }
    // `&&` runs the steps in order and stops at the first that fails: `Finish` only after `write`
    // returned true, `Install` only after `Finish`. Any of the three failing gives `WriteFailed`.
    return write(work.Fd()) && work.Finish(mode) && work.Install() ? ReplaceResult::Replaced
                                                                   : ReplaceResult::WriteFailed;
}

std::optional<FileIdentity> IdentityOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    // The nanosecond part of the modification time is kept, so two writes in the same second that
    // leave the same size still tell apart.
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
        // The kernel copies as much as asked at once; the buffer a piece at a time.
        const std::uint64_t limit = kernelCopy ? std::uint64_t{1} << 30 : buffer.size();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, limit));
        if (kernelCopy) {
            off_t from = static_cast<off_t>(inOffset + copied);
            // A null output offset makes the kernel write at `out`'s own file offset and move it
            // on, which matches the buffered `WriteAll` path.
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
            // After any failure other than an interruption, this round and every later one go
            // through `PreadAll` and `WriteAll`, which tell read errors from write errors.
            kernelCopy = false;  // not here (or a fault): the buffer tells which side failed
            buffer.resize(1 << 16);
        }
        // `want` may still hold the kernel limit from this round, so it is cut down to the buffer
        // size.
        const ssize_t got =
            PreadAll(in, buffer.data(), std::min(want, buffer.size()), static_cast<off_t>(inOffset + copied));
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
    // If the source cannot be opened, `to` is never touched.
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        return -1;
    }
    const ReplaceResult result = ReplaceFile(
        to, [&in](int out) { return CopyContents(in.Get(), out); }, mode);
    return result == ReplaceResult::Replaced ? 1 : -1;
}

void StoreField(std::span<std::uint8_t> field, std::string_view text)
{
    // Example: a 4-byte field with "AB" becomes 'A','B',0,0; with "ABCDEF" it becomes "ABCD" with
    // no NUL.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t count = std::min(text.size(), field.size());
    std::copy_n(text.begin(), count, field.begin());
}

std::string CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::string name;
    const UniqueFd fd = CreateUniqueFile(folder, prefix, name, suffix);
    // The descriptor is closed on return, but the file stays in place for the caller to use by
    // name.
    return fd ? name : std::string();
}

UniqueFd OpenRegularFile(const std::string& path, std::string* error)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return fd;
    }
    struct stat st {};
    // If `fstat` fails, `st` stays zeroed, so the message is "not a regular file".
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error != nullptr) {
            *error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        }
        return UniqueFd();
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

/// Why the folder whose status is `status` is not a private folder of this
/// user, or "" when it is one: a real folder of this user with mode 0700
/// (`strict`), or with no permission for anyone else.
std::string FolderStatusProblem(const struct stat& status, bool strict)
{
    if (S_ISLNK(status.st_mode)) {
        return "a symbolic link";
    }
    if (!S_ISDIR(status.st_mode)) {
        return "not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid);
    }
    const unsigned mode = status.st_mode & 07777;
    // Strict wants exactly 0700, so a setgid or sticky bit fails too. Non-strict only wants no
    // group or other bits: 0500 passes it, 0750 fails both and gives "mode 0750, not 0700".
    if (strict ? mode != S_IRWXU : (mode & (S_IRWXG | S_IRWXO)) != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "mode %04o, not 0700", mode);
        return text;
    }
    return {};
}

}  // namespace

std::string PrivateFolderProblem(const std::string& folder)
{
    struct stat status {};
    // `lstat` reports a symbolic link as a link instead of following it, which the link check in
    // `FolderStatusProblem` relies on.
    if (::lstat(folder.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    return FolderStatusProblem(status, true);
}

std::string MakeFolderPrivate(const std::string& folder)
{
    // Opened without following a link, so that the checks and the change of
    // mode concern the folder itself, whatever happens to its name meanwhile.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd) {
        // With `O_NOFOLLOW`, opening a link fails, so `lstat` is used to name the reason, for
        // example "a symbolic link".
        return ::lstat(folder.c_str(), &status) == 0 ? FolderStatusProblem(status, true) : std::strerror(errno);
    }
    if (::fstat(fd.Get(), &status) != 0) {
        return std::strerror(errno);
    }
    // What others could write there cannot be trusted; what they could only
    // read or search is taken from them.
    if (S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0
        && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Only the owner's bits are kept, which also drops setuid, setgid and sticky. The fresh
        // `fstat` lets the final check see the new mode.
        if (::fchmod(fd.Get(), status.st_mode & S_IRWXU) != 0 || ::fstat(fd.Get(), &status) != 0) {
            return std::strerror(errno);
        }
    }
    // The non-strict check lets an owner mode such as 0500 count as private; a folder others could
    // write to keeps its mode and is reported.
    return FolderStatusProblem(status, false);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const UniqueFd fd = OpenRegularFile(path);
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        return false;
    }
    // The buffer is sized from `fstat` at open time. If the file has shrunk since, the resize
    // after the read trims it to what arrived; on a read error it is left empty.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t got = ReadFully(fd.Get(), bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return got >= 0;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // Example: "a/b/c.wav" gives "a/b/", and "c.wav" gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // Example: "a/b/c.wav" gives "c.wav"; a path ending in '/' gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNameNoCase(std::string_view a, std::string_view b)
{
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    // Sizes are compared first, so `std::equal` never reads past the end of `b`.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [&upper](char x, char y) { return upper(x) == upper(y); });
}

std::string TemporaryFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty()) {
        // The fallback is the folder holding the running executable, read from its `/proc` link.
        // If that fails as well, the path is empty and the result is "/".
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    }
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

}  // namespace keld
