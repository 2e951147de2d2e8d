// The file object: one KELD file, its summary and the operations on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ByteSource.h"
#include "model/ChunkMap.h"
#include "model/FileSystem.h"
#include "model/KeldSummary.h"
#include "model/ProgressSink.h"
#include "model/UserPrompt.h"

namespace keld {

class WorkFile;

/// Cue labels with a meaning.
inline constexpr std::string_view kLabelStart = "BC$START";
inline constexpr std::string_view kLabelStandby = "BC$STANDBY";
inline constexpr std::string_view kLabelEnd = "BC$END";
inline constexpr std::string_view kLabelStop = "BC$STOP";

/// Sample offset returned for a missing cue (all bits set).
inline constexpr std::uint32_t kNoOffset = 0xFFFFFFFFU;
/// Time text of a missing cue.
inline constexpr std::string_view kNoTimeText = "--:--:--:--";

/// Import scopes of the CM data exchange text: which fields an import takes.
enum ExchangeScope : std::uint32_t {
    ProductionScope = 1,
    AgencyScope = 2,
    StationScope = 4,
};

/// What `ExtractDocument` did.
enum class ExtractOutcome {
    NotFound,     ///< no document of that kind and name
    Written,      ///< the document was written to the destination
    WriteFailed,  ///< the document exists but could not be written (after a message)
    FileOnDisk,   ///< the name holds a bracketed path of a file on disk; nothing written
};

/// One KELD file. The read operations fill `Summary`; they never fail, a chunk
/// that is missing or cannot be read leaves its part of the summary zero.
/// Messages go to the owner's `UserPrompt`; nothing is shown directly.
class KeldFile {
public:
    /// Opens a fresh byte source on the file each time it is called; null on
    /// failure, with the reason in `error`.
    using SourceOpener = std::function<std::unique_ptr<ByteSource>(std::string* error)>;

    static constexpr int kKeptOpen = 0;          ///< the file stays open (converter)
    static constexpr int kOpenPerOperation = 1;  ///< opened for each read (viewer)

    /// Creates the object for `path` in `mode` (kKeptOpen or kOpenPerOperation).
    /// `State()` is 0 when the file cannot be opened.
    KeldFile(std::string path, UserPrompt& owner, int mode);
    /// The same over another kind of byte source (memory, tests).
    KeldFile(std::string path, SourceOpener opener, UserPrompt& owner, int mode);
    /// Creates the object for `path` in the per-operation mode and, when the
    /// file opens, reads its summary (`ReadSummary`) on that one opening; the
    /// file is closed again before this returns. `opener` defaults to the file
    /// on disk. `State()` is 0 when the file cannot be opened, else 2.
    static std::unique_ptr<KeldFile> LoadSummary(std::string path, UserPrompt& owner, SourceOpener opener = {});
    ~KeldFile();
    KeldFile(const KeldFile&) = delete;
    KeldFile& operator=(const KeldFile&) = delete;

    /// 0 = opening the file failed, 1 = open, 2 = closed between operations.
    int State() const { return state_; }
    const std::string& FilePath() const { return filePath_; }
    int OpenMode() const { return openMode_; }
    /// Cue points read, anchors added by the document read included.
    int CueCount() const { return cueCount_; }
    int PlayCount() const { return playCount_; }
    /// "file" sub-chunks read.
    int DocumentCount() const { return documentCount_; }
    /// Whether `ReadCueList` found a "cue " chunk.
    bool CueChunkFound() const { return cueChunkFound_; }
    /// Whether `ReadDataPosition` found a "data" chunk that claims more bytes
    /// than the file holds (the audio is cut short).
    bool AudioCutShort() const { return audioCutShort_; }
    /// Why the file could not be opened, when `State()` is 0.
    const std::string& OpenError() const { return openError_; }

    /// Bracket every read: in the per-operation mode they open and close the
    /// file, reading it through a `CachedByteSource`. Pairs nest: the file
    /// stays open until the outermost pair ends. An `EndAccess` outside any
    /// pair closes it.
    void BeginAccess();
    void EndAccess();

    /// The acceptance checks: 0 when accepted, -1 when refused (after a warning).
    /// Another rate than 48000 gives a warning and is accepted.
    int CheckFile();

    /// Reads the 12-byte RIFF header; 1 when its size lies from 0 to 2^28, else -1.
    int ReadRiffHeader();
    /// Reads "fmt " and the file's first two bytes; 1 when "fmt " was found.
    int ReadFormat();
    /// Reads up to 858 bytes of "bext" (else "BEXT"); 1 when found.
    int ReadBext();
    /// Reads up to 2048 bytes of "cmcd" (else "CMCD"); 1 when found.
    int ReadCmRecord();
    /// Records the position and size of "data" (else "DATA") and whether the
    /// file ends before the chunk does; 1 when found.
    int ReadDataPosition();
    /// Reads cue points, play list, labels and documents into the cue table.
    /// 1 when an "adtl" list was found, else 0.
    int ReadCueList();
    /// Sets `Summary.CMActualLength` from the standby and end cues.
    void UpdateCMLength();

    /// The summary reads in their order: RIFF header, format, bext, cue list,
    /// summary cue count, CM record, data position, CM length; in the
    /// per-operation mode all on one opening of the file.
    void ReadSummary();

    /// 1 CM file, 2 KELD file without CM record, 3 plain WAVE file, 0 none.
    int FileKind() const;

    /// The text of a fixed-width field: at most `width` bytes (at most 511),
    /// ending at the first NUL.
    static std::string CopyField(std::size_t width, std::span<const std::uint8_t> field);

    /// Index of the cue entry labelled `text` (case ignored), or -1.
    int FindLabel(std::string_view text) const;
    /// Sample offset of the cue labelled `label`, or kNoOffset.
    std::uint32_t LabelOffset(std::string_view label) const;
    std::uint32_t StartOffset() const { return LabelOffset(kLabelStart); }
    std::uint32_t StandbyOffset() const { return LabelOffset(kLabelStandby); }
    std::uint32_t EndOffset() const { return LabelOffset(kLabelEnd); }
    std::uint32_t StopOffset() const { return LabelOffset(kLabelStop); }

    /// Time text of the cue labelled `label`, or "--:--:--:--" when its offset is
    /// negative as a signed number.
    std::string LabelTimeText(std::string_view label) const;
    std::string StartTime() const { return LabelTimeText(kLabelStart); }
    std::string StandbyTime() const { return LabelTimeText(kLabelStandby); }
    std::string EndTime() const { return LabelTimeText(kLabelEnd); }
    std::string StopTime() const { return LabelTimeText(kLabelStop); }

    /// "hh:mm:ss.cc" of a sample offset at the summary's rate (hundredths truncated).
    std::string TimeText(std::uint32_t offset) const;
    /// Milliseconds of a sample offset, rounded up; 0 when the rate is 0.
    std::int32_t OffsetMilliseconds(std::uint32_t offset) const;
    /// `Summary.CMActualLength` in milliseconds, truncated, computed exactly
    /// from the sample offsets.
    std::int64_t CMActualMilliseconds() const;

    /// Adds a cue entry for a document without cue point: returns its index,
    /// or -1 when the cue table is full.
    int AddAnchor(std::uint32_t id);

    /// Replaces `list` with the names (CP932) of the documents of `kind`
    /// (kPdfDocument or kCsvDocument) in table order; returns their number.
    int ListDocuments(int kind, std::vector<std::string>& list) const;

    /// Where the bytes of the document whose "file" data starts at `position`
    /// (sub-chunk size `chunkSize`) lie: after its name line, up to the
    /// sub-chunk's end (clamped to the file). False, with `count` 0, when the
    /// name line has no CR.
    bool FindDocumentBytes(std::uint64_t position, std::uint32_t chunkSize, std::uint64_t& start, std::uint64_t& count);

    // ---- Chunk map -------------------------------------------------------

    /// The map built by `BuildChunkMap` (empty before).
    const ChunkMap& Map() const;
    /// Empties the map.
    void ClearChunkMap();
    /// Fills the map from the file at `path` (opened on its own handle).
    void BuildChunkMap(const std::string& path);
    /// Fills the map from a byte source.
    void BuildChunkMapFrom(ByteSource& source);
    /// Index in TopChunks of the first chunk with identifier `id`, or -1.
    int FindTopChunk(FourCC id) const;
    /// Data position of "cue " (else "CUE "), or 0.
    std::uint64_t CueChunkPosition() const;
    /// Data position and size of "data" (else "DATA"), or 0.
    std::uint64_t DataChunkPosition() const;
    std::uint32_t DataChunkSize() const;
    /// Index in MapCues of the cue `id`. When there is none: a new entry when
    /// `create` is true and the table has room, else MapCueCount (no entry).
    int FindMapCue(std::uint32_t id, bool create);

    // ---- Saving ----------------------------------------------------------

    /// Where messages of a save go besides the prompt: progress and the viewer.
    void SetProgressSink(ProgressSink* progress) { progress_ = progress != nullptr ? progress : &nullProgress_; }
    void SetViewerNotifier(ViewerNotifier* notifier) { notifier_ = notifier; }

    /// Copies `Summary.Bext` and `Summary.CmRecord` into the images a save writes.
    void RefreshImages();

    /// Writes the file, with the current images, to `target`: builds it from
    /// `source` and the chunk map under a work name beside `target` (beside the
    /// file it points to when it is a symbolic link), then gives it the
    /// target's name in one rename, so that name always holds a whole file; the
    /// old target is also kept under `target` + "~" until then. The source is
    /// read through the file kept open since the load when it is this file,
    /// and must still be in the state the chunk map was built from. Returns 0
    /// when written, the number of problems reported when it ran to the end
    /// with errors, -1 when it stopped early (`target` untouched). On success
    /// the viewer of `edition` is told the folder of this file.
    int WriteKeldFile(const std::string& target, const std::string& source, int edition);
    /// Writes `CmImage` over the "cmcd" (else "CMCD") data of the file open as
    /// `fd`, or appends a "cmcd" chunk when it has none. False on a write error.
    bool StoreCmRecord(int fd);
    /// Appends a "cmcd" chunk with `CmImage` to the file open as `fd`.
    bool AppendCmRecord(int fd);
    /// Appends the cue, play-list and "adtl" chunks of the map to the file
    /// open as `fd`, with labels and documents copied from the open file
    /// `source`. False, after a message, when that failed.
    bool WriteCueAndLists(int fd, int source);
    /// Tells the viewer of `edition` the folder of this file.
    void NotifyViewer(int edition);

    // ---- Attached documents ----------------------------------------------

    /// Writes the document of `kind` named `name` (case ignored) to
    /// `destination` and returns `destination`; "" when there is no such
    /// document. A stored document whose name holds "[" and a "]" after it
    /// names a file on disk instead: the text between them is returned and
    /// nothing is written. `outcome` (when given) tells which of these happened.
    std::string ExtractDocument(int kind, std::string_view name, const std::string& destination,
                                ExtractOutcome* outcome = nullptr);
    /// Writes the bytes of the document whose "file" data starts at `position`
    /// to `destination`, replacing it only once the copy is complete. False
    /// (after a message) when it could not be written.
    bool WriteDocumentBytes(const std::string& destination, std::uint64_t position, std::uint32_t chunkSize);
    /// A new, empty, exclusively created file in the temporary folder, named
    /// and recorded by `CreateShownDocumentFile` (so `RemoveShownDocuments`
    /// removes it); "temp~." + `extension` when the temporary folder cannot be
    /// used.
    std::string TempDocumentPath(std::string_view extension) const;
    /// Extracts the document to a temporary file (`TempDocumentPath` with "pdf"
    /// for kind 1, "csv" for kind 2) and returns its path, or "". The file
    /// stays until `RemoveShownDocuments` or `RemoveStaleShownDocuments`.
    std::string ShowDocumentFile(int kind, std::string_view name);

    // ---- CM data exchange text --------------------------------------------

    /// Writes the record as one comma-text line of 38 items to `path`,
    /// replacing it; false, after a message, when it could not be written.
    bool ExportExchangeText(const std::string& path, std::uint32_t scope);
    /// Reads the items of `path` that `scope` takes into `Summary.CmRecord`.
    /// False, after a message, when the file is missing or not a regular file,
    /// longer than `kMaxExchangeTextSize` (read no further than that) or not
    /// shaped as an export writes it (exactly 38 items, the last "// End of
    /// Data"); the record is then unchanged.
    bool ImportExchangeText(const std::string& path, std::uint32_t scope);
    /// The longest exchange text an import accepts, in bytes: the longest text
    /// an export can write plus room for a few blank lines.
    static const std::size_t kMaxExchangeTextSize;

    /// The values the windows show.
    KeldSummary Summary;
    /// The bext and CM record images that a save writes; made (zero) when
    /// first asked for, so that the many files of a folder's list, which are
    /// never saved, do not carry them.
    std::array<std::uint8_t, kBextSize>& BextImage() { return Images().bext; }
    std::array<std::uint8_t, kCmRecordSize>& CmImage() { return Images().cm; }

private:
    /// The steps of `WriteKeldFile` and the state they hand on.
    class SaveRun;

    struct SaveImages {
        std::array<std::uint8_t, kBextSize> bext{};
        std::array<std::uint8_t, kCmRecordSize> cm{};
    };
    SaveImages& Images();
    /// Selects the constructor that leaves the file open as if `BeginAccess`
    /// had opened it.
    struct HeldOpen {};

    KeldFile(std::string path, SourceOpener opener, UserPrompt& owner, HeldOpen);

    void OpenHandle();
    /// A descriptor of the save's source (of the kept file when it is this
    /// one), invalid when it cannot be opened.
    UniqueFd OpenSaveSource(const std::string& source) const;
    /// Whether the open source is still in the state the map was built from
    /// and still the file that `path` names.
    bool SourceUnchanged(int source, const std::string& path) const;
    /// The install step of a save: the finished work file takes the target's
    /// name. Returns the number of problems reported.
    int Install(WorkFile& work, bool targetExists);
    int DataChunkIndex() const;
    bool ReadFormatChunk(WaveFormat& format);
    void ReadImage(FourCC lower, FourCC upper, std::span<std::uint8_t> image, std::uint32_t flag);

    int state_ = 0;
    std::string filePath_;
    SourceOpener opener_;
    std::unique_ptr<ByteSource> handle_;
    UserPrompt& owner_;
    int openMode_ = kKeptOpen;
    int accessDepth_ = 0;  ///< open `BeginAccess` pairs (per-operation mode)
    int cueCount_ = 0;
    int playCount_ = 0;
    int documentCount_ = 0;
    bool cueChunkFound_ = false;
    bool audioCutShort_ = false;
    std::string openError_;
    std::unique_ptr<ChunkMap> map_;
    std::unique_ptr<SaveImages> images_;
    NullProgress nullProgress_;
    ProgressSink* progress_ = &nullProgress_;
    ViewerNotifier* notifier_ = nullptr;
};

/// Loads `path` as the converter does: create (kept open) with `progress`
/// as its progress sink (none when null), check, read the summary (its cue
/// count, CM length and data position included), and take a record version
/// of 0 as 100. Null when the file cannot be opened (`error` tells why) or
/// the checks refused it (after the warning; `error` is then empty). The
/// file is read through `opener` when given, else opened at `path`.
std::unique_ptr<KeldFile> LoadKeldFile(const std::string& path, UserPrompt& prompt, std::string* error = nullptr,
                                       ProgressSink* progress = nullptr, KeldFile::SourceOpener opener = {});

/// A nominal length text (`CMLength`) in milliseconds, truncated: blanks
/// around an optionally signed decimal number with at most one point;
/// nothing when the text is not such a number.
std::optional<std::int64_t> NominalMilliseconds(std::string_view text);

/// The length alarm of the main window: a KELD file without cue chunk or a
/// plain WAVE file, or a measured length (standby to end) that differs from
/// the nominal `CMLength` by 5 ms or more, or is 0.
bool HasLengthAlarm(const KeldFile& file);

/// Whether the measured length (standby to end, ms, truncated) and the
/// nominal `CMLength` text (ms, truncated; 0 when not a number) differ by 5 ms
/// or more.
bool LengthsDiffer(const KeldFile& file);

}  // namespace keld
