#include "scan/FolderScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/FileSystem.h"
#include "scan/NameCollation.h"

namespace keld::scan {

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// The signature of the file `path` from its status `info` (null when there is none).
std::string SignatureFrom(const std::string& path, const struct stat* info)
{
    if (info == nullptr) {
        return JoinCommaText({path, "", "-1"});
    }
    char time[48];
    std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(info->st_mtim.tv_sec),
                  static_cast<long>(info->st_mtim.tv_nsec));
    return JoinCommaText({path, time, std::to_string(static_cast<long long>(info->st_size))});
}

/// A candidate file: its name and its signature, both from one look at it.
struct Candidate {
    std::string name;
    std::string signature;
};

/// The candidate files of `folder` in enumeration order; false when the
/// folder cannot be listed. `reason` (when given) tells why it could not be
/// listed, or why the listing broke off (the candidates found until then are
/// kept); it is left alone otherwise.
bool ListCandidates(const std::string& folder, std::vector<Candidate>& candidates, std::string* reason = nullptr)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(folder), error);
    const bool opened = !error;
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (FileKindOf(name) == 0) {
            continue;
        }
        std::string path = folder + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            candidates.push_back({std::move(name), SignatureFrom(path, &info)});
        }
    }
    if (error && reason != nullptr) {
        *reason = error.message();
    }
    return opened;
}

std::vector<std::string> SignaturesOf(const std::vector<Candidate>& candidates)
{
    std::vector<std::string> signatures;
    signatures.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        signatures.push_back(candidate.signature);
    }
    SortLikeNames(signatures);
    return signatures;
}

std::vector<std::string> NamesOf(const std::vector<Candidate>& candidates)
{
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        names.push_back(candidate.name);
    }
    return names;
}

/// The files `names` of `folder` with their summaries read, in that order.
/// A large folder is read on two threads, each reading a half of it: the
/// reads of one file touch no other file and no prompt, and most of their
/// time is the system's, which two cores do side by side. Files opened by
/// `openers` (tests) are read on this thread.
std::vector<std::unique_ptr<KeldFile>> LoadSummaries(const std::string& folder, const std::vector<std::string>& names,
                                                     UserPrompt& owner, const OpenerFactory& openers)
{
    std::vector<std::unique_ptr<KeldFile>> files(names.size());
    const auto load = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            std::string path = folder + names[i];
            KeldFile::SourceOpener opener = openers ? openers(path) : KeldFile::SourceOpener();
            files[i] = KeldFile::LoadSummary(std::move(path), owner, std::move(opener));
        }
    };
    constexpr std::size_t kFilesForTwoThreads = 32;  // below that a thread costs more than it saves
    if (openers || names.size() < kFilesForTwoThreads || std::thread::hardware_concurrency() < 2) {
        load(0, names.size());
        return files;
    }
    const std::size_t half = names.size() / 2;
    std::future<void> secondHalf = std::async(std::launch::async, load, half, names.size());
    load(0, half);
    secondHalf.get();  // an exception of the second thread comes out here
    return files;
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
    return SignatureFrom(path, ::stat(path.c_str(), &info) == 0 ? &info : nullptr);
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
    std::vector<Candidate> candidates;
    if (!ListCandidates(folder, candidates, &outcome.readError)) {
        return outcome;
    }
    outcome.signatures = SignaturesOf(candidates);
    std::vector<std::string> names = NamesOf(candidates);
    SortLikeNames(names);

    for (std::unique_ptr<KeldFile>& file : LoadSummaries(folder, names, owner, openers)) {
        if (file->State() == 0) {
            continue;
        }
        if (outcome.files.empty()) {
            outcome.advertiserNameCp932 = CmFieldText(file->Summary.CmRecord, "ClientName");
        }
        if (ListedFormat(file->Summary.Format)) {
            outcome.files.push_back(std::move(file));
        }
    }
    return outcome;
}

bool ListedFormat(const WaveFormat& format)
{
    return format.SamplesPerSec == 48000 && format.FormatTag == 1;
}

std::vector<std::string> CandidateNames(const std::string& folder, std::string* readError)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(folder), error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::string name = entries->path().filename().string();
        // The entry's type comes with the listing; only a link (or a file
        // system that does not tell) costs a look at what it names.
        std::error_code notFound;
        if (FileKindOf(name) != 0 && entries->is_regular_file(notFound)) {
            names.push_back(std::move(name));
        }
    }
    if (error && readError != nullptr) {
        *readError = error.message();
    }
    SortLikeNames(names);
    return names;
}

std::optional<std::vector<std::string>> ScanSignatures(const std::string& folder)
{
    if (!FolderExists(folder)) {
        return std::nullopt;
    }
    std::vector<Candidate> candidates;
    if (!ListCandidates(folder, candidates)) {
        return std::nullopt;
    }
    return SignaturesOf(candidates);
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
