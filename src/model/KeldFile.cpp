/*
 * Reads the summary of a WAVE file (RIFF header, format, bext image, cue list, CM record and data
 * position) through a byte source that a `SourceOpener` provides. In `kOpenPerOperation` mode
 * every read sits between `BeginAccess` and `EndAccess`; only the outermost pair opens and closes
 * the source, so nested reads share a single open. `state_` is 1 while a source is open, 2 once a
 * good source was closed again, and 0 when opening failed. `LoadKeldFile` checks and loads a file
 * that stays open, and `HasLengthAlarm` compares the measured length with the CM record's nominal
 * one.
 */
#include "model/KeldFile.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/CachedByteSource.h"
#include "model/ChunkIds.h"
#include "model/CmRecordLayout.h"
#include "model/FileSystem.h"
#include "model/Messages.h"
#include "model/RiffFile.h"

namespace keld {

namespace {

KeldFile::SourceOpener FileOpener(std::string path)
{
    return [path = std::move(path)](std::string* error) {
        return OpenFileSource(path, error);
    };
}

}  // namespace

std::optional<std::int64_t> NominalMilliseconds(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::int64_t sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    std::int64_t milliseconds = 0;
    // `fractionUnit` divides by 10 after each fraction digit, so once it reaches 0, any fourth or
    // later fraction digit adds nothing: the value is cut, not rounded.
    std::int64_t fractionUnit = 0;  // 0 before the decimal point, then 100, 10, 1, 0
    bool afterPoint = false;
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            fractionUnit = 100;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (!afterPoint) {
                // Example: "12.345": '1' gives 1000 and '2' gives 10000 + 2000 = 12000; then 300,
                // 40 and 5 are added, giving 12345.
                milliseconds = milliseconds * 10 + (c - '0') * 1000;
            } else {
                milliseconds += (c - '0') * fractionUnit;
                fractionUnit /= 10;
            }
        } else {
            // A second '.', an inner space or any other character makes the whole text invalid.
            return std::nullopt;
        }
    }
    // Empty text, a bare sign or a lone "." has no digits and gives nothing, not 0.
    if (!digits) {
        return std::nullopt;
    }
    return sign * milliseconds;
}

KeldFile::KeldFile(std::string path, UserPrompt& owner, int mode) : KeldFile(path, FileOpener(path), owner, mode) {}

KeldFile::KeldFile(std::string path, SourceOpener opener, UserPrompt& owner, int mode)
    : filePath_(std::move(path)), opener_(std::move(opener)), owner_(owner), openMode_(mode)
{
    // At depth 0 the `EndAccess` below closes a per-operation source straight away and leaves
    // `state_` at 2. In the other mode it returns early and the source stays open.
    OpenHandle();
    Summary.FileName = NameOf(filePath_);
    EndAccess();
}

KeldFile::KeldFile(std::string path, SourceOpener opener, UserPrompt& owner, HeldOpen)
    : filePath_(std::move(path)),
      opener_(opener ? std::move(opener) : FileOpener(filePath_)),
      owner_(owner),
      openMode_(kOpenPerOperation)
{
    OpenHandle();
    Summary.FileName = NameOf(filePath_);
    // Depth 1 keeps the source open across all the reads of `LoadSummary` until its single
    // `EndAccess`.
    accessDepth_ = 1;
}

KeldFile::~KeldFile() = default;

std::unique_ptr<KeldFile> KeldFile::LoadSummary(std::string path, UserPrompt& owner, SourceOpener opener)
{
    std::unique_ptr<KeldFile> file(new KeldFile(std::move(path), std::move(opener), owner, HeldOpen{}));
    // The summary is read only when the open succeeded; the `EndAccess` after it closes the source
    // either way.
    if (file->State() != 0) {
        file->ReadSummary();
    }
    file->EndAccess();
    return file;
}

void KeldFile::OpenHandle()
{
    openError_.clear();
    handle_ = opener_(&openError_);
    if (handle_ && openMode_ == kOpenPerOperation) {
        // Only sources opened per operation are wrapped in `CachedByteSource`.
        handle_ = std::make_unique<CachedByteSource>(std::move(handle_));
    }
    state_ = handle_ ? 1 : 0;
}

void KeldFile::BeginAccess()
{
    if (openMode_ == kOpenPerOperation && accessDepth_++ == 0) {
        OpenHandle();
    }
}

void KeldFile::EndAccess()
{
    // The source is closed only when the depth is 0 or falls to 0; inner pairs only count down.
    if (openMode_ != kOpenPerOperation || (accessDepth_ > 0 && --accessDepth_ > 0)) {
        return;
    }
    state_ = handle_ ? 2 : 0;
    handle_.reset();
}

int KeldFile::ReadRiffHeader()
{
    BeginAccess();
    // Zeroed first, so with no source the fields read as 0 and the size check passes.
    std::uint8_t header[12] = {};
    if (handle_) {
        handle_->ReadAt(0, header, sizeof header);
    }
    EndAccess();
    Summary.RiffHeader.Id = ReadLE32(header);
    Summary.RiffHeader.Size = ReadLE32(header + 4);
    Summary.RiffHeader.Form = ReadLE32(header + 8);
    const auto size = static_cast<std::int32_t>(Summary.RiffHeader.Size);
    // The size is read as signed, so a value of 2^31 or more turns negative and is rejected.
    return size >= 0 && size <= static_cast<std::int32_t>(kMaxRiffSize) ? 1 : -1;
}

int KeldFile::CheckFile()
{
    if (ReadRiffHeader() == -1) {
        owner_.Warning(msg::kRiffInvalid);
        return -1;
    }
    WaveFormat format;
    // The check goes on only for format tag 1 (PCM); a sample rate other than 48000 only warns and
    // still returns 0.
    if (!ReadFormatChunk(format) || format.FormatTag != 1) {
        owner_.Warning(msg::kFormatInvalid);
        return -1;
    }
    if (format.SamplesPerSec != 48000) {
        owner_.Warning(msg::kRateUnexpected);
    }
    return 0;
}

bool KeldFile::ReadFormatChunk(WaveFormat& format)
{
    BeginAccess();
    bool found = false;
    if (handle_) {
        RiffFile riff(*handle_);
        RiffChunk wave;
        RiffChunk fmt;
        if (riff.FindRiffForm(kWaveForm, wave) && riff.FindChunk(wave, kFmtId, fmt)) {
            std::uint8_t bytes[WaveFormat::kSize] = {};
            riff.ReadData(fmt, 0, bytes, sizeof bytes);
            format = WaveFormat::FromBytes(bytes);
            Summary.Flags |= kHasFormat;
            found = true;
        }
    }
    EndAccess();
    return found;
}

int KeldFile::ReadFormat()
{
    BeginAccess();
    const bool found = ReadFormatChunk(Summary.Format);
    std::uint8_t lead[2] = {};
    if (handle_) {
        // The first two bytes of the file are kept as `LeadWord`, read little-endian.
        handle_->ReadAt(0, lead, sizeof lead);
    }
    Summary.LeadWord = ReadLE16(lead);
    EndAccess();
    return found ? 1 : 0;
}

void KeldFile::ReadImage(FourCC lower, FourCC upper, std::span<std::uint8_t> image, std::uint32_t flag)
{
    BeginAccess();
    if (handle_) {
        RiffFile riff(*handle_);
        RiffChunk wave;
        RiffChunk chunk;
        if (riff.FindRiffForm(kWaveForm, wave)) {
            // The image is cleared only once a WAVE form is found, so when there is none the old
            // contents remain. The flag is set only when the chunk exists in either case.
            std::fill(image.begin(), image.end(), std::uint8_t{0});
            if (riff.FindChunkEitherCase(wave, lower, upper, chunk)) {
                riff.ReadData(chunk, 0, image.data(), image.size());
                Summary.Flags |= flag;
            }
        }
    }
    EndAccess();
}

int KeldFile::ReadBext()
{
    ReadImage(kBextId, kBextUpperId, Summary.Bext, kHasBext);
    return (Summary.Flags & kHasBext) != 0 ? 1 : 0;
}

int KeldFile::ReadCmRecord()
{
    ReadImage(kCmcdId, kCmcdUpperId, Summary.CmRecord, kHasCmRecord);
    return (Summary.Flags & kHasCmRecord) != 0 ? 1 : 0;
}

int KeldFile::ReadDataPosition()
{
    BeginAccess();
    bool found = false;
    // Reset first, so a file with no data chunk reports position and size 0.
    Summary.DataPosition = 0;
    Summary.DataSize = 0;
    audioCutShort_ = false;
    if (handle_) {
        RiffFile riff(*handle_);
        RiffChunk wave;
        RiffChunk data;
        if (riff.FindRiffForm(kWaveForm, wave) && riff.FindChunkEitherCase(wave, kDataId, kDataUpperId, data)) {
            Summary.DataPosition = data.DataPos;
            Summary.DataSize = data.Size;
            // True when the data chunk claims more bytes than the file holds.
            audioCutShort_ = data.EndPos() > riff.FileSize();
            found = true;
        }
    }
    EndAccess();
    return found ? 1 : 0;
}

void KeldFile::ReadSummary()
{
    // One outer access lets every read below share a single open of a per-operation source.
    BeginAccess();
    ReadRiffHeader();
    ReadFormat();
    ReadBext();
    ReadCueList();
    // Copied after `ReadCueList` has set `cueCount_`.
    Summary.SummaryCueCount = cueCount_;
    ReadCmRecord();
    ReadDataPosition();
    EndAccess();
    UpdateCMLength();
}

int KeldFile::FileKind() const
{
    // A CM record wins over bext, and bext over a bare format: kinds 1, 2, 3, with 0 for none.
    if ((Summary.Flags & kHasCmRecord) != 0) {
        return 1;
    }
    if ((Summary.Flags & kHasBext) != 0) {
        return 2;
    }
    if ((Summary.Flags & kHasFormat) != 0) {
        return 3;
    }
    return 0;
}

std::string KeldFile::CopyField(std::size_t width, std::span<const std::uint8_t> field)
{
    constexpr std::size_t kFieldBufferLimit = 511;
    // Cut to the smallest of `width`, 511 and the field size, then ended at the first NUL. A width
    // of 600 over a 700-byte field gives at most 511 bytes.
    return FieldText(field.first(std::min({width, kFieldBufferLimit, field.size()})));
}

std::unique_ptr<KeldFile> LoadKeldFile(const std::string& path, UserPrompt& prompt, std::string* error,
                                       ProgressSink* progress, KeldFile::SourceOpener opener)
{
    auto file =
        std::make_unique<KeldFile>(path, opener ? std::move(opener) : FileOpener(path), prompt, KeldFile::kKeptOpen);
    file->SetProgressSink(progress);
    if (file->State() == 0) {
        if (error != nullptr) {
            *error = file->OpenError();
        }
        return nullptr;
    }
    if (file->CheckFile() == -1) {
        if (error != nullptr) {
            // Cleared because `CheckFile` has already warned through the prompt.
            error->clear();
        }
        return nullptr;
    }
    file->ReadSummary();
    // A record with version 0 is given version 100.
    if (CmVersion(file->Summary.CmRecord) == 0) {
        SetCmVersion(file->Summary.CmRecord, 100);
    }
    return file;
}

bool HasLengthAlarm(const KeldFile& file)
{
    const int kind = file.FileKind();
    // Kinds 1 and 0, and kind 2 with a cue chunk, go on to the checks on the marks.
    if ((kind == 2 && !file.CueChunkFound()) || kind == 3) {
        return true;
    }
    // Without one of the two marks there is no measured length to trust (the
    // modular difference of a lone end mark looks like a short commercial).
    if ((file.StandbyOffset() == kNoOffset) != (file.EndOffset() == kNoOffset)) {
        return true;
    }
    return LengthsDiffer(file) || file.CMActualMilliseconds() == 0;
}

bool LengthsDiffer(const KeldFile& file)
{
    const std::int64_t measured = file.CMActualMilliseconds();
    // A `CMLength` that cannot be parsed counts as 0. Example: measured 30,004 ms against "30.000"
    // differs by 4 and passes; 30,005 ms raises the alarm.
    return std::llabs(measured - NominalMilliseconds(CmFieldText(file.Summary.CmRecord, "CMLength")).value_or(0)) >= 5;
}

}  // namespace keld
