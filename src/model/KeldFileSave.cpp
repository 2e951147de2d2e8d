// Saving a file: the working copy in the temporary folder and its installation.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "model/ChunkIds.h"
#include "model/DebugTrace.h"
#include "model/FileSystem.h"
#include "model/HeldSignals.h"
#include "model/KeldFile.h"
#include "model/Messages.h"
#include "model/RiffFile.h"
#include "model/RiffWriter.h"
#include "model/WorkFile.h"

namespace keld {

namespace {

// Bytes per piece of the main copy: one copy request to the kernel each, with
// progress and event processing between pieces. Large enough that the requests
// cost nothing beside the copy, small enough for a smooth progress bar.
constexpr std::uint64_t kCopyPiece = 4 << 20;
constexpr std::size_t kDocumentBlock = 10240;  // bytes per block of a document copy

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, last)

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

/// The part of the source that a save copies: [12, End) without the ranges
/// of chunks that the save writes anew or that would mislead a reader.
struct KeptPart {
    std::uint64_t F = 0;    ///< end of the copied part when the source has a bext chunk there
    std::uint64_t End = 0;  ///< end of what is copied
    bool BextKept = false;  ///< the bext chunk that readers use lies in the copied part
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

KeldFile::SaveImages& KeldFile::Images()
{
    if (!images_) {
        images_ = std::make_unique<SaveImages>();
    }
    return *images_;
}

void KeldFile::RefreshImages()
{
    BextImage() = Summary.Bext;
    CmImage() = Summary.CmRecord;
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
    auto even = [](std::uint64_t value) {
        return value + (value & 1U);
    };
    const std::uint64_t dataEnd = even(dataPosition + dataSize);
    std::uint64_t f = map.HasCue ? cuePosition - 8 : dataEnd;
    if (!hasData) {
        f = sourceSize;  // nothing tells where the audio ends: keep everything
    } else if (f < dataEnd) {
        f = dataEnd;  // a cue chunk before the audio
    }
    for (int i = 0; i < map.TopChunkCount; ++i) {
        const ChunkRecord& chunk = map.TopChunks[static_cast<std::size_t>(i)];
        if (chunk.Id == kFmtId) {
            f = std::max(f, chunk.NextPos());  // nor before the format that readers take
            break;
        }
    }
    part.F = std::clamp<std::uint64_t>(even(f), 12, sourceSize);

    const ChunkRecord* bext = ReaderChunk(map, kBextChunk, kBextId);
    const ChunkRecord* cmcd = ReaderChunk(map, kCmcdChunk, kCmcdId);
    auto keptRecord = [&](const ChunkRecord* chunk, std::uint32_t smallest) {
        return chunk != nullptr && chunk->HeaderPos() >= 12 && chunk->NextPos() <= part.F && chunk->Size >= smallest;
    };
    part.BextKept = keptRecord(bext, kSmallestKeptBext);
    const bool cmcdKept = keptRecord(cmcd, kSmallestKeptCmcd);
    part.End = part.BextKept || map.HasCue ? part.F : sourceSize;

    auto leftOut = [&](FourCC id, std::uint32_t kind, FourCC lead, const ChunkRecord* same) {
        if (kind == kCueChunk || kind == kPlstChunk || (id == kListId && lead == kAdtlId)) {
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
CopyBytesResult CopyRanges(int in, int out, const std::vector<Range>& ranges,
                           const std::function<void(std::uint64_t)>& progress, const std::function<void()>& events)
{
    std::uint64_t copied = 0;
    for (const Range& range : ranges) {
        for (std::uint64_t at = range.first; at < range.second;) {
            const std::uint64_t want = std::min<std::uint64_t>(range.second - at, kCopyPiece);
            std::uint64_t moved = 0;
            const CopyBytesResult result = CopyBytes(in, at, out, want, moved);
            if (result != CopyBytesResult::Ok) {
                return result;
            }
            copied += moved;
            events();
            progress(copied);
            if (moved < want) {
                break;  // the source ends early: copy what there is
            }
            at += moved;
        }
    }
    return CopyBytesResult::Ok;
}

/// Writes `bytes` over the start of the data of the first `lower` (else
/// `upper`) chunk of the RIFF file open as `fd`, never past that chunk or the
/// file. `found` tells whether there was such a chunk.
bool OverwriteChunkData(int fd, FourCC lower, FourCC upper, std::span<const std::uint8_t> bytes, bool& found)
{
    found = false;
    const std::unique_ptr<ByteSource> source = DescriptorSource(DuplicateFd(fd));
    if (!source) {
        return false;
    }
    RiffFile riff(*source);
    RiffChunk wave;
    RiffChunk chunk;
    if (!riff.FindRiffForm(kWaveForm, wave) || !riff.FindChunkEitherCase(wave, lower, upper, chunk)) {
        return true;
    }
    found = true;
    const std::uint64_t inFile = riff.FileSize() > chunk.DataPos ? riff.FileSize() - chunk.DataPos : 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>({bytes.size(), chunk.Size, inFile}));
    return ::pwrite(fd, bytes.data(), count, static_cast<off_t>(chunk.DataPos)) == static_cast<ssize_t>(count);
}

/// Makes the RIFF size of the file open as `fd` cover the whole file, and
/// mends its end so that the chunks appended next are found: a last chunk
/// that claims more than the file holds gets the size of what it holds (a
/// "data" chunk only its whole frames of `blockAlign` bytes, the partial frame
/// cut off), a tail too short to be a chunk header is cut off, and the file is
/// padded to an even length. Each mended size is traced.
bool CloseKeptPart(int fd, std::uint16_t blockAlign)
{
    std::uint64_t patchAt = 0;
    std::uint32_t patchSize = 0;
    std::uint64_t end = 0;
    RiffChunk last;  // the last chunk whose header the walk read
    {
        const std::unique_ptr<ByteSource> source = DescriptorSource(DuplicateFd(fd));
        if (!source) {
            return false;
        }
        RiffFile riff(*source);
        end = riff.FileSize();
        std::uint64_t position = 12;
        while (position + 8 <= riff.FileSize() && riff.ReadHeaderAt(position, last)) {
            if (last.EndPos() > riff.FileSize()) {
                patchAt = last.HeaderPos() + 4;
                patchSize = static_cast<std::uint32_t>(riff.FileSize() - last.DataPos);
                if ((last.Id == kDataId || last.Id == kDataUpperId) && blockAlign > 1) {
                    patchSize -= patchSize % blockAlign;
                    end = last.DataPos + patchSize;
                }
                TraceSizeRepair(last.Id, "new file", last.HeaderPos(), last.Size, patchSize,
                                "it ran past the end of the file");
                last.Size = patchSize;
                break;
            }
            position = last.NextPos();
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
        if (last.DataPos != 0) {
            TraceSizeRepair(last.Id, "new file", last.HeaderPos(), last.Size, last.Size, "its missing pad byte added");
        }
    }
    return writer.Close();
}

/// The size of the open file `fd` (0 when it cannot be read).
std::uint64_t SizeOf(int fd)
{
    const std::optional<FileIdentity> identity = IdentityOf(fd);
    return identity ? identity->Size : 0;
}

/// The save reads the source as far as the file goes, whatever its RIFF size
/// says: a RIFF size that disagrees with the length of `source` is traced.
void TraceDisagreeingRiffSize(const RiffFile& source)
{
    RiffChunk riff;
    const std::uint64_t held = source.FileSize() > 8 ? source.FileSize() - 8 : 0;
    if (source.ReadHeaderAt(0, riff) && riff.Id == kRiffId && riff.Size != held) {
        TraceSizeRepair(riff.Id, "source", riff.HeaderPos(), riff.Size, held, "the length of the file taken instead");
    }
}

}  // namespace

/// One run of `WriteKeldFile`: its steps in their order and what each hands
/// on to the next. A step that returns false has shown why and stopped the
/// save early; the work file goes with the run.
class KeldFile::SaveRun {
public:
    SaveRun(KeldFile& file, const std::string& target, const std::string& source)
        : file_(file), owner_(file.owner_), progress_(*file.progress_), target_(target), source_(source)
    {
    }

    /// Shows the progress window at 0.
    void Begin()
    {
        progress_.Begin(msg::kSaveCaption);
        progress_.SetProgress(0);
    }

    /// Opens the source (warning first when it is missing); it must be the
    /// file the chunk map was built from, mapped whole and unchanged since.
    bool OpenSource()
    {
        const bool sourceExists = Exists(source_);
        if (!sourceExists) {
            owner_.Warning(msg::kSourceMissing);
            ++problems_;
        }
        if (file_.Map().Overflowed) {
            // Parts of the file are not in the map; a save would lose them.
            owner_.Error(msg::kSaveFileMissing);
            return false;
        }
        sourceBytes_ = DescriptorSource(sourceExists ? file_.OpenSaveSource(source_) : UniqueFd());
        if (!sourceBytes_) {
            owner_.Warning(msg::kSourceUnopenable);
            return false;
        }
        in_ = sourceBytes_->Descriptor();
        if (!file_.SourceUnchanged(in_, source_)) {
            owner_.Error(msg::kSourceChanged);
            return false;
        }
        return true;
    }

    /// Plans the part of the source that is copied; refuses a result that
    /// the checks would refuse for its size.
    bool PlanCopy()
    {
        const RiffFile riff(*sourceBytes_);
        TraceDisagreeingRiffSize(riff);
        part_ = PlanKeptPart(file_.Map(), riff, file_.CueChunkPosition(), file_.DataChunkPosition(),
                             file_.DataChunkSize(), file_.DataChunkIndex() >= 0);
        std::uint64_t keptBytes = 0;
        for (const Range& range : part_.Ranges) {
            keptBytes += range.second - range.first;
        }
        if (12 + keptBytes - 8 > kMaxRiffSize) {
            owner_.Error(msg::kSaveTooLarge);  // the checks would refuse the result
            return false;
        }
        return true;
    }

    /// Creates the work file beside the file the target names, which must be
    /// a regular file when there is one.
    bool CreateWorkFile()
    {
        // The new file is built beside the file it replaces, under a work name of
        // its own, and takes the target's name in one rename once it is complete.
        work_.emplace(target_);
        struct stat existing {};
        targetExists_ = ::stat(work_->Destination().c_str(), &existing) == 0;
        if (targetExists_ && !S_ISREG(existing.st_mode)) {
            owner_.Error(msg::kInstallFailed);  // a folder or device of that name is left alone
            return false;
        }
        if (!work_->Ok()) {
            owner_.Warning(msg::kWorkUnopenable);
            return false;
        }
        out_ = work_->Fd();
        return true;
    }

    /// Writes the RIFF header, and a bext chunk with the image when the
    /// copied part keeps none to take it.
    bool WriteHeader()
    {
        bool written = false;
        {
            RiffWriter writer(out_, RiffWriter::Mode::Create);
            writer.BeginList(kRiffId, kWaveForm);
            progress_.SetProgress(5);
            if (!part_.BextKept) {
                writer.BeginChunk(kBextId);
                writer.Write(file_.BextImage().data(), file_.BextImage().size());
                writer.EndChunk();
            }
            written = writer.Close();
        }
        progress_.SetProgress(10);
        if (!written || ::lseek(out_, 0, SEEK_END) < 0) {
            owner_.Error(msg::kWriteError);
            return false;
        }
        progress_.SetProgress(20);
        return true;
    }

    /// Appends the planned part of the source, with progress from 20 to 50
    /// when the header took the bext image, else from 50 to 70.
    bool CopyKeptPart()
    {
        const auto events = [this] {
            progress_.ProcessEvents();
        };
        CopyBytesResult copy = CopyBytesResult::Ok;
        if (!part_.BextKept) {
            const std::uint64_t sourceSize = sourceBytes_->Size();
            const std::uint64_t whole = sourceSize > 12 ? sourceSize - 12 : 1;
            copy = CopyRanges(
                in_, out_, part_.Ranges,
                [&](std::uint64_t copied) { progress_.SetProgress(static_cast<int>(20 + 30 * copied / whole)); },
                events);
        }
        if (copy == CopyBytesResult::Ok) {
            progress_.SetProgress(50);
        }
        if (copy == CopyBytesResult::Ok && part_.BextKept) {
            copy = CopyRanges(
                in_, out_, part_.Ranges,
                [&](std::uint64_t copied) { progress_.SetProgress(static_cast<int>(50 + 20 * copied / part_.F)); },
                events);
        }
        if (copy != CopyBytesResult::Ok) {
            owner_.Error(copy == CopyBytesResult::ReadError ? msg::kReadError : msg::kWriteError);
            return false;
        }
        return true;
    }

    /// Mends the sizes at the end of the copied part (see `CloseKeptPart`).
    bool FixSizes()
    {
        if (!CloseKeptPart(out_, file_.Summary.Format.BlockAlign)) {
            owner_.Error(msg::kWriteError);
            return false;
        }
        return true;
    }

    /// Writes the bext image over the kept bext chunk, when one was kept.
    bool WriteKeptBext()
    {
        bool found = false;
        if (part_.BextKept && !OverwriteChunkData(out_, kBextId, kBextUpperId, file_.BextImage(), found)) {
            owner_.Error(msg::kWriteError);
            return false;
        }
        return true;
    }

    /// Writes the CM record image over the record chunk of the copied part,
    /// or appends it as a chunk of its own.
    bool WriteRecord()
    {
        progress_.SetProgress(70);
        if (!(file_.Map().HasCmcd ? file_.StoreCmRecord(out_) : file_.AppendCmRecord(out_))) {
            owner_.Error(msg::kWriteError);
            return false;
        }
        progress_.SetProgress(80);
        return true;
    }

    /// Appends the cue and play lists and the "adtl" list with the labels
    /// and documents of the source (see `WriteCueAndLists`).
    bool WriteCueLists()
    {
        if (!file_.WriteCueAndLists(out_, in_)) {
            return false;
        }
        progress_.SetProgress(90);
        return true;
    }

    /// Checks the work file's size and that the source did not change while
    /// it was copied, flushes the file and gives it the target's name; counts
    /// an empty work file and the problems of the install (the save then runs
    /// to its end).
    bool FinishAndInstall()
    {
        const std::uint64_t workSize = SizeOf(out_);
        if (workSize < 1) {
            owner_.Error(msg::kWorkFileEmpty);
            ++problems_;
            return true;
        }
        if (workSize - 8 > kMaxRiffSize) {
            owner_.Error(msg::kSaveTooLarge);
            return false;
        }
        if (!file_.SourceUnchanged(in_, source_)) {
            owner_.Error(msg::kSourceChanged);  // changed while it was being copied
            return false;
        }
        if (!work_->Finish()) {
            owner_.Error(msg::kWriteError);
            return false;
        }
        problems_ += file_.Install(*work_, targetExists_);
        return true;
    }

    /// Ends a save that ran to its end: closes the progress, and without
    /// problems tells the viewer of `edition` and the user. Returns the problems.
    int End(int edition)
    {
        progress_.SetProgress(99);
        progress_.Hide();
        progress_.ProcessEvents();
        if (problems_ == 0) {
            file_.NotifyViewer(edition);
            owner_.Information(msg::kSaved);
        }
        progress_.StartDelayTimer();
        return problems_;
    }

    /// Ends a save stopped early: the progress at 100; returns -1.
    int StopEarly()
    {
        progress_.SetProgress(100);
        return -1;
    }

private:
    KeldFile& file_;
    UserPrompt& owner_;
    ProgressSink& progress_;
    const std::string& target_;
    const std::string& source_;
    int problems_ = 0;
    std::unique_ptr<ByteSource> sourceBytes_;
    int in_ = -1;  ///< the source's descriptor, owned by `sourceBytes_`
    KeptPart part_;
    std::optional<WorkFile> work_;
    bool targetExists_ = false;
    int out_ = -1;  ///< the work file's descriptor, owned by `work_`
};

UniqueFd KeldFile::OpenSaveSource(const std::string& source) const
{
    // The file the summary was read from stays open: a file put in its place
    // by name since then is not the one the map describes.
    if (handle_ && handle_->Descriptor() >= 0 && source == filePath_) {
        return DuplicateFd(handle_->Descriptor());
    }
    return OpenRegularFile(source);
}

bool KeldFile::SourceUnchanged(int source, const std::string& path) const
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

int KeldFile::WriteKeldFile(const std::string& target, const std::string& source, int edition)
{
    SaveRun save(*this, target, source);
    save.Begin();
    const bool ranToItsEnd = save.OpenSource() && save.PlanCopy() && save.CreateWorkFile() && save.WriteHeader()
                             && save.CopyKeptPart() && save.FixSizes() && save.WriteKeptBext() && save.WriteRecord()
                             && save.WriteCueLists() && save.FinishAndInstall();
    return ranToItsEnd ? save.End(edition) : save.StopEarly();
}

int KeldFile::Install(WorkFile& work, bool targetExists)
{
    int problems = 0;
    const std::string& target = work.Destination();
    const std::string backup = target + "~";
    {
        // Ctrl-C, a terminal hang-up or a polite kill wait until the target's
        // name holds the new file and the backup is gone.
        const HeldSignals held;
        ScopedUnlink backupName;  // removed however the install ends
        if (targetExists) {
            // The old file stays under the backup name as well, until the new
            // one has the target's name.
            ::unlink(backup.c_str());
            if (::link(target.c_str(), backup.c_str()) == 0) {
                backupName = ScopedUnlink(backup);
            } else if (errno != ENAMETOOLONG) {
                if (CopyReplacing(target, backup) != 1) {  // a file system without hard links
                    owner_.Error(msg::kRenameFailed);
                    return 1;
                }
                backupName = ScopedUnlink(backup);
            }  // else no name is left for a backup: the rename alone replaces the file whole
        }
        const bool installed = work.Install();
        const bool backupRemoved = backupName.Remove();
        if (!installed) {
            owner_.Error(msg::kInstallFailed);
            return 1;
        }
        if (!backupRemoved) {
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

bool KeldFile::StoreCmRecord(int fd)
{
    bool found = false;
    if (!OverwriteChunkData(fd, kCmcdId, kCmcdUpperId, CmImage(), found)) {
        return false;
    }
    return found || AppendCmRecord(fd);
}

bool KeldFile::AppendCmRecord(int fd)
{
    RiffWriter writer(fd, RiffWriter::Mode::Append);
    writer.BeginChunk(kCmcdId);
    writer.Write(CmImage().data(), CmImage().size());
    writer.EndChunk();
    return writer.Close();
}

namespace {

/// Appends `size` bytes of the file `in` from `position` to the open chunk of
/// `writer`, in blocks of 10240 bytes; stops quietly where the file ends.
CopyBytesResult CopySubChunkData(int in, RiffWriter& writer, std::uint64_t position, std::uint64_t size)
{
    std::vector<std::uint8_t> block(kDocumentBlock);
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
        const ssize_t got = PreadAll(in, block.data(), want, static_cast<off_t>(position));
        if (got < 0) {
            return CopyBytesResult::ReadError;
        }
        writer.Write(block.data(), static_cast<std::size_t>(got));
        if (!writer.Ok()) {
            return CopyBytesResult::WriteError;
        }
        if (got == 0) {
            break;
        }
        position += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return CopyBytesResult::Ok;
}

}  // namespace

bool KeldFile::WriteCueAndLists(int fd, int source)
{
    const ChunkMap& map = Map();
    RiffWriter writer(fd, RiffWriter::Mode::Append);
    if (!writer.Ok()) {
        owner_.Error(msg::kNotWave);
        return false;
    }
    const auto cues = std::span(map.MapCues).first(static_cast<std::size_t>(map.MapCueCount));

    writer.BeginChunk(kCueId);
    writer.WriteU32(static_cast<std::uint32_t>(cues.size()));
    for (const CueEntry& entry : cues) {
        std::uint8_t bytes[CuePointRecord::kSize];
        entry.CuePoint.ToBytes(bytes);
        writer.Write(bytes, sizeof bytes);
    }
    writer.EndChunk();

    writer.BeginChunk(kPlstId);
    const auto played =
        std::count_if(cues.begin(), cues.end(), [](const CueEntry& e) { return e.PlayEntry.CueId != 0; });
    writer.WriteU32(static_cast<std::uint32_t>(played));
    for (const CueEntry& entry : cues) {
        if (entry.PlayEntry.CueId != 0) {
            std::uint8_t bytes[PlayEntryRecord::kSize];
            entry.PlayEntry.ToBytes(bytes);
            writer.Write(bytes, sizeof bytes);
        }
    }
    writer.EndChunk();

    writer.BeginList(kListId, kAdtlId);
    const auto entries = std::span(map.ListEntries).first(static_cast<std::size_t>(map.ListEntryCount));
    const std::uint64_t sourceSize = SizeOf(source);
    auto fail = [this](CopyBytesResult result) {
        owner_.Error(result == CopyBytesResult::ReadError ? msg::kReadError : msg::kWriteError);
        return false;
    };
    // The size a sub-chunk gets, traced when it is not the size its header gave.
    auto dataSince = [&writer](std::uint64_t header) {
        return writer.Position() - header - 8;
    };
    // Labels first: what the source holds of each, cut off at its end as the
    // reader cuts it, and ended with a NUL when the end took that too.
    for (const ChunkRecord& entry : entries) {
        if (entry.Kind != kLablChunk || entry.DataPos + 4 > sourceSize) {
            continue;
        }
        const std::uint64_t held = std::min<std::uint64_t>(entry.Size, sourceSize - entry.DataPos);
        std::uint8_t last = 0;
        if (PreadAll(source, &last, 1, static_cast<off_t>(entry.DataPos + held - 1)) != 1) {
            return fail(CopyBytesResult::ReadError);
        }
        const std::uint64_t header = writer.Position();
        writer.BeginChunk(entry.Id);
        const CopyBytesResult result = CopySubChunkData(source, writer, entry.DataPos, held);
        if (result == CopyBytesResult::Ok && held < entry.Size && last != 0) {
            const std::uint8_t nul = 0;
            writer.Write(&nul, 1);
        }
        if (result == CopyBytesResult::Ok && held < entry.Size) {
            TraceSizeRepair(entry.Id, "source", entry.HeaderPos(), entry.Size, dataSince(header),
                            "cut where the file ends");
        }
        writer.EndChunk();
        if (result != CopyBytesResult::Ok) {
            return fail(result);
        }
    }
    // Then the documents.
    for (const ChunkRecord& entry : entries) {
        if (entry.Kind != kFileChunk) {
            continue;
        }
        const std::uint64_t header = writer.Position();
        writer.BeginChunk(entry.Id);  // "file", or "FILE" as the source spelled it
        const CopyBytesResult result = CopySubChunkData(source, writer, entry.DataPos, entry.Size);
        if (result == CopyBytesResult::Ok && dataSince(header) < entry.Size) {
            TraceSizeRepair(entry.Id, "source", entry.HeaderPos(), entry.Size, dataSince(header),
                            "cut where the file ends");
        }
        writer.EndChunk();
        if (result != CopyBytesResult::Ok) {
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

void KeldFile::NotifyViewer(int edition)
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
