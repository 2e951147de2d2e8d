/*
 * Checks and writes the files that commands produce under a path the user gives. NamesFolder
 * treats a path as a folder when it ends in a slash or stat reports a directory.
 * FileTargetOrReport applies that test before a command does any work, and WriteOutputOrReport
 * passes the bytes to ReplaceFile.
 */
#include "cli/OutputTarget.h"

#include <sys/stat.h>

#include "cli/CliText.h"
#include "model/FileSystem.h"

namespace keld::cli {

bool NamesFolder(const std::string& path)
{
    struct stat info {};
    return (!path.empty() && path.back() == '/') || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool FileTargetOrReport(const std::string& named, std::ostream& err, std::string_view extension)
{
    const std::string written = extension.empty() ? named : EnsureExtension(named, extension);
    // Both paths are tested: "out" may be free while "out.csv" is an existing folder, and the
    // check must catch that case too.
    for (const std::string& path : {named, written}) {
        if (NamesFolder(path)) {
            err << "error: " << Printable(path) << " names a folder, not a file to write\n";
            return false;
        }
    }
    return true;
}

bool WriteOutputOrReport(const std::string& path, const void* data, std::size_t size, std::ostream& err)
{
    // ReplaceFile calls the lambda with the descriptor of its work file, and WriteAllTo's result
    // decides whether the replacement goes ahead.
    if (ReplaceFile(path, [data, size](int fd) { return WriteAllTo(fd, data, size); }) != ReplaceResult::Replaced) {
        err << "error: cannot write " << Printable(path) << '\n';
        return false;
    }
    return true;
}

}  // namespace keld::cli
