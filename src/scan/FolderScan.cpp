#include "FolderScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CmRecordLayout.h"
#include "CommaText.h"
#include "FileSystem.h"
#include "NameCollation.h"

namespace keld::scan {

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// The names of the candidate files of `folder` in enumeration order; false
/// when the folder cannot be listed. `reason` (when given) tells why it could
/// not be listed, or why the listing broke off (the names read until then are
/// kept); it is left alone otherwise.
bool ListCandidates(const std::string& folder, std::vector<std::string>& names, std::string* reason = nullptr)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(folder), error);
    const bool opened = !error;
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (FileKindOf(name) != 0 && IsRegularFile(folder + name)) {
            names.push_back(std::move(name));
        }
    }
    if (error && reason != nullptr) {
        *reason = error.message();
    }
    return opened;
}

std::vector<std::string> SignaturesOf(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> signatures;
    signatures.reserve(names.size());
    for (const std::string& name : names) {
        signatures.push_back(FileSignature(folder + name));
    }
    SortLikeNames(signatures);
    return signatures;
}

}  // namespace

int FileKindOf(std::string_view name)
{
    if (name.size() < 4) {
        return 0;
    }
    const std::string_view tail = name.substr(name.size() - 4);
    if (SameNameNoCase(tail, ".WAV")) {
        return 1;
    }
    if (SameNameNoCase(tail, ".BWF")) {
        return 2;
    }
    return 0;
}

bool FolderExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FileSignature(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return JoinCommaText({path, "", "-1"});
    }
    char time[48];
    std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(info.st_mtim.tv_sec),
                  static_cast<long>(info.st_mtim.tv_nsec));
    return JoinCommaText({path, time, std::to_string(static_cast<long long>(info.st_size))});
}

void SortLikeNames(std::vector<std::string>& texts)
{
    const NameCollator collator(CollationLocale());
    std::sort(texts.begin(), texts.end(),
              [&collator](const std::string& a, const std::string& b) { return collator.Compare(a, b) < 0; });
}

ScanOutcome ScanFiles(const std::string& folder, UserPrompt& owner, const OpenerFactory& openers)
{
    ScanOutcome outcome;
    std::vector<std::string> names;
    if (!ListCandidates(folder, names, &outcome.readError)) {
        return outcome;
    }
    outcome.signatures = SignaturesOf(folder, names);
    SortLikeNames(names);

    for (const std::string& name : names) {
        const std::string path = folder + name;
        auto file = openers ? std::make_unique<TBWFChunck>(path, openers(path), owner, TBWFChunck::kOpenPerOperation)
                            : std::make_unique<TBWFChunck>(path, owner, TBWFChunck::kOpenPerOperation);
        if (file->State() == 0) {
            continue;
        }
        file->ReadSummary();
        if (outcome.files.empty()) {
            outcome.advertiserNameCp932 = CmFieldText(file->Summary.CmRecord, "ClientName");
        }
        const WaveFormat& format = file->Summary.Format;
        if (format.SamplesPerSec == 48000 && format.FormatTag == 1) {
            outcome.files.push_back(std::move(file));
        }
    }
    return outcome;
}

std::optional<std::vector<std::string>> ScanSignatures(const std::string& folder)
{
    if (!FolderExists(folder)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (!ListCandidates(folder, names)) {
        return std::nullopt;
    }
    return SignaturesOf(folder, names);
}

bool CanOpenForReading(const std::string& path)
{
    // Non-blocking, so that a special file cannot hold the watchdog up.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return fd.Valid();
}

bool AllFilesOpenable(const std::vector<std::string>& watchList, const OpenTest& opens)
{
    for (const std::string& entry : watchList) {
        const std::vector<std::string> items = SplitCommaText(entry);
        const std::string path = items.empty() ? std::string() : items.front();
        if (!(opens ? opens(path) : CanOpenForReading(path))) {
            return false;
        }
    }
    return true;
}

bool FolderChanged(const std::vector<std::string>& signatureList, const std::vector<std::string>& watchList,
                   const OpenTest& opens)
{
    bool changed = false;
    if (watchList.size() != signatureList.size()) {
        changed = true;
    } else {
        for (std::size_t i = 0; i < watchList.size(); ++i) {
            if (SameNameNoCase(watchList[i], signatureList[i])) {
                continue;
            }
            const std::vector<std::string> items = SplitCommaText(watchList[i]);
            const std::string path = items.empty() ? std::string() : items.front();
            // Compared unsigned: an unknown size (-1) counts as large.
            changed = IsRegularFile(path) && static_cast<std::uint32_t>(FileSizeOf(path)) > kRescanSizeThreshold;
            break;
        }
    }
    return changed && AllFilesOpenable(watchList, opens);
}

}  // namespace keld::scan
