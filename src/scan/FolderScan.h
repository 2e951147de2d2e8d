// Building the list of a folder that the viewer shows and keld list prints,
// and the light scan that the viewer's watchdog uses to notice changes. Plain
// C++ over the file model (ICU only for the locale's collation of names);
// no widgets, no message boxes: the callers show what these functions report.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/KeldFile.h"
#include "model/UserPrompt.h"

namespace keld::scan {

/// The message when the folder to list does not exist (the viewer's and keld list's).
inline constexpr std::string_view kFolderMissing = "指定のフォルダーが見つかりません。";

/// A changed file whose size is at most this many bytes does not trigger a
/// rescan (size compared unsigned, so an unknown size of -1 counts as above).
inline constexpr std::uint32_t kRescanSizeThreshold = 2906;

/// 1 when the last four characters of `name` are ".WAV", 2 when ".BWF"
/// (ASCII letters compared without case), otherwise 0.
int FileKindOf(std::string_view name);

/// Whether `path` names an existing folder.
bool FolderExists(const std::string& path);

/// The change signature of a file: the comma text of its full path, its
/// last-write time (seconds and nanoseconds since the epoch, "S.NNNNNNNNN")
/// and its size in bytes ("-1" when it cannot be found; "" as time then).
std::string FileSignature(const std::string& path);

/// Sorts texts ascending without regard to case in the user's locale (the
/// order of file names in the list and of signature lists). Texts that
/// compare equal that way keep a fixed order (byte order).
void SortLikeNames(std::vector<std::string>& texts);

/// The result of a full scan.
struct ScanOutcome {
    /// Every listed file in list order, however many: objects in the
    /// open-per-operation mode with their summaries read, each 48 kHz linear PCM.
    std::vector<std::unique_ptr<KeldFile>> files;
    /// `FileSignature` of every candidate file, listed or not, sorted.
    std::vector<std::string> signatures;
    /// `ClientName` (CP932, 64 bytes up to the first NUL) of the first listed
    /// file; when none is listed, of the last file that could be opened; else "".
    std::string advertiserNameCp932;
    /// Why the folder could not be listed (the system's text), or "" when it
    /// was; the outcome is empty then, or holds what was read before the error.
    std::string readError;
};

/// Gives the byte-source opener of the file at `path`; the default opens the
/// file on disk. Tests use it to make a file fail to open.
using OpenerFactory = std::function<KeldFile::SourceOpener(const std::string& path)>;

/// Scans the folder `folder` (with its trailing "/"): every entry, hidden ones
/// included, that is an existing regular file with `FileKindOf` != 0 is a
/// candidate. Candidates are opened in name order (`SortLikeNames`); the ones
/// that open and are 48 kHz linear PCM are listed. A folder that cannot be
/// listed gives an empty outcome with `readError` set; an error part-way
/// through the listing sets it too. Drive readiness and the existence of the
/// folder are the caller's checks (with their messages).
ScanOutcome ScanFiles(const std::string& folder, UserPrompt& owner, const OpenerFactory& openers = {});

/// Whether the list shows a file that opens with the format `format`: 48 kHz
/// linear PCM.
bool ListedFormat(const WaveFormat& format);

/// The names of the candidate files of `folder` (with its trailing "/") as
/// `ScanFiles` takes them, in its order, without opening any: each entry is
/// looked at once at most (an entry that the listing tells is a regular file
/// not even once; a link is followed once). `readError` (when given) is set
/// as `ScanOutcome::readError` is.
std::vector<std::string> CandidateNames(const std::string& folder, std::string* readError = nullptr);

/// The light scan of the watchdog: the sorted signatures of the candidate
/// files of `folder`, no file opened; nothing when `folder` is not an
/// existing folder or cannot be listed. (The drive test is the caller's.)
std::optional<std::vector<std::string>> ScanSignatures(const std::string& folder);

/// Whether a file can be opened for reading (opened and closed at once).
using OpenTest = std::function<bool(const std::string& path)>;

/// Whether `path` can be opened for reading now.
bool CanOpenForReading(const std::string& path);

/// Whether every file named by the first item of the entries of `watchList`
/// can be opened for reading (a file still being written may not); `opens`
/// defaults to `CanOpenForReading`.
bool AllFilesOpenable(const std::vector<std::string>& watchList, const OpenTest& opens = {});

/// The watchdog's decision whether the folder changed since the last full
/// scan, `signatureList` being that scan's signatures and `watchList` the
/// light scan's. Counts that differ mean a change; with equal counts the
/// first pair that differs (ASCII case ignored) means a change only when the
/// file of the `watchList` entry exists and is larger than 2906 bytes. A
/// change counts only when every file of `watchList` can be opened.
bool FolderChanged(const std::vector<std::string>& signatureList, const std::vector<std::string>& watchList,
                   const OpenTest& opens = {});

}  // namespace keld::scan
