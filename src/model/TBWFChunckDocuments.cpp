// The attached documents of a file.
#include <algorithm>
#include <cstring>

#include "TBWFChunck.h"

namespace keld {

int TBWFChunck::ListDocuments(int kind, std::vector<std::string>& list) const
{
    list.clear();
    for (const CueEntry& entry : Summary.Cues()) {
        if (entry.Document.DocumentKind == kind && entry.Document.DocumentId == entry.CuePoint.CueId) {
            list.push_back(entry.Document.Name());
        }
    }
    return static_cast<int>(list.size());
}

bool TBWFChunck::FindDocumentBytes(std::uint64_t position, std::uint32_t chunkSize, std::uint64_t& start,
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

}  // namespace keld
