// The temporary copies of attached documents that are made to show them, and
// their removal: this process's own copies when it ends, old copies of any
// process when a program starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace keld {

/// Whether `name` (a name without folder) is one that `CreateShownDocumentFile`
/// makes: "keld-doc-", a process id (decimal digits), "-", six ASCII letters or
/// digits, "." and an extension of one to eight ASCII letters or digits.
bool IsShownDocumentName(std::string_view name);

/// Creates a new empty file in `folder` named "keld-doc-<pid>-XXXXXX." +
/// `extension` (XXXXXX unpredictable), exclusively and readable and writable
/// by the owner only, and records it as a copy made by this process. Returns
/// its path, or "" when it cannot be created or `extension` does not fit the
/// names of `IsShownDocumentName`.
std::string CreateShownDocumentFile(const std::string& folder, std::string_view extension);

/// Removes the files recorded by `CreateShownDocumentFile` in this process and
/// forgets them. A recorded path is removed only while it is a regular file
/// (a symbolic link is neither followed nor removed) owned by the current user
/// with a name of `IsShownDocumentName`. Returns how many were removed.
std::size_t RemoveShownDocuments();

/// Removes, from `TemporaryFolder()`, the regular files (symbolic links are
/// neither followed nor removed) owned by the current user whose names are of
/// `IsShownDocumentName` and that were last modified more than `maxAge` ago,
/// whichever process made them. Every other entry is left alone. Returns how
/// many were removed.
std::size_t RemoveStaleShownDocuments(std::chrono::seconds maxAge);

/// How old a shown copy must be before `RemoveStaleShownDocuments` at a
/// program's start takes it for left behind: one day.
inline constexpr std::chrono::seconds kShownDocumentMaxAge = std::chrono::hours(24);

}  // namespace keld
