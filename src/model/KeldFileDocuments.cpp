// The attached documents of a file.
#include <algorithm>
#include <cstring>

#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/Messages.h"
#include "model/ShownDocuments.h"

namespace keld {

// Clears `list` first, then adds the name of each cue entry whose document is of `kind` and whose
// document id equals that cue's own id, in cue order; returns how many it added, 0 when none
// match.
int KeldFile::ListDocuments(int kind, std::vector<std::string>& list) const
{
    list.clear();
    for (const CueEntry& entry : Summary.Cues()) {
        if (entry.Document.DocumentKind == kind && entry.Document.DocumentId == entry.CuePoint.CueId) {
            list.push_back(entry.Document.Name());
        }
    }
    return static_cast<int>(list.size());
}

// The scan starts 8 bytes past `position` and never passes `position + chunkSize` or the file's
// end. With position 1000, chunkSize 100 and a CR at 1020 followed by LF, start is 1022 and count
// 78. Without a CR, count is 0; without an open handle neither output is set.
bool KeldFile::FindDocumentBytes(std::uint64_t position, std::uint32_t chunkSize, std::uint64_t& start,
                                 std::uint64_t& count)
{
    BeginAccess();
    bool found = false;
    if (handle_) {
        // The bytes follow the name line: the first CR after the identifier and
        // media type, then one byte that is taken as LF only when it is one.
        const std::uint64_t end = std::min<std::uint64_t>(position + chunkSize, handle_->Size());
        std::uint64_t p = position + 8;
        std::uint8_t block[512];
        while (p < end && !found) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end - p));
            const std::size_t got = handle_->ReadAt(p, block, want);
            if (got == 0) {
                break;
            }
            if (const void* cr = std::memchr(block, '\r', got)) {
                p += static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(cr) - block) + 1;
                std::uint8_t next = 0;
                // When the CR is the last byte in range, p already equals end and the count comes
                // out 0.
                if (p < end && handle_->ReadAt(p, &next, 1) == 1 && next == '\n') {
                    ++p;
                }
                found = true;
            } else {
                p += got;
            }
        }
        start = p;
        count = found ? end - p : 0;
    }
    EndAccess();
    return found;
}

// Only the first entry of `kind` whose name matches, ignoring case under CP932, is used; without
// one the result is empty and the outcome NotFound. The outcome pointer may be null.
std::string KeldFile::ExtractDocument(int kind, std::string_view name, const std::string& destination,
                                      ExtractOutcome* outcome)
{
    ExtractOutcome done = ExtractOutcome::NotFound;
    std::string result;
    for (const CueEntry& entry : Summary.Cues()) {
        if (entry.Document.DocumentKind != kind || !cp932::EqualsNoCase(entry.Document.Name(), name)) {
            continue;
        }
        // A stored name with "[" names a file on disk: the path between the
        // first "[" and the first "]" after it. Only a stored document's name
        // does, so a name given by the caller never points anywhere by itself.
        const std::size_t open = name.find('[');
        // For "x[a.pdf]y", open is 1, close 7 and the result "a.pdf"; a "[" with no later "]"
        // falls through to writing the bytes.
        const std::size_t close = open == std::string_view::npos ? open : name.find(']', open + 1);
        if (close != std::string_view::npos) {
            result.assign(name.substr(open + 1, close - open - 1));
            done = ExtractOutcome::FileOnDisk;
        } else {
            done = WriteDocumentBytes(destination, entry.Document.DocumentPosition, entry.Document.DocumentChunkSize)
                       ? ExtractOutcome::Written
                       : ExtractOutcome::WriteFailed;
            result = destination;
        }
        break;
    }
    if (outcome != nullptr) {
        *outcome = done;
    }
    return result;
}

// The search result is not checked: when no bytes are found, count stays 0 and the destination is
// replaced by an empty file.
bool KeldFile::WriteDocumentBytes(const std::string& destination, std::uint64_t position, std::uint32_t chunkSize)
{
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    FindDocumentBytes(position, chunkSize, start, count);
    // FindDocumentBytes ends its own access, so the copy needs a pair of its own.
    BeginAccess();
    const ReplaceResult result = ReplaceFile(destination, [&](int fd) {
        if (!handle_) {
            return false;
        }
        std::vector<std::uint8_t> block(10240);  // bytes per read
        std::uint64_t copied = 0;
        while (copied < count) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), count - copied));
            const std::size_t got = handle_->ReadAt(start + copied, block.data(), want);
            if (got == 0 || !WriteAllTo(fd, block.data(), got)) {
                return false;
            }
            copied += got;
        }
        return true;
    });
    EndAccess();
    if (result == ReplaceResult::CannotCreate) {
        owner_.Error(msg::kDocumentUnwritable);
    } else if (result == ReplaceResult::WriteFailed) {
        owner_.Error(msg::kWriteError);
    }
    return result == ReplaceResult::Replaced;
}

// When no file can be made in the temporary folder, the relative name "temp~." plus the extension
// is used; ShowDocumentFile compares with that name so that it is never unlinked.
std::string KeldFile::TempDocumentPath(std::string_view extension) const
{
    const std::string path = CreateShownDocumentFile(TemporaryFolder(), extension);
    return path.empty() ? std::string("temp~.").append(extension) : path;
}

std::string KeldFile::ShowDocumentFile(int kind, std::string_view name)
{
    const std::string extension = kind == kPdfDocument ? "pdf" : "csv";
    const std::string temporary = TempDocumentPath(extension);
    // The name reserved in the temporary folder goes again unless the document takes it.
    ScopedUnlink reserved(temporary != "temp~." + extension ? temporary : std::string());
    std::string result = ExtractDocument(kind, name, temporary);
    // The destination comes back whether the write succeeded or failed, so the file is kept in
    // both cases; a name pointing at a file on disk, or no match, unlinks it.
    if (result == temporary) {
        reserved.Release();
    }
    return result;
}

}  // namespace keld
