// The new version of a file is built under a hidden work name beside it and
// renamed over it only when it is complete, so the file's name always holds
// a whole file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/FileSystem.h"

namespace keld {

/// Work files are named ".keld-" + the process id of their maker + "-" + six
/// random characters, whatever the name of the file they stand in for, so any
/// name the file system accepts can be written and a leftover of a process
/// that died can be told apart.
inline constexpr std::string_view kWorkFilePrefix = ".keld-";

/// One work file, open for reading and writing from its exclusive creation to
/// its end (it is never reopened by name). It is removed when this goes unless
/// it was installed, and until then `RemoveOwnWorkFiles` (a signal handler's
/// cleanup) can remove it too.
class WorkFile {
public:
    /// Creates the work file for `destination` in the folder of the file that
    /// `destination` names (a symbolic link is followed to the file it points
    /// to, which is what gets replaced; the link stays). Work files left there
    /// by processes that no longer run are removed first. `Ok()` is false when
    /// the file cannot be created.
    explicit WorkFile(const std::string& destination);
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    bool Ok() const { return fd_.Valid(); }
    /// The open descriptor (read and write), still owned by this; -1 when not Ok.
    int Fd() const { return fd_.Get(); }
    /// The file that `Install` replaces: the destination with links resolved.
    const std::string& Destination() const { return destination_; }

    /// Gives the file the owner and group (as far as this process may), the
    /// extended attributes (ACLs among them) and the permission bits of the
    /// file it replaces, or `mode` when given, or the default mode for a new
    /// file; it is always writable by its owner. Then flushes it to disk.
    /// False when the data could not be flushed.
    bool Finish(std::optional<unsigned> mode = std::nullopt);

    /// Renames the file over the destination and flushes the folder; false,
    /// with the work file still in place, when the rename failed.
    bool Install();

private:
    std::string destination_;
    std::string path_;
    UniqueFd fd_;
    ScopedUnlink removal_;  ///< the work file until it is installed
    int slot_ = -1;
};

/// Removes every work file of this process that is neither installed nor
/// removed yet. Safe to call from a signal handler.
void RemoveOwnWorkFiles() noexcept;

/// Removes the work files in `folder` ("" is the current folder) that belong
/// to this user and were made by processes that no longer run.
void RemoveStaleWorkFiles(const std::string& folder);

/// The file that `path` names: `path` itself, or the target of a symbolic
/// link (links followed to the end; a dangling link gives the path it points
/// at).
std::string ResolveLinks(const std::string& path);

}  // namespace keld
