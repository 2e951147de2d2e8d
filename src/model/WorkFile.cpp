#include "model/WorkFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "model/FileSystem.h"
#include "model/HeldSignals.h"

namespace keld {

namespace {

/// The work files of this process, in a form a signal handler can use: fixed
/// buffers, and a flag set only once the path is complete.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
constexpr int kSlotCount = 16;  // work files open at once; a save holds two at most
std::array<Slot, kSlotCount> slots;
std::mutex slotMutex;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

int Register(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    const std::lock_guard lock(slotMutex);
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots[static_cast<std::size_t>(i)];
        if (!slot.used.load()) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.used.store(true);
            return i;
        }
    }
    return -1;  // not removed by a signal handler, still by its owner
}

void Release(int index)
{
    if (index >= 0) {
        slots[static_cast<std::size_t>(index)].used.store(false);
    }
}

/// Copies the extended attributes of the file `from` (ACLs are among them) to
/// `to`, as far as this process may set them.
void CopyExtendedAttributes(const std::string& from, int to)
{
    const ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
    if (listSize <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) {
        return;
    }
    names.resize(static_cast<std::size_t>(got));
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0) {
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
        }
    }
}

/// The process id in a work file's name, or 0 when `name` is not such a name.
pid_t MakerOf(std::string_view name)
{
    if (!name.starts_with(kWorkFilePrefix)) {
        return 0;
    }
    name.remove_prefix(kWorkFilePrefix.size());
    long pid = 0;
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && pid < INT_MAX / 10) {
        pid = pid * 10 + (name[digits] - '0');
        ++digits;
    }
    return digits > 0 && digits < name.size() && name[digits] == '-' ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

WorkFile::WorkFile(const std::string& destination) : destination_(ResolveLinks(destination))
{
    const std::string folder = FolderOf(destination_);
    RemoveStaleWorkFiles(folder);
    const HeldSignals held;  // made and registered as one step
    fd_ = CreateUniqueFile(folder, std::string(kWorkFilePrefix) + std::to_string(::getpid()) + "-", path_);
    if (fd_) {
        removal_ = ScopedUnlink(path_);
        slot_ = Register(path_);
    }
}

WorkFile::~WorkFile()
{
    fd_.Reset();
    removal_.Remove();  // before the slot is given up, so a signal meanwhile still removes it
    Release(slot_);
}

bool WorkFile::Finish(std::optional<unsigned> givenMode)
{
    if (!fd_) {
        return false;
    }
    mode_t mode = 0666;
    struct stat old {};
    if (::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The owner may be kept only by root, the group by any member of it;
        // otherwise the file stays this user's, as a new file would be.
        if (::fchown(fd_.Get(), old.st_uid, old.st_gid) != 0
            && ::fchown(fd_.Get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
        CopyExtendedAttributes(destination_, fd_.Get());
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (givenMode) {
        mode = static_cast<mode_t>(*givenMode);
    }
    mode |= S_IWUSR;  // a read-only file becomes writable
    return ::fchmod(fd_.Get(), mode) == 0 && ::fsync(fd_.Get()) == 0;
}

bool WorkFile::Install()
{
    if (!fd_ || ::rename(path_.c_str(), destination_.c_str()) != 0) {
        return false;
    }
    removal_.Release();
    Release(slot_);
    slot_ = -1;
    SyncFolder(FolderOf(destination_));
    return true;
}

void RemoveOwnWorkFiles() noexcept
{
    for (Slot& slot : slots) {
        if (slot.used.load()) {
            ::unlink(slot.path);
        }
    }
}

void RemoveStaleWorkFiles(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t maker = MakerOf(entry->d_name);
        if (maker <= 0 || maker == ::getpid() || ::kill(maker, 0) == 0 || errno != ESRCH) {
            continue;  // not a work file, or its maker may still run
        }
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid()) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string ResolveLinks(const std::string& path)
{
    constexpr int kMostLinks = 40;  // as the kernel follows
    std::string current = path;
    for (int i = 0; i < kMostLinks; ++i) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::vector<char> target(PATH_MAX);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return path;
        }
        const std::string link(target.data(), static_cast<std::size_t>(length));
        current = link.front() == '/' ? link : FolderOf(current) + link;
    }
    return path;  // a loop of links: the name itself is what there is
}

}  // namespace keld
