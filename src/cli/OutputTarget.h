// The files that a command writes under a name the user gives.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace keld::cli {

/// Whether `path` names a folder: it ends with "/" or is an existing folder
/// (or a link to one).
bool NamesFolder(const std::string& path);

/// True when `named` (the user's path for a file to write) and the file
/// written for it (`named` with `extension` added when missing, see
/// `EnsureExtension`; `named` itself when `extension` is empty) can name a
/// file. False, after one error line on `err`, when either names a folder.
bool FileTargetOrReport(const std::string& named, std::ostream& err, std::string_view extension = {});

/// Writes `size` bytes at `data` to the file `path` as a whole: into a
/// temporary file beside it, flushed, then renamed over it (`ReplaceFile`), so
/// that an old file stays as it was when the new one cannot be written. False,
/// with an error line on `err`, then.
bool WriteOutputOrReport(const std::string& path, const void* data, std::size_t size, std::ostream& err);

}  // namespace keld::cli
