/*
 * Creates the temporary files used to show attached documents and removes them again. Names carry
 * a fixed prefix, the process id, six unique characters and a short extension, and
 * IsShownDocumentName is the test both removal paths apply before touching a file.
 * CreateShownDocumentFile records each path in a mutex-guarded, process-wide list;
 * RemoveShownDocuments empties that list, while RemoveStaleShownDocuments scans the temporary
 * folder by age instead. Both remove only regular files of the current user and never follow
 * links.
 */
#include "model/ShownDocuments.h"

#include <ctime>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/FileSystem.h"

namespace keld {

namespace {

constexpr std::string_view kPrefix = "keld-doc-";
constexpr std::size_t kUniqueLength = 6;  ///< the XXXXXX of the name
constexpr std::size_t kMaxExtension = 8;

// Fixed ASCII ranges, so the result does not depend on the locale as isalnum does.
bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsAlnum(std::string_view text)
{
    for (const char c : text) {
        if (!IsAsciiAlnum(c)) {
            return false;
        }
    }
    return !text.empty();
}

bool IsExtension(std::string_view extension)
{
    return extension.size() <= kMaxExtension && IsAlnum(extension);
}

/// The copies this process made, as full paths.
struct Made {
    std::mutex lock;
    std::vector<std::string> paths;
};

Made& MadeByThisProcess()
{
    // A function-local static, created on first use and shared by every thread under its mutex.
    static Made made;
    return made;
}

/// Whether the entry `st` may be removed: a regular file of the current user.
bool OwnRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

bool IsShownDocumentName(std::string_view name)
{
    if (name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    // The process id part is one to ten digits. Example: keld-doc-4321-a1B2c3.pdf leaves
    // 4321-a1B2c3.pdf, the dash is at 4, and after it a1B2c3.pdf passes with six letters or
    // digits, a dot at index 6 and the extension pdf.
    if (dash == std::string_view::npos || dash > 10 || !IsDigits(name.substr(0, dash))) {
        return false;
    }
    name.remove_prefix(dash + 1);
    return name.size() > kUniqueLength + 1 && IsAlnum(name.substr(0, kUniqueLength)) && name[kUniqueLength] == '.'
           && IsExtension(name.substr(kUniqueLength + 1));
}

std::string CreateShownDocumentFile(const std::string& folder, std::string_view extension)
{
    if (!IsExtension(extension)) {
        return {};
    }
    std::string prefix(kPrefix);
    prefix.append(std::to_string(::getpid())).append(1, '-');
    std::string suffix(1, '.');
    suffix.append(extension);
    std::string path = CreateExclusiveFile(folder, prefix, suffix);
    if (!path.empty()) {
        Made& made = MadeByThisProcess();
        const std::lock_guard guard(made.lock);
        made.paths.push_back(path);
    }
    return path;
}

std::size_t RemoveShownDocuments()
{
    std::vector<std::string> paths;
    {
        Made& made = MadeByThisProcess();
        const std::lock_guard guard(made.lock);
        // Swapping under the lock empties the list at once and lets the unlinks run without
        // holding it; a path that fails to be removed is forgotten all the same.
        paths.swap(made.paths);
    }
    std::size_t removed = 0;
    for (const std::string& path : paths) {
        struct stat st {};
        if (IsShownDocumentName(NameOf(path)) && ::lstat(path.c_str(), &st) == 0 && OwnRegularFile(st)
            && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::size_t RemoveStaleShownDocuments(std::chrono::seconds maxAge)
{
    DIR* folder = ::opendir(TemporaryFolder().c_str());
    if (folder == nullptr) {
        return 0;
    }
    // A file is stale only when last modified strictly before now minus maxAge: with maxAge one
    // day, a file modified exactly one day ago stays.
    const std::time_t oldest = std::time(nullptr) - static_cast<std::time_t>(maxAge.count());
    std::size_t removed = 0;
    const int fd = ::dirfd(folder);
    // The entries for the folder itself and its parent fail the name test and are skipped.
    while (const dirent* entry = ::readdir(folder)) {
        // Looked at and removed relative to the folder opened above, the
        // entry itself and never what a link points to.
        struct stat st {};
        if (IsShownDocumentName(entry->d_name) && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && OwnRegularFile(st) && st.st_mtime < oldest && ::unlinkat(fd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}

}  // namespace keld
