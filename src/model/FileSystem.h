// Small file-system functions used by the save, import and export commands.
// Paths are in the platform's own encoding (UTF-8 here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace keld {

/// Owns one open descriptor and closes it exactly once: when this goes, or
/// when `Reset` gives it another. Closing leaves `errno` as it was and is
/// safe in a signal handler.
class UniqueFd {
public:
    UniqueFd() = default;
    /// Takes over `fd` (a negative value: no descriptor).
    explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    /// The descriptor, still owned by this; -1 when there is none.
    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return Valid(); }
    /// Hands the descriptor over to the caller, who closes it; this holds none after.
    [[nodiscard]] int Release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    /// Closes the descriptor held (if any) and takes `fd` instead.
    void Reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

/// A new descriptor (close-on-exec) of the open file `fd`, with its own
/// lifetime but the same file offset; invalid (errno set) when it cannot be made.
UniqueFd DuplicateFd(int fd);

/// Reads `n` bytes from the current offset of `fd` into `buf`, again after a
/// short read or an interruption. Returns the bytes read: `n`, or fewer only
/// where the file ends; -1 with `errno` set when a read fails (what came
/// before the failure is in `buf` but counted nowhere).
ssize_t ReadFully(int fd, void* buf, std::size_t n);

/// The same as `ReadFully` from the absolute position `offset` of `fd`,
/// without moving its file offset.
ssize_t PreadAll(int fd, void* buf, std::size_t n, off_t offset);

/// Removes the file `path` names when this goes, unless `Release()` keeps it:
/// a work or temporary file that no way out of a function may leave behind.
class ScopedUnlink {
public:
    /// Guards nothing.
    ScopedUnlink() = default;
    explicit ScopedUnlink(std::string path) : path_(std::move(path)) {}
    /// Removes the guarded file; `errno` is left as it was.
    ~ScopedUnlink();
    ScopedUnlink(ScopedUnlink&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    /// Removes the file guarded so far, then guards the one of `other`.
    ScopedUnlink& operator=(ScopedUnlink&& other) noexcept;
    ScopedUnlink(const ScopedUnlink&) = delete;
    ScopedUnlink& operator=(const ScopedUnlink&) = delete;

    /// The guarded path, "" when nothing is guarded.
    const std::string& Path() const noexcept { return path_; }
    /// Keeps the file: it is no longer removed.
    void Release() noexcept { path_.clear(); }
    /// Removes the file now and guards nothing after. True when it was
    /// removed or nothing was guarded; false (errno set) when the removal failed.
    bool Remove() noexcept;

private:
    std::string path_;
};

/// Whether a file can be created in `folder`: creates a uniquely named
/// temporary file there (prefix "TMP") and deletes it again.
/// Returns 0 when writable, 2 when `folder` is not a usable folder (missing or
/// not a folder), 1 otherwise (write-protected, full, no permission).
int CheckWritable(const std::string& folder);

/// Free-space test before a save. Need is the size of `source` (0 when it
/// does not exist) plus 1024 bytes. Bit 1 is set when the folder of `target`
/// has less room than that (or does not exist), bit 2 when the folder of
/// `tempFolder` has less.
int CheckFreeSpace(const std::string& source, const std::string& target, const std::string& tempFolder);

/// `path` unchanged when it contains `extension` anywhere (ASCII letters
/// compared without case), otherwise `path` followed by `extension`.
std::string EnsureExtension(const std::string& path, std::string_view extension);

/// Size of the file `path` in bytes (at most 2^31 - 1), or -1 when there is no such file.
std::int32_t FileSizeOf(const std::string& path);

/// Copies `from` to `to`, replacing `to` (also a read-only one) without asking.
/// The copy is written under an exclusively created temporary name in the
/// folder of `to`, flushed, and renamed over `to`, so `to` is never left half
/// written. It gets `mode` when given, else the mode of the file it replaces.
/// Returns 1 when copied, -1 otherwise.
int CopyReplacing(const std::string& from, const std::string& to, std::optional<unsigned> mode = std::nullopt);

/// The permission bits of the regular file `path`, or nothing when it is
/// not a regular file.
std::optional<unsigned> RegularFileMode(const std::string& path);

/// How `ReplaceFile` ended.
enum class ReplaceResult { Replaced, CannotCreate, WriteFailed };

/// Writes a new version of `destination`: `write` fills a work file beside it
/// (given as a descriptor, see `WorkFile`); when it returns true the file is
/// flushed to disk and renamed over `destination` (over the file a symbolic
/// link points to; the link stays). The new file keeps the owner, group and
/// extended attributes of the file it replaces as far as this process may set
/// them, and gets `mode` when given, else the mode of an existing destination,
/// else the default mode; in every case it is writable by its owner. On any
/// failure the work file is removed and `destination` is unchanged.
ReplaceResult ReplaceFile(const std::string& destination, const std::function<bool(int fd)>& write,
                          std::optional<unsigned> mode = std::nullopt);

/// How `CopyBytes` ended.
enum class CopyBytesResult { Ok, ReadError, WriteError };

/// Copies up to `length` bytes of `in` from `inOffset` to the current offset
/// of `out` (in kernel space where the file systems allow, else through a
/// buffer); `copied` tells how many. Stops quietly where `in` ends.
CopyBytesResult CopyBytes(int in, std::uint64_t inOffset, int out, std::uint64_t length, std::uint64_t& copied);

/// Writes all of `data` to the descriptor `fd`; false on a write error.
bool WriteAllTo(int fd, const void* data, std::size_t size);

/// Fills `field` with NUL bytes and copies the first min(text size, field
/// size) bytes of `text` into it. A text of the full width has no NUL; a
/// longer one is cut byte by byte.
void StoreField(std::span<std::uint8_t> field, std::string_view text);

/// Creates a new empty file in `folder` named `prefix`, six unpredictable
/// characters and `suffix`, exclusively, readable and writable by the owner
/// only, and returns its open descriptor with its path in `path`; an invalid
/// one (errno set) when it cannot be created.
UniqueFd CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path,
                          const std::string& suffix = "");

/// Flushes the entries of `folder` ("" is the current folder) to disk.
void SyncFolder(const std::string& folder);

/// What tells one state of a file from another: the file itself (device and
/// inode), its size and its modification time.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of the open file `fd`, or nothing when it cannot be read.
std::optional<FileIdentity> IdentityOf(int fd);

/// Creates a new empty file in `folder` named `prefix`, six unpredictable
/// characters and `suffix`, exclusively (no other process can have made or
/// foreseen it), readable and writable by the owner only. Returns its path,
/// or "" when it cannot be created.
std::string CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix = "");

/// Opens `path` read-only, refusing anything but a regular file before it can
/// block (a FIFO or a device is never waited on). Returns the descriptor, or
/// an invalid one with the reason in `error` (when given).
UniqueFd OpenRegularFile(const std::string& path, std::string* error = nullptr);

/// Why `folder` is not a private folder of this user — a real folder (not a
/// symbolic link), owned by this user (the effective one), with mode 0700 —
/// or "" when it is one. The reason is a short English text: the system's
/// message when the folder cannot be looked at, "a symbolic link", "not a
/// folder", "owned by uid N" or "mode NNNN, not 0700".
std::string PrivateFolderProblem(const std::string& folder);

/// Makes the folder `folder` private as far as that is safe, and says why it
/// is not private afterwards ("" when it is): a real folder of this user
/// that no one else may write to loses the permissions of the others (its
/// mode is changed through the opened folder, so a link put in its place is
/// never changed); a link, a folder of another user or one that others may
/// write to is left as it is and refused (what they may have put in it
/// cannot be trusted). The owner's own permissions are left as they are.
std::string MakeFolderPrivate(const std::string& folder);

/// Reads the whole regular file `path` into `bytes`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

/// The folder part of `path` with its trailing separator ("" when it has none).
std::string FolderOf(const std::string& path);

/// The name part of `path` (after the last separator).
std::string NameOf(const std::string& path);

/// Whether two file names or paths (bytes as the file system holds them) are
/// the same with ASCII letters compared without case; every other byte must
/// match exactly, so the bytes of multi-byte UTF-8 characters never fold.
bool SameNameNoCase(std::string_view a, std::string_view b);

/// The platform's temporary folder with a trailing separator; the folder of
/// the running program when the platform names none.
std::string TemporaryFolder();

}  // namespace keld
