// Saving a file: the working copy in the temporary folder and its installation.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSystem.h"
#include "HeldSignals.h"
#include "Messages.h"
#include "RiffFile.h"
#include "RiffWriter.h"
#include "TBWFChunck.h"
#include "WorkFile.h"

namespace keld {

namespace {

constexpr std::uint64_t kCopyPiece = 1 << 16;  // bytes per piece of the main copy
constexpr std::size_t kDocumentBlock = 10240;  // bytes per block of a document copy
constexpr int kEventsEvery = 30;               // blocks between event processing

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, last)

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

enum class CopyResult { Ok, ReadError, WriteError };

/// The part of the source that a save copies: [12, End) without the ranges
/// of chunks that the save writes anew or that would mislead a reader.
struct KeptPart {
    std::uint64_t F = 0;      ///< end of the copied part when the source has a bext chunk there
    std::uint64_t End = 0;    ///< end of what is copied
    bool BextKept = false;    ///< the bext chunk that readers use lies in the copied part
    std::vector<Range> Ranges;
};

/// The smallest record chunks that are overwritten in place: a bext chunk must
/// hold the whole Description, a CM record chunk the whole record.
constexpr std::uint32_t kSmallestKeptBext = kDescriptionSize;
constexpr std::uint32_t kSmallestKeptCmcd = kCmRecordSize;

/// The chunk of kind `kind` that readers take: the first of the lower-case
/// identifier, else the first of the upper-case one (null when none).
const ChunkRecord* ReaderChunk(const ChunkMap& map, std::uint32_t kind, FourCC lower)
{
    const ChunkRecord* upper = nullptr;
    for (int i = 0; i < map.TopChunkCount; ++i) {
        const ChunkRecord& chunk = map.TopChunks[static_cast<std::size_t>(i)];
        if (chunk.Kind == kind && chunk.Id == lower) {
            return &chunk;
        }
        if (chunk.Kind == kind && upper == nullptr) {
            upper = &chunk;
        }
    }
    return upper;
}

}  // namespace

void TBWFChunck::RefreshImages()
{
    BextImage = Summary.Bext;
    CmImage = Summary.CmRecord;
}

namespace {

/// Plans the copy. The copied part ends where the source's cue chunk starts,
/// else after the data chunk (or, without bext and cue chunks, at the end of
/// the source); it never ends before the audio or the format. Left out wherever they lie
/// in it: the cue, play-list and "adtl" chunks (written anew), and every bext
/// or CM record chunk but the one readers take, which stays only when it can
/// hold its image (else a new one is written). Behind the RIFF data, where
/// readers look for none of these, such chunks are left out too.
KeptPart PlanKeptPart(const ChunkMap& map, const RiffFile& source, std::uint64_t cuePosition,
                      std::uint64_t dataPosition, std::uint32_t dataSize, bool hasData)
{
    KeptPart part;
    const std::uint64_t sourceSize = std::max<std::uint64_t>(source.FileSize(), 12);
    auto even = [](std::uint64_t value) { return value + (value & 1U); };
    const std::uint64_t dataEnd = even(dataPosition + dataSize);
    std::uint64_t f = map.HasCue ? cuePosition - 8 : dataEnd;
    if (!hasData) {
        f = sourceSize;  // nothing tells where the audio ends: keep everything
    } else if (f < dataEnd) {
        f = dataEnd;     // a cue chunk before the audio
    }
    for (int i = 0; i < map.TopChunkCount; ++i) {
        const ChunkRecord& chunk = map.TopChunks[static_cast<std::size_t>(i)];
        if (chunk.Id == MakeFourCC("fmt ")) {
            f = std::max(f, chunk.NextPos());  // nor before the format that readers take
            break;
        }
    }
    part.F = std::clamp<std::uint64_t>(even(f), 12, sourceSize);

    const ChunkRecord* bext = ReaderChunk(map, kBextChunk, MakeFourCC("bext"));
    const ChunkRecord* cmcd = ReaderChunk(map, kCmcdChunk, MakeFourCC("cmcd"));
    auto keptRecord = [&](const ChunkRecord* chunk, std::uint32_t smallest) {
        return chunk != nullptr && chunk->HeaderPos() >= 12 && chunk->NextPos() <= part.F && chunk->Size >= smallest;
    };
    part.BextKept = keptRecord(bext, kSmallestKeptBext);
    const bool cmcdKept = keptRecord(cmcd, kSmallestKeptCmcd);
    part.End = part.BextKept || map.HasCue ? part.F : sourceSize;

    auto leftOut = [&](FourCC id, std::uint32_t kind, FourCC lead, const ChunkRecord* same) {
        if (kind == kCueChunk || kind == kPlstChunk || (id == MakeFourCC("LIST") && lead == MakeFourCC("adtl"))) {
            return true;
        }
        if (kind == kBextChunk) {
            return !(part.BextKept && same == bext);
        }
        if (kind == kCmcdChunk) {
            return !(cmcdKept && same == cmcd);
        }
        return false;
    };
    std::vector<Range> skipped;
    auto skip = [&](std::uint64_t header, std::uint64_t next) {
        if (header >= 12 && header < part.End) {
            skipped.emplace_back(header, std::min(next, part.End));
        }
    };
    std::uint64_t mappedEnd = 12;
    for (int i = 0; i < map.TopChunkCount; ++i) {
        const ChunkRecord& chunk = map.TopChunks[static_cast<std::size_t>(i)];
        if (leftOut(chunk.Id, chunk.Kind, chunk.Lead(), &chunk)) {
            skip(chunk.HeaderPos(), chunk.NextPos());
        }
        mappedEnd = chunk.NextPos();
    }
    // Behind the mapped chunks (past the RIFF data): no record, cue or list chunk is kept.
    RiffChunk chunk;
    for (std::uint64_t position = mappedEnd; position + 8 <= part.End && source.ReadHeaderAt(position, chunk);
         position = chunk.NextPos()) {
        if (leftOut(chunk.Id, ChunkKind(chunk.Id), chunk.Type, nullptr)) {
            skip(chunk.HeaderPos(), chunk.NextPos());
        }
    }
    if (map.AdtlList.Id != 0) {
        skip(map.AdtlList.HeaderPos(), map.AdtlList.NextPos());
    }
    std::sort(skipped.begin(), skipped.end());
    std::uint64_t cursor = 12;
    for (const Range& range : skipped) {
        if (range.first > cursor) {
            part.Ranges.emplace_back(cursor, range.first);
        }
        cursor = std::max(cursor, range.second);
    }
    if (part.End > cursor) {
        part.Ranges.emplace_back(cursor, part.End);
    }
    return part;
}

/// Copies the ranges of the file `in` to the end of the file `out`, piece by
/// piece; `progress(copied)` runs after every piece, `events()` after every
/// 30th (the first included).
CopyResult CopyRanges(int in, int out, const std::vector<Range>& ranges,
                      const std::function<void(std::uint64_t)>& progress, const std::function<void()>& events)
{
    std::uint64_t copied = 0;
    int pieces = 0;
    for (const Range& range : ranges) {
        for (std::uint64_t at = range.first; at < range.second;) {
            const std::uint64_t want = std::min<std::uint64_t>(range.second - at, kCopyPiece);
            std::uint64_t moved = 0;
            const CopyBytesResult result = CopyBytes(in, at, out, want, moved);
            if (result != CopyBytesResult::Ok) {
                return result == CopyBytesResult::ReadError ? CopyResult::ReadError : CopyResult::WriteError;
            }
            copied += moved;
            if (pieces++ % kEventsEvery == 0) {
                events();
            }
            progress(copied);
            if (moved < want) {
                break;  // the source ends early: copy what there is
            }
            at += moved;
        }
    }
    return CopyResult::Ok;
}

/// Writes `bytes` over the start of the data of the first `lower` (else
/// `upper`) chunk of the RIFF file open as `fd`, never past that chunk or the
/// file. `found` tells whether there was such a chunk.
bool OverwriteChunkData(int fd, FourCC lower, FourCC upper, std::span<const std::uint8_t> bytes, bool& found)
{
    found = false;
    const std::unique_ptr<ByteSource> source = DescriptorSource(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!source) {
        return false;
    }
    RiffFile riff(*source);
    RiffChunk wave;
    RiffChunk chunk;
    if (!riff.FindRiffForm(MakeFourCC("WAVE"), wave) || !riff.FindChunkEitherCase(wave, lower, upper, chunk)) {
        return true;
    }
    found = true;
    const std::uint64_t inFile = riff.FileSize() > chunk.DataPos ? riff.FileSize() - chunk.DataPos : 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>({bytes.size(), chunk.Size, inFile}));
    return ::pwrite(fd, bytes.data(), count, static_cast<off_t>(chunk.DataPos)) == static_cast<ssize_t>(count);
}

/// Makes the RIFF size of the file open as `fd` cover the whole file, and
/// mends its end so that the chunks appended next are found: a last chunk
/// that claims more than the file holds gets the size of what it holds, a
/// tail too short to be a chunk header is cut off, and the file is padded to
/// an even length.
bool CloseKeptPart(int fd)
{
    std::uint64_t patchAt = 0;
    std::uint32_t patchSize = 0;
    std::uint64_t end = 0;
    {
        const std::unique_ptr<ByteSource> source = DescriptorSource(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!source) {
            return false;
        }
        RiffFile riff(*source);
        end = riff.FileSize();
        std::uint64_t position = 12;
        RiffChunk chunk;
        while (position + 8 <= riff.FileSize() && riff.ReadHeaderAt(position, chunk)) {
            if (chunk.EndPos() > riff.FileSize()) {
                patchAt = chunk.HeaderPos() + 4;
                patchSize = static_cast<std::uint32_t>(riff.FileSize() - chunk.DataPos);
                break;
            }
            position = chunk.NextPos();
        }
        if (patchAt == 0 && position < end) {
            end = position;  // a fragment of fewer than 8 bytes
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
        return false;
    }
    RiffWriter writer(fd, RiffWriter::Mode::Append);
    if (patchAt != 0) {
        std::uint8_t size[4];
        WriteLE32(size, patchSize);
        writer.WriteAt(patchAt, size, sizeof size);
    }
    if ((writer.Position() & 1U) != 0) {
        const std::uint8_t pad = 0;
        writer.Write(&pad, 1);
    }
    return writer.Close();
}

/// The size of the open file `fd` (0 when it cannot be read).
std::uint64_t SizeOf(int fd)
{
    const std::optional<FileIdentity> identity = IdentityOf(fd);
    return identity ? identity->Size : 0;
}

}  // namespace

int TBWFChunck::OpenSaveSource(const std::string& source) const
{
    // The file the summary was read from stays open: a file put in its place
    // by name since then is not the one the map describes.
    if (handle_ && handle_->Descriptor() >= 0 && source == filePath_) {
        return ::fcntl(handle_->Descriptor(), F_DUPFD_CLOEXEC, 0);
    }
    return OpenRegularFile(source);
}

bool TBWFChunck::SourceUnchanged(int source, const std::string& path) const
{
    const ChunkMap& map = Map();
    if (!map.Source) {
        return true;  // mapped from memory
    }
    const std::optional<FileIdentity> identity = IdentityOf(source);
    struct stat named {};
    return identity == map.Source && ::stat(path.c_str(), &named) == 0
        && static_cast<std::uint64_t>(named.st_dev) == identity->Device
        && static_cast<std::uint64_t>(named.st_ino) == identity->Inode;
}

int TBWFChunck::WriteKeldFile(const std::string& target, const std::string& source, int edition)
{
    int problems = 0;
    ProgressSink& progress = *progress_;
    progress.Begin(msg::kSaveCaption);
    progress.SetProgress(0);
    auto stopEarly = [&progress] {
        progress.SetProgress(100);
        return -1;
    };

    const bool sourceExists = Exists(source);
    if (!sourceExists) {
        owner_.Warning(msg::kSourceMissing);
        ++problems;
    }
    const ChunkMap& map = Map();
    if (map.Overflowed) {
        // Parts of the file are not in the map; a save would lose them.
        owner_.Error(msg::kSaveFileMissing);
        return stopEarly();
    }
    const std::unique_ptr<ByteSource> sourceBytes = DescriptorSource(sourceExists ? OpenSaveSource(source) : -1);
    if (!sourceBytes) {
        owner_.Warning(msg::kSourceUnopenable);
        return stopEarly();
    }
    const int in = sourceBytes->Descriptor();
    if (!SourceUnchanged(in, source)) {
        owner_.Error(msg::kSourceChanged);
        return stopEarly();
    }
    const KeptPart part = PlanKeptPart(map, RiffFile(*sourceBytes), CueChunkPosition(), DataChunkPosition(),
                                       DataChunkSize(), DataChunkIndex() >= 0);
    std::uint64_t keptBytes = 0;
    for (const Range& range : part.Ranges) {
        keptBytes += range.second - range.first;
    }
    if (12 + keptBytes - 8 > kMaxRiffSize) {
        owner_.Error(msg::kSaveTooLarge);  // the checks would refuse the result
        return stopEarly();
    }

    // The new file is built beside the file it replaces, under a work name of
    // its own, and takes the target's name in one rename once it is complete.
    WorkFile work(target);
    struct stat existing {};
    const bool targetExists = ::stat(work.Destination().c_str(), &existing) == 0;
    if (targetExists && !S_ISREG(existing.st_mode)) {
        owner_.Error(msg::kInstallFailed);  // a folder or device of that name is left alone
        return stopEarly();
    }
    if (!work.Ok()) {
        owner_.Warning(msg::kWorkUnopenable);
        return stopEarly();
    }
    const int out = work.Fd();
    bool workCreated = false;
    {
        RiffWriter writer(out, RiffWriter::Mode::Create);
        writer.BeginList(MakeFourCC("RIFF"), MakeFourCC("WAVE"));
        progress.SetProgress(5);
        if (!part.BextKept) {
            writer.BeginChunk(MakeFourCC("bext"));
            writer.Write(BextImage.data(), BextImage.size());
            writer.EndChunk();
        }
        workCreated = writer.Close();
    }
    progress.SetProgress(10);
    if (!workCreated || ::lseek(out, 0, SEEK_END) < 0) {
        owner_.Error(msg::kWriteError);
        return stopEarly();
    }
    progress.SetProgress(20);

    const auto events = [&progress] { progress.ProcessEvents(); };
    const std::uint64_t sourceSize = sourceBytes->Size();
    CopyResult copy = CopyResult::Ok;
    if (!part.BextKept) {
        const std::uint64_t whole = sourceSize > 12 ? sourceSize - 12 : 1;
        copy = CopyRanges(in, out, part.Ranges,
                          [&](std::uint64_t copied) { progress.SetProgress(static_cast<int>(20 + 30 * copied / whole)); },
                          events);
    }
    if (copy == CopyResult::Ok) {
        progress.SetProgress(50);
    }
    if (copy == CopyResult::Ok && part.BextKept) {
        copy = CopyRanges(in, out, part.Ranges,
                          [&](std::uint64_t copied) { progress.SetProgress(static_cast<int>(50 + 20 * copied / part.F)); },
                          events);
    }
    if (copy == CopyResult::ReadError) {
        owner_.Error(msg::kReadError);
        return stopEarly();
    }
    bool bextFound = false;
    if (copy == CopyResult::WriteError || !CloseKeptPart(out)
        || (part.BextKept && !OverwriteChunkData(out, MakeFourCC("bext"), MakeFourCC("BEXT"), BextImage, bextFound))) {
        owner_.Error(msg::kWriteError);
        return stopEarly();
    }

    progress.SetProgress(70);
    if (!(map.HasCmcd ? StoreCmRecord(out) : AppendCmRecord(out))) {
        owner_.Error(msg::kWriteError);
        return stopEarly();
    }
    progress.SetProgress(80);
    if (!WriteCueAndLists(out, in)) {
        return stopEarly();
    }
    progress.SetProgress(90);

    const std::uint64_t workSize = SizeOf(out);
    if (workSize < 1) {
        owner_.Error(msg::kWorkFileEmpty);
        ++problems;
    } else if (workSize - 8 > kMaxRiffSize) {
        owner_.Error(msg::kSaveTooLarge);
        return stopEarly();
    } else if (!SourceUnchanged(in, source)) {
        owner_.Error(msg::kSourceChanged);  // changed while it was being copied
        return stopEarly();
    } else if (!work.Finish()) {
        owner_.Error(msg::kWriteError);
        return stopEarly();
    } else {
        problems += Install(work, targetExists);
    }

    progress.SetProgress(99);
    progress.Hide();
    progress.ProcessEvents();
    if (problems == 0) {
        NotifyViewer(edition);
        owner_.Information(msg::kSaved);
    }
    progress.StartDelayTimer();
    return problems;
}

int TBWFChunck::Install(WorkFile& work, bool targetExists)
{
    int problems = 0;
    const std::string& target = work.Destination();
    const std::string backup = target + "~";
    {
        // Ctrl-C, a terminal hang-up or a polite kill wait until the target's
        // name holds the new file and the backup is gone.
        const HeldSignals held;
        bool backedUp = false;
        if (targetExists) {
            // The old file stays under the backup name as well, until the new
            // one has the target's name.
            ::unlink(backup.c_str());
            if (::link(target.c_str(), backup.c_str()) == 0) {
                backedUp = true;
            } else if (errno != ENAMETOOLONG) {
                backedUp = CopyReplacing(target, backup) == 1;  // a file system without hard links
                if (!backedUp) {
                    owner_.Error(msg::kRenameFailed);
                    return 1;
                }
            }  // else no name is left for a backup: the rename alone replaces the file whole
        }
        if (!work.Install()) {
            if (backedUp) {
                ::unlink(backup.c_str());
            }
            owner_.Error(msg::kInstallFailed);
            return 1;
        }
        if (backedUp && ::unlink(backup.c_str()) != 0) {
            owner_.Error(msg::kRenameFailed);
            ++problems;
        }
    }
    // The kept handle still reads the replaced file: open the file by its name again.
    OpenHandle();
    if (openMode_ == kOpenPerOperation) {
        EndAccess();
    }
    return problems;
}

bool TBWFChunck::StoreCmRecord(int fd)
{
    bool found = false;
    if (!OverwriteChunkData(fd, MakeFourCC("cmcd"), MakeFourCC("CMCD"), CmImage, found)) {
        return false;
    }
    return found || AppendCmRecord(fd);
}

bool TBWFChunck::AppendCmRecord(int fd)
{
    RiffWriter writer(fd, RiffWriter::Mode::Append);
    writer.BeginChunk(MakeFourCC("cmcd"));
    writer.Write(CmImage.data(), CmImage.size());
    writer.EndChunk();
    return writer.Close();
}

namespace {

/// Appends `size` bytes of the file `in` from `position` to the open chunk of
/// `writer`, in blocks of 10240 bytes; stops quietly where the file ends.
CopyResult CopySubChunkData(int in, RiffWriter& writer, std::uint64_t position, std::uint64_t size)
{
    std::vector<std::uint8_t> block(kDocumentBlock);
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
        const ssize_t got = ::pread(in, block.data(), want, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return CopyResult::ReadError;
        }
        writer.Write(block.data(), static_cast<std::size_t>(got));
        if (!writer.Ok()) {
            return CopyResult::WriteError;
        }
        if (got == 0) {
            break;
        }
        position += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return CopyResult::Ok;
}

}  // namespace

bool TBWFChunck::WriteCueAndLists(int fd, int source)
{
    const ChunkMap& map = Map();
    RiffWriter writer(fd, RiffWriter::Mode::Append);
    if (!writer.Ok()) {
        owner_.Error(msg::kNotWave);
        return false;
    }
    const auto cues = std::span(map.MapCues).first(static_cast<std::size_t>(map.MapCueCount));

    writer.BeginChunk(MakeFourCC("cue "));
    writer.WriteU32(static_cast<std::uint32_t>(cues.size()));
    for (const CueEntry& entry : cues) {
        std::uint8_t bytes[CuePointRecord::kSize];
        entry.CuePoint.ToBytes(bytes);
        writer.Write(bytes, sizeof bytes);
    }
    writer.EndChunk();

    writer.BeginChunk(MakeFourCC("plst"));
    const auto played = std::count_if(cues.begin(), cues.end(), [](const CueEntry& e) { return e.PlayEntry.CueId != 0; });
    writer.WriteU32(static_cast<std::uint32_t>(played));
    for (const CueEntry& entry : cues) {
        if (entry.PlayEntry.CueId != 0) {
            std::uint8_t bytes[PlayEntryRecord::kSize];
            entry.PlayEntry.ToBytes(bytes);
            writer.Write(bytes, sizeof bytes);
        }
    }
    writer.EndChunk();

    writer.BeginList(MakeFourCC("LIST"), MakeFourCC("adtl"));
    const auto entries = std::span(map.ListEntries).first(static_cast<std::size_t>(map.ListEntryCount));
    const std::uint64_t sourceSize = SizeOf(source);
    auto fail = [this](CopyResult result) {
        owner_.Error(result == CopyResult::ReadError ? msg::kReadError : msg::kWriteError);
        return false;
    };
    // Labels first: what the source holds of each, cut off at its end as the
    // reader cuts it, and ended with a NUL when the end took that too.
    for (const ChunkRecord& entry : entries) {
        if (entry.Kind != kLablChunk || entry.DataPos + 4 > sourceSize) {
            continue;
        }
        const std::uint64_t held = std::min<std::uint64_t>(entry.Size, sourceSize - entry.DataPos);
        std::uint8_t last = 0;
        if (::pread(source, &last, 1, static_cast<off_t>(entry.DataPos + held - 1)) != 1) {
            return fail(CopyResult::ReadError);
        }
        writer.BeginChunk(entry.Id);
        const CopyResult result = CopySubChunkData(source, writer, entry.DataPos, held);
        if (result == CopyResult::Ok && held < entry.Size && last != 0) {
            const std::uint8_t nul = 0;
            writer.Write(&nul, 1);
        }
        writer.EndChunk();
        if (result != CopyResult::Ok) {
            return fail(result);
        }
    }
    // Then the documents.
    for (const ChunkRecord& entry : entries) {
        if (entry.Kind != kFileChunk) {
            continue;
        }
        writer.BeginChunk(entry.Id);  // "file", or "FILE" as the source spelled it
        const CopyResult result = CopySubChunkData(source, writer, entry.DataPos, entry.Size);
        writer.EndChunk();
        if (result != CopyResult::Ok) {
            return fail(result);
        }
    }
    writer.EndChunk();
    if (!writer.Close()) {
        owner_.Error(msg::kWriteError);
        return false;
    }
    return true;
}

void TBWFChunck::NotifyViewer(int edition)
{
    if (notifier_ == nullptr) {
        return;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(filePath_, error);
    std::string folder = FolderOf(error ? filePath_ : absolute.string());
    notifier_->NotifyViewer(edition, folder);
}

}  // namespace keld
