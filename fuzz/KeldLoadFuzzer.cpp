// libFuzzer target over the whole load path and the save. One input is read
// as a file by the converter (kept open) and by the viewer (opened per
// operation), with its chunk map, and as text by the comma text and CP932
// functions. An input that the checks accept is then saved as the converter
// saves it, in a private scratch folder, and the saved file is loaded again.
// Besides what the sanitizers catch, it stops on a result outside its
// documented range, on any difference between the two open modes, and on a
// saved file that does not hold what the save was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/ByteSource.h"
#include "model/ChunkMap.h"
#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/UserPrompt.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kLabels[] = {keld::kLabelStart, keld::kLabelStandby, keld::kLabelEnd, keld::kLabelStop};

/// The save's scratch folder of this process, with its trailing separator
/// ("" before the first input).
std::string gScratch;

/// Removes the scratch folder and everything in it.
void RemoveScratch()
{
    if (!gScratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(gScratch, ignored);
    }
}

/// Ends the run when `condition` is false; libFuzzer keeps the input as a crash.
void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        RemoveScratch();  // the input alone reproduces the failure
        std::abort();
    }
}

/// Appends `value` and a separator to a transcript.
template <typename Number>
requires std::is_arithmetic_v<Number>
void Note(std::string& out, Number value)
{
    out += std::to_string(value);
    out += ' ';
}

void Note(std::string& out, std::string_view text)
{
    Note(out, text.size());
    out += text;
    out += ' ';
}

void NoteBytes(std::string& out, std::span<const std::uint8_t> bytes)
{
    Note(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// "hh:mm:ss.cc" with at least two hour digits and minutes, seconds below 60.
bool IsTimeText(const std::string& text)
{
    const std::size_t n = text.size();
    if (n < 11 || text[n - 9] != ':' || text[n - 6] != ':' || text[n - 3] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const bool separator = i + 9 == n || i + 6 == n || i + 3 == n;
        if (!separator && (text[i] < '0' || text[i] > '9')) {
            return false;
        }
    }
    return text[n - 8] < '6' && text[n - 5] < '6';
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
/// code points above U+10FFFF).
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1FU, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0FU, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07U, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0U) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3FU);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

/// Checks the document bytes found for `document` against the file and
/// against the name that the cue list read took from the same name line.
void CheckDocumentBytes(Bytes bytes, const keld::DocumentRecord& document, bool found, std::uint64_t start,
                        std::uint64_t count)
{
    const std::uint64_t position = document.DocumentPosition;
    const std::uint64_t end = std::min<std::uint64_t>(position + document.DocumentChunkSize, bytes.size());
    if (!found) {
        Require(count == 0, "no document bytes without a name line");
        return;
    }
    Require(start >= position + 9 && start <= end && count == end - start, "document bytes inside the sub-chunk");
    const std::uint64_t cr = bytes[start - 1] == '\r' ? start - 1 : start - 2;
    Require(cr >= position + 8 && bytes[cr] == '\r' && (cr + 1 == start || bytes[cr + 1] == '\n'),
            "document bytes after CR or CR LF");
    const std::uint64_t nameLength = std::min<std::uint64_t>(cr - (position + 8), keld::kDocumentNameSize - 1);
    const std::string line = keld::FieldText(bytes.subspan(position + 8, nameLength));
    Require(std::memchr(bytes.data() + position + 8, '\r', cr - (position + 8)) == nullptr, "first CR of the line");
    Require(line == document.Name(), "document name is its name line");
}

/// Checks the chunk map built over `bytes` against the layout it describes
/// and adds it to the transcript.
void NoteChunkMap(std::string& out, keld::KeldFile& file, Bytes bytes)
{
    const keld::ChunkMap& map = file.Map();
    Require(map.TopChunkCount >= 0 && static_cast<std::size_t>(map.TopChunkCount) <= keld::kChunkMapLimit
                && map.ListEntryCount >= 0 && static_cast<std::size_t>(map.ListEntryCount) <= keld::kChunkMapLimit
                && map.MapCueCount >= 0 && static_cast<std::size_t>(map.MapCueCount) <= keld::kChunkMapLimit,
            "chunk map tables inside their limits");
    bool bext = false;
    bool cmcd = false;
    bool cue = false;
    std::uint64_t next = 12;  // each top-level chunk starts where the one before ends
    for (const keld::ChunkRecord& chunk : std::span(map.TopChunks).first(static_cast<std::size_t>(map.TopChunkCount))) {
        Require(chunk.HeaderPos() == next && chunk.DataPos <= bytes.size(), "top-level chunks follow each other");
        Require(chunk.Id == keld::ReadLE32(bytes.data() + chunk.HeaderPos())
                    && chunk.Size == keld::ReadLE32(bytes.data() + chunk.HeaderPos() + 4)
                    && chunk.Kind == keld::ChunkKind(chunk.Id),
                "top-level chunk record is its header");
        bext = bext || chunk.Kind == keld::kBextChunk;
        cmcd = cmcd || chunk.Kind == keld::kCmcdChunk;
        cue = cue || chunk.Kind == keld::kCueChunk;
        next = chunk.NextPos();
        Note(out, chunk.Id);
        Note(out, chunk.Size);
        Note(out, chunk.DataPos);
        Note(out, chunk.Lead());
    }
    Require(map.HasBext == bext && map.HasCmcd == cmcd && map.HasCue == cue, "chunk map flags");

    Note(out, file.DataChunkPosition());
    Note(out, file.DataChunkSize());
    Note(out, file.CueChunkPosition());

    if (map.ListEntryCount > 0) {
        Require(map.AdtlList.Id == keld::MakeFourCC("LIST") && map.AdtlList.Lead() == keld::MakeFourCC("adtl"),
                "list entries come from an adtl list");
    }
    std::uint64_t nextEntry = map.AdtlList.DataPos + 4;
    for (const keld::ChunkRecord& entry :
         std::span(map.ListEntries).first(static_cast<std::size_t>(map.ListEntryCount))) {
        Require(
            entry.HeaderPos() == nextEntry && entry.DataPos <= bytes.size() && entry.Kind == keld::ChunkKind(entry.Id),
            "adtl entries follow each other inside the file");
        nextEntry = entry.NextPos();
        Note(out, entry.Id);
        Note(out, entry.Size);
        Note(out, entry.Lead());
    }
    for (const keld::CueEntry& cue : std::span(map.MapCues).first(static_cast<std::size_t>(map.MapCueCount))) {
        Require(cue.PlayEntry.CueId == 0 || cue.PlayEntry.CueId == cue.CuePoint.CueId,
                "a mapped play entry belongs to its cue point");
        Note(out, cue.CuePoint.CueId);
        Note(out, cue.CuePoint.SampleOffset);
        Note(out, cue.PlayEntry.CueId);
        Note(out, cue.Label.Text());
    }
}

/// Reads `bytes` as a file opened in `mode`, checks each result against its
/// contract and returns a transcript of all of them.
std::string LoadTranscript(Bytes bytes, int mode)
{
    keld::SilentPrompt prompt;
    keld::KeldFile file(
        "fuzz.wav",
        [bytes](std::string*) -> std::unique_ptr<keld::ByteSource> {
            return std::make_unique<keld::MemoryByteSource>(bytes.data(), bytes.size());
        },
        prompt, mode);
    std::string out;
    Note(out, file.CheckFile());
    file.ReadSummary();

    const keld::KeldSummary& summary = file.Summary;
    const auto cues = summary.Cues();
    Require(summary.SummaryCueCount == file.CueCount() && cues.size() <= keld::kSummaryCueLimit,
            "cue count inside the cue table");
    Require(file.State() == (mode == keld::KeldFile::kKeptOpen ? 1 : 2), "a memory file always opens");
    Note(out, summary.Flags);
    Note(out, file.FileKind());
    Note(out, summary.Format.FormatTag);
    Note(out, summary.Format.Channels);
    Note(out, summary.Format.SamplesPerSec);
    Note(out, summary.Format.AvgBytesPerSec);
    Note(out, summary.Format.BlockAlign);
    Note(out, summary.Format.BitsPerSample);
    Note(out, summary.Format.ExtensionSize);
    Note(out, summary.LeadWord);
    NoteBytes(out, summary.Bext);
    NoteBytes(out, summary.CmRecord);
    Note(out, summary.DataPosition);
    Note(out, summary.DataSize);
    Note(out, summary.RiffHeader.Id);
    Note(out, summary.RiffHeader.Size);
    Note(out, summary.RiffHeader.Form);
    Note(out, summary.CMActualLength);
    Note(out, file.CueCount());
    Note(out, file.PlayCount());
    Note(out, file.DocumentCount());
    Note(out, static_cast<int>(file.CueChunkFound()));

    for (const keld::CueEntry& cue : cues) {
        Note(out, cue.CuePoint.CueId);
        Note(out, cue.CuePoint.PlayOrder);
        Note(out, cue.CuePoint.ChunkId);
        Note(out, cue.CuePoint.SampleOffset);
        Note(out, cue.PlayEntry.CueId);
        Note(out, cue.PlayEntry.Length);
        Note(out, cue.Label.LabelId);
        Note(out, cue.Label.Text());
        Note(out, cue.Document.DocumentId);
        Note(out, cue.Document.MediaType);
        Note(out, cue.Document.DocumentKind);
        Note(out, cue.Document.Name());

        const std::uint32_t offset = cue.CuePoint.SampleOffset;
        const std::string time = file.TimeText(offset);
        Require(IsTimeText(time), "time text is hh:mm:ss.cc");
        Note(out, time);
        const std::int32_t ms = file.OffsetMilliseconds(offset);
        const std::uint64_t rate = summary.Format.SamplesPerSec;
        const std::uint64_t exact = std::uint64_t{offset} * 1000;
        const auto ums = static_cast<std::uint64_t>(ms);
        Require(rate == 0 ? ms == 0
                          : ms == std::numeric_limits<std::int32_t>::max()
                                || (ms >= 0 && ums * rate >= exact && (ums == 0 || (ums - 1) * rate < exact)),
                "milliseconds rounded up");
        Note(out, ms);
    }

    for (const std::string_view label : kLabels) {
        const int index = file.FindLabel(label);
        const std::uint32_t offset = file.LabelOffset(label);
        if (index < 0) {
            Require(index == -1 && offset == keld::kNoOffset, "missing label");
        } else {
            const keld::CueEntry& cue = cues[static_cast<std::size_t>(index)];
            Require(static_cast<std::size_t>(index) < cues.size() && cue.HasLabel()
                        && keld::cp932::EqualsNoCase(cue.Label.Text(), label) && offset == cue.CuePoint.SampleOffset,
                    "label found is a labelled cue with that text");
        }
        Note(out, index);
        Note(out, file.LabelTimeText(label));
    }
    Note(out, file.CMActualMilliseconds());
    Note(out, static_cast<int>(keld::HasLengthAlarm(file)));

    std::vector<std::string> pdf;
    std::vector<std::string> csv;
    const int pdfCount = file.ListDocuments(keld::kPdfDocument, pdf);
    const int csvCount = file.ListDocuments(keld::kCsvDocument, csv);
    Require(pdfCount == static_cast<int>(pdf.size()) && csvCount == static_cast<int>(csv.size())
                && pdfCount + csvCount <= file.DocumentCount(),
            "document lists");
    for (const std::vector<std::string>* list : {&pdf, &csv}) {
        for (const std::string& name : *list) {
            Note(out, name);
        }
    }

    for (const keld::CueEntry& cue : cues) {
        if (!cue.HasDocument()) {
            continue;
        }
        std::uint64_t start = 0;
        std::uint64_t count = 0;
        const bool found =
            file.FindDocumentBytes(cue.Document.DocumentPosition, cue.Document.DocumentChunkSize, start, count);
        CheckDocumentBytes(bytes, cue.Document, found, start, count);
        Note(out, static_cast<int>(found));
        Note(out, start);
        Note(out, count);
    }

    keld::MemoryByteSource source(bytes.data(), bytes.size());
    file.BuildChunkMapFrom(source);
    NoteChunkMap(out, file, bytes);
    return out;
}

/// Splits the input as comma text and checks that joining the items gives a
/// text that splits into the same items.
void CheckCommaText(std::string_view text)
{
    const std::vector<std::string> items = keld::SplitCommaText(text);
    Require(keld::SplitCommaText(keld::JoinCommaText(items)) == items, "joined comma text splits into the same items");
}

// ---- The save ----------------------------------------------------------------

constexpr const char* kSourceName = "source.wav";
constexpr const char* kSavedName = "saved.wav";

/// Creates the scratch folder on first use and makes it the temporary folder
/// of every file object made afterwards (the working files of the saves go
/// there). It lies in the shared-memory file system when there is one, so
/// that the flushes of a save cost no disk writes, else in /tmp.
const std::string& ScratchFolder()
{
    if (gScratch.empty()) {
        struct stat info {};
        const bool memory = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
        std::string pattern = std::string(memory ? "/dev/shm" : "/tmp") + "/keld_fuzz_XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr, "scratch folder created");
        gScratch = pattern + '/';
        std::atexit(RemoveScratch);
        Require(::setenv("TMPDIR", pattern.c_str(), 1) == 0, "scratch folder made the temporary folder");
    }
    return gScratch;
}

/// Writes `bytes` as the file `path`, replacing it.
void WriteScratchFile(const std::string& path, Bytes bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "scratch file created");
    const bool written = keld::WriteAllTo(fd, bytes.data(), bytes.size());
    Require(::close(fd) == 0 && written, "scratch file written");
}

/// Whether every field of `a` equals that of `b`.
bool SameFormat(const keld::WaveFormat& a, const keld::WaveFormat& b)
{
    return a.FormatTag == b.FormatTag && a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec
           && a.AvgBytesPerSec == b.AvgBytesPerSec && a.BlockAlign == b.BlockAlign && a.BitsPerSample == b.BitsPerSample
           && a.ExtensionSize == b.ExtensionSize;
}

/// PDF and CSV documents that the file lists.
std::size_t ListedDocuments(const keld::KeldFile& file)
{
    std::vector<std::string> pdf;
    std::vector<std::string> csv;
    return static_cast<std::size_t>(file.ListDocuments(keld::kPdfDocument, pdf))
           + static_cast<std::size_t>(file.ListDocuments(keld::kCsvDocument, csv));
}

/// Stops unless `folder` holds nothing but the source and the saved file.
void RequireOnlyOwnFiles(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        Require(name == kSourceName || name == kSavedName, "the save leaves no other file behind");
    }
}

/// Saves `bytes` (a file the checks accept) as the converter does, onto the
/// file saved for the input before, and checks what was written.
void CheckSave(Bytes bytes)
{
    const std::string& folder = ScratchFolder();
    const std::string source = folder + kSourceName;
    const std::string target = folder + kSavedName;
    WriteScratchFile(source, bytes);

    keld::SilentPrompt prompt;
    const auto file = keld::LoadKeldFile(source, prompt);
    Require(file != nullptr, "an accepted input loads from a file");
    file->BuildChunkMap(source);
    file->RefreshImages();
    // A record the source lacks is written whole by the save: give it text of
    // its own, as keld set does, so that a lost record cannot pass for an empty one.
    if ((file->Summary.Flags & keld::kHasCmRecord) == 0) {
        keld::StoreField(keld::CmFieldBytes(file->CmImage(), *keld::FindCmField("BroadCastCode")), "FUZZ-CODE");
    }
    if ((file->Summary.Flags & keld::kHasBext) == 0) {
        keld::StoreField(std::span(file->BextImage()).first(keld::kDescriptionSize), "fuzz remarks");
    }
    if (file->Map().Overflowed) {
        // More chunks, sub-chunks or cue points than the map holds: the save
        // must stop rather than lose them, and leave the target as it was.
        std::vector<std::uint8_t> before;
        std::vector<std::uint8_t> after;
        const bool existed = keld::ReadWholeFile(target, before);
        Require(file->WriteKeldFile(target, source, 3) == -1, "a save over a full chunk map stops");
        Require(keld::ReadWholeFile(target, after) == existed && after == before, "a stopped save leaves the target");
        RequireOnlyOwnFiles(folder);
        return;
    }
    Require(file->WriteKeldFile(target, source, 3) == 0, "the save succeeds");

    const auto saved = keld::LoadKeldFile(target, prompt);
    Require(saved != nullptr, "the saved file loads");
    const keld::KeldSummary& before = file->Summary;
    const keld::KeldSummary& after = saved->Summary;
    Require(SameFormat(after.Format, before.Format), "the saved format is the source's");
    Require(after.Bext == file->BextImage(), "the saved bext data is the bext image");
    Require(after.CmRecord == file->CmImage(), "the saved CM record is the record image");
    struct stat info {};
    Require(::stat(target.c_str(), &info) == 0 && info.st_size >= 8
                && after.RiffHeader.Size == static_cast<std::uint64_t>(info.st_size) - 8,
            "the saved RIFF size covers the file");
    if (before.DataPosition != 0) {
        const std::uint64_t inFile = bytes.size() - std::min<std::uint64_t>(bytes.size(), before.DataPosition);
        const std::uint64_t held = std::min<std::uint64_t>(before.DataSize, inFile);
        Require(after.DataPosition != 0 && after.DataSize == held, "the saved data chunk holds the source's audio");
    }
    Require(ListedDocuments(*saved) == ListedDocuments(*file), "the saved file lists the same documents");
    RequireOnlyOwnFiles(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScratchFolder();  // before the first file object, which takes the temporary folder
    const Bytes bytes(data, size);
    const std::string keptOpen = LoadTranscript(bytes, keld::KeldFile::kKeptOpen);
    const std::string perOperation = LoadTranscript(bytes, keld::KeldFile::kOpenPerOperation);
    Require(keptOpen == perOperation, "both open modes read the same");
    if (keptOpen.starts_with("0 ")) {  // the transcript starts with CheckFile's result: accepted
        CheckSave(bytes);
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckCommaText(text);
    Require(IsUtf8(keld::cp932::ToUtf8(text)), "CP932 decodes to UTF-8");
    return 0;
}
