/*
 * Tests of KeldFile::WriteKeldFile, which saves a loaded wave file with bext, cmcd, cue, plst and
 * adtl chunks. The Save fixture loads a source, builds its chunk map, attaches recording progress
 * and notifier sinks, and refreshes the images, in that order. SaveAs runs this, saves and reads
 * the result back. Tests then parse the written bytes, reload the saved file or watch folders.
 * They compare chunk order and bytes, summaries, prompt messages, progress steps, file metadata
 * and how often files are opened.
 */
#include <cstdio>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/CmRecordLayout.h"
#include "model/DebugTrace.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/Messages.h"

namespace keld {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ChunkSpec;
using test::Document;
using test::Ids;
using test::KeldFileBuilder;
using test::Label;
using test::NoteId;
using test::ParsedChunk;
using test::Point;
using test::RecordingPrompt;
using Kind = UserPrompt::Kind;
using Strings = std::vector<std::string>;

// Records what a save reports. Captions and hide and delay calls go into events as text, distinct
// consecutive percentages go into positions, and eventRuns counts event-loop runs.
class RecordingProgress final : public ProgressSink {
public:
    void Begin(std::string_view caption) override { events.push_back("begin " + std::string(caption)); }
    void SetProgress(int percent) override
    {
        // Equal consecutive percentages are folded into one, so tests compare the sequence of
        // steps rather than how often each was reported.
        if (positions.empty() || positions.back() != percent) {
            positions.push_back(percent);
        }
    }
    void Hide() override { events.emplace_back("hide"); }
    void ProcessEvents() override { ++eventRuns; }
    void StartDelayTimer() override { events.emplace_back("delay"); }

    Strings events;
    std::vector<int> positions;
    int eventRuns = 0;
};

// Records each viewer notification as the edition and the folder, separated by a space.
class RecordingNotifier final : public ViewerNotifier {
public:
    void NotifyViewer(int edition, const std::string& folder) override
    {
        calls.push_back(std::to_string(edition) + " " + folder);
    }
    Strings calls;
};

// Returns the first chunk with `id`. It throws when there is none, so a missing chunk fails the
// test instead of yielding a bogus reference.
const ParsedChunk& Find(const std::vector<ParsedChunk>& chunks, const std::string& id)
{
    for (const ParsedChunk& chunk : chunks) {
        if (chunk.id == id) {
            return chunk;
        }
    }
    throw std::runtime_error("no chunk " + id);
}
/// A chunk of a list that is gone at the end of the statement would dangle.
const ParsedChunk& Find(std::vector<ParsedChunk>&& chunks, const std::string& id) = delete;

// Each test gets a fresh temporary folder and fresh prompt, progress and notifier recorders. The
// loaded files receive the addresses of progress and notifier. These are fixture members, so they
// outlive the files, which are locals of the test body.
class Save : public ::testing::Test {
protected:
    /// Loads `path` as the converter does and builds its chunk map.
    std::unique_ptr<KeldFile> Open(const std::string& path)
    {
        // Loading can fail and return null, reporting through prompt; the remaining setup is done
        // only for a loaded file.
        auto file = LoadKeldFile(path, prompt);
        EXPECT_NE(file, nullptr) << path;
        if (file) {
            file->BuildChunkMap(path);
            file->SetProgressSink(&progress);
            file->SetViewerNotifier(&notifier);
            // RefreshImages comes last. Tests that edit the summary afterwards call it again
            // before saving, so the edit reaches the written file.
            file->RefreshImages();
        }
        return file;
    }

    /// Writes `builder` as the source, saves it to `target` and returns the saved bytes.
    Bytes SaveAs(const KeldFileBuilder& builder, const std::string& target, int expected = 0)
    {
        auto file = Open(builder.WriteTo(dir.File("source.wav")));
        // 3 is the edition the save passes to the viewer notifier, as the "3 folder" call recorded
        // in a later test shows.
        EXPECT_EQ(file->WriteKeldFile(target, file->FilePath(), 3), expected);
        // The target is read back only when the save was expected to succeed and left a file;
        // otherwise an empty vector lets tests still compare.
        return expected >= 0 && fs::exists(target) ? test::ReadFileBytes(target) : Bytes{};
    }

    // Saves to saved.wav beside the source and expects success.
    Bytes SaveAs(const KeldFileBuilder& builder) { return SaveAs(builder, dir.File("saved.wav")); }

    test::TempDir dir;
    RecordingPrompt prompt;
    RecordingProgress progress;
    RecordingNotifier notifier;
};

TEST_F(Save, shouldTurnAPlainWaveIntoAKeldFile)
{
    // A wave made of a data chunk alone supplies the reference audio bytes.
    const Bytes pcm = KeldFileBuilder().Data(100).Build();
    const Bytes saved = SaveAs(KeldFileBuilder().Fmt().Data(100));
    const auto chunks = test::TopChunks(saved);
    // A plain wave gains bext in front and cmcd, cue, plst and an adtl list behind its audio.
    EXPECT_EQ(Ids(chunks), (Strings{"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}));
    // The RIFF size field at offset 4 counts every byte after the first 8.
    EXPECT_EQ(test::ReadLE32Of(saved, 4), saved.size() - 8);
    EXPECT_EQ(Find(chunks, "data").data, test::TopChunks(pcm)[0].data);
    EXPECT_EQ(Find(chunks, "bext").data.size(), kBextSize);
    EXPECT_EQ(Find(chunks, "cmcd").data.size(), kCmRecordSize);
    // The new cue and plst chunks hold only a four-byte count of zero.
    EXPECT_EQ(Find(chunks, "cue ").data, Bytes(4, 0));
    EXPECT_EQ(Find(chunks, "plst").data, Bytes(4, 0));
    EXPECT_EQ(Find(chunks, "LIST").data, test::ToBytes("adtl"));
}

TEST_F(Save, shouldWriteTheStationFieldsAndRemarksIntoTheImages)
{
    auto file = Open(KeldFileBuilder()
                         .BextChunk("old")
                         .Fmt()
                         .Data(10)
                         .CmcdChunk({{"ClientName", "client"}})
                         .WriteTo(dir.File("source.wav")));
    // The field is given 17 letters. The reloaded value keeps only the first 16, cut at the
    // field's width.
    StoreField(CmFieldBytes(file->Summary.CmRecord, *FindCmField("BroadCastCode")), "ABCDEFGHIJKLMNOPQ");
    // The first kDescriptionSize bytes of the bext image hold the remarks.
    StoreField(std::span(file->Summary.Bext).first(kDescriptionSize), "new remarks");
    // The edits live in the summary; RefreshImages must run before the save for them to reach the
    // file.
    file->RefreshImages();
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);

    const auto saved = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(saved, nullptr);
    const CmField code = *FindCmField("BroadCastCode");
    EXPECT_EQ(KeldFile::CopyField(code.Width, CmFieldBytes(saved->Summary.CmRecord, code)), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(KeldFile::CopyField(256, saved->Summary.Bext), "new remarks");
    const CmField client = *FindCmField("ClientName");
    // A field that was not edited keeps the source's value.
    EXPECT_EQ(KeldFile::CopyField(client.Width, CmFieldBytes(saved->Summary.CmRecord, client)), "client");
}

TEST_F(Save, shouldKeepEverythingBeforeTheCueChunkAndRewriteTheLists)
{
    const Bytes info = test::ToBytes("INFOIART\x04\0\0\0abc\0");
    const Bytes source = KeldFileBuilder()
                             .BextChunk("r")
                             .Fmt()
                             .Data(33, 1)  // odd size: the pad byte belongs to the kept part
                             .Chunk({"LIST", info, {}, true})
                             .Chunk({"CMCD", test::CmRecord({{"CMTitle", "old"}}), {}, true})
                             .Marks(0, 1, 2, 3,
                                    {ChunkSpec{"note", test::ToBytes("\x01\0\0\0hello"), {}, true},
                                     Document(NoteId(1), "a.pdf", "%PDF-1.4 bytes\r\n")})
                             .Build();
    test::WriteFileBytes(dir.File("source.wav"), source);
    auto file = Open(dir.File("source.wav"));
    StoreField(CmFieldBytes(file->Summary.CmRecord, *FindCmField("CMTitle")), "new");
    file->RefreshImages();
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);
    const Bytes saved = test::ReadFileBytes(dir.File("saved.wav"));
    const auto chunks = test::TopChunks(saved);
    // All the chunks the source had before its marks survive in order, the upper-case CMCD
    // included, and fresh cue, plst and adtl chunks follow.
    EXPECT_EQ(Ids(chunks), (Strings{"bext", "fmt ", "data", "LIST:INFO", "CMCD", "cue ", "plst", "LIST:adtl"}));

    // Every byte up to the cue chunk is the source's, but the record overwritten in place.
    const std::size_t cmcdData = Find(chunks, "CMCD").headerPos + 8;
    // The source bytes must match up to the start of the CMCD data. Either the whole prefix
    // matches, or all of it but the first 8 bytes, whose RIFF size at offset 4 changes when the
    // tail is rewritten.
    EXPECT_TRUE(
        std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cmcdData), source.begin())
        || std::equal(saved.begin() + 8, saved.begin() + static_cast<std::ptrdiff_t>(cmcdData), source.begin() + 8));
    // The CMCD data is the refreshed record image, written in place with the new title.
    EXPECT_EQ(Find(chunks, "CMCD").data, Bytes(file->CmImage().begin(), file->CmImage().end()));

    // Labels and documents byte for byte, the note dropped; a cue point for the document.
    const auto sourceList = test::SubChunks(test::TopChunks(source).back().data);
    const auto savedList = test::SubChunks(chunks.back().data);
    EXPECT_EQ(Ids(savedList), (Strings{"labl", "labl", "labl", "labl", "file"}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(savedList[i].data, sourceList[i].data);
    }
    EXPECT_EQ(savedList[4].data, sourceList[5].data);
    const Bytes& cue = Find(chunks, "cue ").data;
    // Five cue points: the four marks plus one for the document.
    EXPECT_EQ(test::ReadLE32Of(cue, 0), 5U);
    // Each cue point is 24 bytes long and follows the 4-byte count, so 4 + 4 * 24 is where the
    // fifth point starts; its first field is its id.
    EXPECT_EQ(test::ReadLE32Of(cue, 4 + 4 * 24), NoteId(1));
    EXPECT_EQ(test::ReadLE32Of(Find(chunks, "plst").data, 0), 4U);
}

TEST_F(Save, shouldGiveTheSameSummaryWhenTheSavedFileIsLoadedAgain)
{
    // The source has non-ASCII remarks and fields, stereo 48 kHz audio, five cue points (two of
    // them for notes, at offset 0), one play entry and two documents.
    const KeldFileBuilder source =
        KeldFileBuilder()
            .BextChunk("備考")
            .Fmt(2, 48000)
            .Data(4800)
            .CmcdChunk({{"ClientName", "広告主"}, {"CMLength", "15"}})
            .Cue({Point(1, 0), Point(2, 480), Point(3, 2400), Point(NoteId(1), 0), Point(NoteId(2), 0)})
            .Plst({{1, 480, 1}})
            .Adtl({Label(1, "BC$START"), Label(2, "BC$STANDBY"), Label(3, "BC$END"), Label(NoteId(1), "BC$NOTE1"),
                   Label(NoteId(2), "BC$NOTE2"), Document(NoteId(1), "s.pdf", "pdf"),
                   Document(NoteId(2), "t.csv", "a,b")});
    auto before = Open(source.WriteTo(dir.File("source.wav")));
    ASSERT_EQ(before->WriteKeldFile(dir.File("saved.wav"), before->FilePath(), 3), 0);
    const auto after = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(after, nullptr);
    const KeldSummary& a = before->Summary;
    const KeldSummary& b = after->Summary;
    EXPECT_EQ(b.Flags, a.Flags);
    EXPECT_EQ(b.Bext, a.Bext);
    EXPECT_EQ(b.CmRecord, a.CmRecord);
    EXPECT_EQ(b.DataSize, a.DataSize);
    EXPECT_EQ(b.CMActualLength, a.CMActualLength);
    // ASSERT rather than EXPECT, because the loop below indexes both cue tables by a's count.
    ASSERT_EQ(b.SummaryCueCount, a.SummaryCueCount);
    for (std::size_t i = 0; i < a.Cues().size(); ++i) {
        EXPECT_EQ(b.CueTable[i].CuePoint.SampleOffset, a.CueTable[i].CuePoint.SampleOffset);
        EXPECT_EQ(b.CueTable[i].Label.Text(), a.CueTable[i].Label.Text());
        EXPECT_EQ(b.CueTable[i].Document.Name(), a.CueTable[i].Document.Name());
        EXPECT_EQ(b.CueTable[i].PlayEntry.Length, a.CueTable[i].PlayEntry.Length);
    }
    const Bytes original = test::ReadFileBytes(dir.File("source.wav"));
    const Bytes saved = test::ReadFileBytes(dir.File("saved.wav"));
    // The audio bytes are identical, though they can start at another position in the saved file.
    EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(a.DataPosition),
                           original.begin() + static_cast<std::ptrdiff_t>(a.DataPosition + a.DataSize),
                           saved.begin() + static_cast<std::ptrdiff_t>(b.DataPosition)));
}

// One source layout and the chunk ids its saved file must have; name becomes the generated test's
// name.
struct KeptChunksCase {
    const char* name;
    KeldFileBuilder source;
    Strings ids;
};

class SaveLayout : public Save, public ::testing::WithParamInterface<KeptChunksCase> {};

TEST_P(SaveLayout, shouldKeepTheChunksOfTheCopiedPart)
{
    EXPECT_EQ(Ids(test::TopChunks(SaveAs(GetParam().source))), GetParam().ids);
}

// A small INFO list, used to see whether chunks after the audio are kept.
const ChunkSpec kInfo{"LIST", test::ToBytes("INFOICMT\x02\0\0\0x\0"), {}, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveLayout,
    ::testing::Values(
        // Without bext and cue chunk the whole source is copied.
        KeptChunksCase{"plainWaveKeepsInfo",
                       KeldFileBuilder().Fmt().Data(10).Chunk(kInfo),
                       {"bext", "fmt ", "data", "LIST:INFO", "cmcd", "cue ", "plst", "LIST:adtl"}},
        // With bext and no cue chunk the copy ends after the audio.
        KeptChunksCase{"keldLosesInfoAfterData",
                       KeldFileBuilder().BextChunk("").Fmt().Data(10).Chunk(kInfo),
                       {"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}},
        // A cue chunk before the audio does not cut the audio off; the old cue chunk goes.
        KeptChunksCase{"cueBeforeData",
                       KeldFileBuilder().BextChunk("").Fmt().Cue({Point(1, 0)}).Data(10).Adtl({Label(1, "BC$START")}),
                       {"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}},
        // An adtl list in the copied part is not kept beside the new one.
        KeptChunksCase{"adtlWithoutCueChunk",
                       KeldFileBuilder().Fmt().Data(10).Adtl({Label(1, "x")}).Chunk(kInfo),
                       {"bext", "fmt ", "data", "LIST:INFO", "cmcd", "cue ", "plst", "LIST:adtl"}},
        // The format behind the cue chunk is kept too.
        KeptChunksCase{"formatAfterCueChunk",
                       KeldFileBuilder().Data(4).Cue({}).Fmt(),
                       {"bext", "data", "fmt ", "cmcd", "cue ", "plst", "LIST:adtl"}},
        KeptChunksCase{"savedKeldFile",
                       KeldFileBuilder().BextChunk("").Fmt().Data(10).CmcdChunk({}).Marks(0, 1, 2, 3),
                       {"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, shouldCarryTheAudioOfACueChunkBeforeTheData)
{
    const Bytes saved =
        SaveAs(KeldFileBuilder().BextChunk("").Fmt().Cue({Point(3, 77)}).Data(50).Adtl({Label(3, "BC$END")}));
    const std::vector<ParsedChunk> chunks = test::TopChunks(saved);
    // The audio behind the old cue chunk is carried over whole.
    EXPECT_EQ(Find(chunks, "data").data, test::TopChunks(KeldFileBuilder().Data(50).Build())[0].data);
    const auto reloaded = LoadKeldFile(dir.File("saved.wav"), prompt);
    EXPECT_EQ(reloaded->EndOffset(), 77U);
}

TEST_F(Save, shouldKeepAShortBextButReplaceARecordChunkTooSmallForTheRecord)
{
    const Bytes saved = SaveAs(KeldFileBuilder()
                                   .Chunk({"bext", Bytes(300, 0), {}, true})
                                   .Chunk({"cmcd", Bytes(100, 0), {}, true})
                                   .Fmt()
                                   .Data(4));
    const auto chunks = test::TopChunks(saved);
    EXPECT_EQ(Ids(chunks), (Strings{"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}));
    EXPECT_EQ(Find(chunks, "bext").size, 300U);  // written within its 300 bytes, the Description whole
    // A 100-byte cmcd is too small for the record, so it is replaced by one of 2048 bytes.
    EXPECT_EQ(Find(chunks, "cmcd").size, 2048U);
    ASSERT_NE(LoadKeldFile(dir.File("saved.wav"), prompt), nullptr);
}

TEST_F(Save, shouldKeepOnlyTheRecordChunkThatReadersTake)
{
    // "CMCD" in the copied part, the "cmcd" that readers take behind the cue chunk,
    // and an empty "cmcd" behind the RIFF data that readers never see.
    const Bytes source = KeldFileBuilder()
                             .Chunk({"CMCD", test::CmRecord({{"CMTitle", "upper"}}), {}, true})
                             .Fmt()
                             .Data(4)
                             .Cue({})
                             .Chunk({"cmcd", test::CmRecord({{"CMTitle", "lower"}}), {}, true})
                             .Trailing({"cmcd", Bytes(0), {}, true})
                             .Build();
    test::WriteFileBytes(dir.File("source.wav"), source);
    auto file = Open(dir.File("source.wav"));
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);
    const auto chunks = test::TopChunks(test::ReadFileBytes(dir.File("saved.wav")));
    // Only one record chunk stays, with the lower-case id.
    EXPECT_EQ(Ids(chunks), (Strings{"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}));
    const auto reloaded = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(reloaded, nullptr);
    // The reloaded record equals the image the loaded file built.
    EXPECT_EQ(reloaded->Summary.CmRecord, file->CmImage());
}

TEST_F(Save, shouldRefuseAFileWhoseChunkMapHasNoRoomForAllOfIt)
{
    std::vector<ChunkSpec> subChunks;
    // 128 labels plus a document are more than the chunk map has room for, so the save must refuse
    // before it writes.
    for (std::uint32_t i = 0; i < 128; ++i) {
        subChunks.push_back(Label(i + 1, "x"));
    }
    subChunks.push_back(Document(NoteId(1), "lost.pdf", "%PDF"));
    // The target's old content must survive the refusal.
    test::WriteFileBytes(dir.File("target.wav"), test::ToBytes("old"));
    SaveAs(KeldFileBuilder().Fmt().Data(4).Adtl(subChunks), dir.File("target.wav"), -1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("target.wav")), test::ToBytes("old"));
    // Exactly one error message is shown, and nothing else.
    EXPECT_EQ(prompt.messages, (std::vector<RecordingPrompt::Message>{
                                   {Kind::Error, "保存ファイルの生成に失敗しました。変更は保存されていません。"}}));
}

TEST_F(Save, shouldWriteAnUpperCaseDocumentEntryAsItWas)
{
    const Bytes saved = SaveAs(
        KeldFileBuilder().Fmt().Data(4).Adtl({ChunkSpec{"FILE", Document(NoteId(1), "a.pdf", "%PDF").data, {}, true}}));
    const auto list = test::SubChunks(test::TopChunks(saved).back().data);
    EXPECT_EQ(Ids(list), Strings{"FILE"});
    std::vector<std::string> pdfs;
    EXPECT_EQ(LoadKeldFile(dir.File("saved.wav"), prompt)->ListDocuments(kPdfDocument, pdfs), 0);
}

TEST_F(Save, shouldMendADataChunkThatClaimsMoreThanTheSourceHolds)
{
    // data claims 4000 bytes, but only 40 follow.
    Bytes truncated = KeldFileBuilder().BextChunk("").Fmt().Chunk({"data", Bytes(40, 1), 4000, false}).Build();
    test::WriteFileBytes(dir.File("source.wav"), truncated);
    auto file = Open(dir.File("source.wav"));
    StoreField(CmFieldBytes(file->Summary.CmRecord, *FindCmField("CMTitle")), "kept");
    file->RefreshImages();
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);
    const auto reloaded = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(reloaded, nullptr);
    // The saved data size is the 40 bytes that were actually present.
    EXPECT_EQ(reloaded->Summary.DataSize, 40U);
    EXPECT_EQ(reloaded->FileKind(), 1);
}

TEST_F(Save, shouldKeepOnlyTheWholeFramesOfAnAudioChunkThatIsCutShort)
{
    const struct {
        std::uint16_t channels;
        std::uint16_t bits;
        std::size_t held;      ///< data bytes in the file (the chunk claims 4000)
        std::uint32_t frames;  ///< whole frames among them
    } cases[] = {{2, 16, 42, 10}, {1, 24, 40, 13}, {2, 24, 40, 6}, {1, 16, 40, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits << " bits, " << c.held << " bytes");
        test::WriteFileBytes(dir.File("source.wav"), KeldFileBuilder()
                                                         .BextChunk("")
                                                         .Fmt(c.channels, 48000, c.bits)
                                                         .Chunk({"data", Bytes(c.held, 1), 4000, false})
                                                         .Build());
        auto file = Open(dir.File("source.wav"));
        ASSERT_NE(file, nullptr);
        // The loader notices that the audio chunk is cut short.
        EXPECT_TRUE(file->AudioCutShort());
        ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);

        const std::vector<ParsedChunk> chunks = test::TopChunks(test::ReadFileBytes(dir.File("saved.wav")));
        const ParsedChunk& data = Find(chunks, "data");
        // The saved chunk claims exactly its whole frames; for the first case that is 10 * 2 * 16
        // / 8 = 40 bytes.
        EXPECT_EQ(data.size, c.frames * c.channels * c.bits / 8U);
        EXPECT_EQ(data.data.size(), data.size);
        EXPECT_EQ(Ids(chunks), (Strings{"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}));
        const auto reloaded = LoadKeldFile(dir.File("saved.wav"), prompt);
        ASSERT_NE(reloaded, nullptr);
        // After the save the reloaded file is no longer cut short.
        EXPECT_FALSE(reloaded->AudioCutShort());
        EXPECT_EQ(reloaded->FileKind(), 1);
    }
}

TEST_F(Save, shouldTraceTheSizeItMendsAndNothingForAFileWithoutLies)
{
    test::WriteFileBytes(dir.File("source.wav"),
                         KeldFileBuilder().BextChunk("").Fmt().Chunk({"data", Bytes(40, 1), 4000, false}).Build());
    auto lying = Open(dir.File("source.wav"));
    auto clean = Open(KeldFileBuilder().BextChunk("").Fmt().Data(20).CmcdChunk({}).WriteTo(dir.File("clean.wav")));
    ASSERT_TRUE(lying && clean);
    // Tracing is on only around the two saves, and stderr is captured for each save separately.
    SetDebugTrace(true);
    ::testing::internal::CaptureStderr();
    const int mended = lying->WriteKeldFile(dir.File("saved.wav"), lying->FilePath(), 3);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    const int plain = clean->WriteKeldFile(dir.File("clean-saved.wav"), clean->FilePath(), 3);
    const std::string cleanTraced = ::testing::internal::GetCapturedStderr();
    SetDebugTrace(false);
    ASSERT_EQ(mended, 0);
    ASSERT_EQ(plain, 0);

    const std::vector<ParsedChunk> chunks = test::TopChunks(test::ReadFileBytes(dir.File("saved.wav")));
    const ParsedChunk& data = Find(chunks, "data");
    ASSERT_EQ(data.size, 40U);
    char line[160];
    // The expected line has 00000FA0 for the 4000 bytes claimed and 00000028 for the 40 used. The
    // position printed is that of the data header in the new file.
    std::snprintf(line, sizeof line,
                  "trace: size repair: data in the new file at %08llX: size 00000FA0 found, 00000028 used, "
                  "it ran past the end of the file\n",
                  static_cast<unsigned long long>(data.headerPos));
    EXPECT_NE(traced.find(line), std::string::npos) << traced;
    // A file whose sizes are right produces no trace at all.
    EXPECT_EQ(cleanTraced, "");
}

TEST_F(Save, shouldDropATailTooShortToBeAChunkSoTheAppendedChunksAreFound)
{
    Bytes source = KeldFileBuilder().Fmt().Data(4).Build();
    source.push_back(0x7F);  // a stray byte after the last chunk, outside any chunk
    test::WriteFileBytes(dir.File("source.wav"), source);
    auto file = Open(dir.File("source.wav"));
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);
    // With the stray byte dropped, the appended chunks follow the audio and a reader finds them.
    EXPECT_EQ(Ids(test::TopChunks(test::ReadFileBytes(dir.File("saved.wav")))),
              (Strings{"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST:adtl"}));
    const auto reloaded = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->FileKind(), 1);
}

TEST_F(Save, shouldReplaceTheOpenFileAndKeepItsHandleOpen)
{
    auto file = Open(KeldFileBuilder().BextChunk("").Fmt().Data(10).CmcdChunk({}).WriteTo(dir.File("spot.wav")));
    // The target is the loaded file itself.
    ASSERT_EQ(file->WriteKeldFile(dir.File("spot.wav"), file->FilePath(), 3), 0);
    // No backup named with a trailing "~" is left behind.
    EXPECT_FALSE(fs::exists(dir.File("spot.wav~")));
    // The object keeps its handle open, so State() and ReadCmRecord() still answer 1 after the
    // save.
    EXPECT_EQ(file->State(), 1);
    EXPECT_EQ(file->ReadCmRecord(), 1);
    EXPECT_EQ(prompt.messages, (std::vector<RecordingPrompt::Message>{{Kind::Information, "情報を保存しました。"}}));
    // The viewer is told the edition and the folder, with its trailing slash.
    EXPECT_EQ(notifier.calls, Strings{"3 " + dir.Path() + "/"});
    EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{"spot.wav"});  // neither the work file nor the backup is left
}

TEST_F(Save, shouldReportProgressInItsSteps)
{
    SaveAs(KeldFileBuilder().BextChunk("").Fmt().Data(48000).CmcdChunk({}).Marks(0, 1, 2, 3));
    ASSERT_GE(progress.positions.size(), 8U);
    // The first five steps are fixed at 0, 5, 10, 20 and 50, and the last four are 70, 80, 90 and
    // 99. Every position in between must lie above 50 and at most 70.
    EXPECT_EQ((std::vector<int>(progress.positions.begin(), progress.positions.begin() + 5)),
              (std::vector<int>{0, 5, 10, 20, 50}));
    EXPECT_EQ((std::vector<int>(progress.positions.end() - 4, progress.positions.end())),
              (std::vector<int>{70, 80, 90, 99}));
    for (std::size_t i = 5; i + 4 < progress.positions.size(); ++i) {
        EXPECT_GT(progress.positions[i], 50);
        EXPECT_LE(progress.positions[i], 70);
    }
    // The progress display is begun with its caption, then hidden, then the delay timer is
    // started, in that order.
    EXPECT_EQ(progress.events, (Strings{"begin 書き込み中　", "hide", "delay"}));
    EXPECT_GE(progress.eventRuns, 2);
}

TEST_F(Save, shouldReportATargetThatCannotBeWrittenAndNotSaySaved)
{
    // The new file is made beside the target: a folder that is not there stops the save early.
    SaveAs(KeldFileBuilder().Fmt().Data(4), dir.File("missing-folder/spot.wav"), -1);
    EXPECT_EQ(prompt.messages,
              (std::vector<RecordingPrompt::Message>{{Kind::Warning, "保存用ファイルをオープンできません。"}}));
    // A failed save does not notify the viewer.
    EXPECT_TRUE(notifier.calls.empty());
    // Progress still ends at 100 when the save fails.
    EXPECT_EQ(progress.positions.back(), 100);
}

TEST_F(Save, shouldStopEarlyWithoutTouchingTheTargetWhenTheSourceIsGone)
{
    auto file = Open(KeldFileBuilder().Fmt().Data(4).WriteTo(dir.File("source.wav")));
    test::WriteFileBytes(dir.File("target.wav"), test::ToBytes("old"));
    // The source is removed after the load, so the save has nothing to read from.
    fs::remove(dir.File("source.wav"));
    EXPECT_EQ(file->WriteKeldFile(dir.File("target.wav"), dir.File("source.wav"), 3), -1);
    // Two warnings, told apart by their trailing codes.
    EXPECT_EQ(prompt.messages,
              (std::vector<RecordingPrompt::Message>{{Kind::Warning, "読み込み用ファイルをオープンできません。C01"},
                                                     {Kind::Warning, "読み込み用ファイルをオープンできません。C02"}}));
    EXPECT_EQ(test::ReadFileBytes(dir.File("target.wav")), test::ToBytes("old"));
    EXPECT_EQ(progress.positions.back(), 100);
}

// ---- What a save does around the target and the source ---------------------

/// One way the source changes on disk between its load and its save.
struct SourceChange {
    const char* name;
    // Changes the file at the given path on disk.
    void (*change)(const std::string& source);
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SourceChange& c, std::ostream* os)
{
    *os << c.name;
}

// A different valid keld file to swap in, built once on first use.
const Bytes& OtherFile()
{
    static const Bytes other = KeldFileBuilder().BextChunk("other").Fmt().Data(7).CmcdChunk({}).Build();
    return other;
}

class SaveOfAChangedSource : public Save, public ::testing::WithParamInterface<SourceChange> {};

TEST_P(SaveOfAChangedSource, shouldRefuseAndWriteNothing)
{
    auto file = Open(
        KeldFileBuilder().BextChunk("").Fmt().Data(48).CmcdChunk({}).Marks(1, 2, 30, 40).WriteTo(dir.File("spot.wav")));
    test::WriteFileBytes(dir.File("target.wav"), test::ToBytes("old"));
    // The change comes after the load, so the loaded file and the disk now disagree.
    GetParam().change(file->FilePath());
    const Bytes source = test::ReadFileBytes(file->FilePath());

    // Both a separate target and the source itself as the target must be refused.
    for (const std::string& target : {dir.File("target.wav"), file->FilePath()}) {
        prompt.messages.clear();
        EXPECT_EQ(file->WriteKeldFile(target, file->FilePath(), 3), -1) << target;
        EXPECT_EQ(prompt.messages,
                  (std::vector<RecordingPrompt::Message>{{Kind::Error, std::string(msg::kSourceChanged)}}));
    }
    EXPECT_EQ(test::ReadFileBytes(dir.File("target.wav")), test::ToBytes("old"));
    EXPECT_EQ(test::ReadFileBytes(file->FilePath()), source);
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path().filename().string().rfind(".keld-", 0), std::string::npos);
    EXPECT_TRUE(notifier.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, SaveOfAChangedSource,
                         ::testing::Values(
                             // cp other.wav spot.wav: the same file, new contents
                             SourceChange{"RewrittenInPlace",
                                          [](const std::string& source) {
                                              test::WriteFileBytes(source, OtherFile());
                                          }},
                             // the same length, told apart by the modification time
                             SourceChange{"RewrittenInPlaceToTheSameLength",
                                          [](const std::string& source) {
                                              Bytes same = test::ReadFileBytes(source);
                                              // Flipping the last byte changes the contents but
                                              // not the length.
                                              same[same.size() - 1] ^= 0xFF;
                                              test::WriteFileBytes(source, same);
                                              // UTIME_OMIT leaves the access time alone. The
                                              // modification time is set to 1'000'000'000 seconds
                                              // after the epoch, which differs from the time it
                                              // had at the load.
                                              const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                                              ::utimensat(AT_FDCWD, source.c_str(), times, 0);
                                          }},
                             // mv other.wav spot.wav: another file under the name
                             SourceChange{"ReplacedByRename",
                                          [](const std::string& source) {
                                              // The rename puts a new file under the same name.
                                              test::WriteFileBytes(source + ".new", OtherFile());
                                              fs::rename(source + ".new", source);
                                          }},
                             SourceChange{"AppendedTo",
                                          [](const std::string& source) {
                                              // One more byte changes the length.
                                              Bytes longer = test::ReadFileBytes(source);
                                              longer.push_back(0);
                                              test::WriteFileBytes(source, longer);
                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, shouldRefuseAResultLargerThanTheChecksAccept)
{
    // The RIFF size says 1000, but the data chunk behind it holds 2^28 bytes
    // (a sparse file): the saved file would carry them all.
    const std::string source = dir.File("source.wav");
    // The data chunk claims kMaxRiffSize bytes, while the RIFF size says 1000.
    KeldFileBuilder().Fmt().Chunk(ChunkSpec{"data", {}, kMaxRiffSize, false}).RiffSize(1000).WriteTo(source);
    // Growing the file by kMaxRiffSize leaves it sparse: the claimed audio is really there without
    // using disk space.
    fs::resize_file(source, fs::file_size(source) + kMaxRiffSize);
    auto file = Open(source);
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(file->WriteKeldFile(dir.File("saved.wav"), source, 3), -1);
    EXPECT_EQ(prompt.messages, (std::vector<RecordingPrompt::Message>{{Kind::Error, std::string(msg::kSaveTooLarge)}}));
    // Nothing but the source remains: neither a work file nor a saved file.
    EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{"source.wav"});
}

/// A label that the end of the file cuts short, and how much it claims past that end.
class SaveOfACutLabel : public Save, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {};

TEST_P(SaveOfACutLabel, shouldKeepWhatTheLoaderShows)
{
    const auto [text, claimedPastEnd] = GetParam();
    // A label's data is a 4-byte cue id (here 4) followed by its text.
    Bytes data = test::ToBytes(std::string("\4\0\0\0", 4) + text);
    // The claimed size adds claimedPastEnd bytes that the file will not have.
    const auto size = static_cast<std::uint32_t>(data.size()) + claimedPastEnd;
    Bytes bytes = KeldFileBuilder()
                      .Fmt()
                      .Data(48)
                      .Cue({Point(1, 1), Point(2, 2), Point(3, 30), Point(4, 40)})
                      .Adtl({Label(1, "BC$START"), Label(2, "BC$STANDBY"), Label(3, "BC$END"),
                             ChunkSpec{"labl", data, size, false}})
                      .Build();
    if (bytes.back() != data.back()) {
        bytes.pop_back();  // the list's pad byte: the file ends with the label
    }
    test::WriteFileBytes(dir.File("source.wav"), bytes);
    auto file = Open(dir.File("source.wav"));
    // Cue point 4 at sample 40 is the stop point, so the cut label is still read from the source.
    ASSERT_EQ(file->StopOffset(), 40U);
    const std::string shown = file->StopTime();

    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), file->FilePath(), 3), 0);
    auto saved = LoadKeldFile(dir.File("saved.wav"), prompt);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->StopOffset(), 40U);
    // The saved file shows the same stop time the loader showed for the cut source.
    EXPECT_EQ(saved->StopTime(), shown);
    EXPECT_EQ(saved->FindLabel("BC$STOP"), file->FindLabel("BC$STOP"));
}

INSTANTIATE_TEST_SUITE_P(Cuts, SaveOfACutLabel,
                         ::testing::Values(std::pair{"BC$STOP", 1U},  // the final NUL is missing
                                           std::pair{std::string_view("BC$STOP\0", 8).data(), 100U}));

TEST_F(Save, shouldSaveThroughASymbolicLinkIntoTheFileItNames)
{
    fs::create_directory(dir.File("real"));
    test::WriteFileBytes(dir.File("real/spot.wav"), test::ToBytes("old"));
    // A relative link target resolves against the link's own folder.
    fs::create_symlink("real/spot.wav", dir.File("spot.wav"));
    fs::create_symlink("real/new.wav", dir.File("new.wav"));  // names a file not yet there

    const KeldFileBuilder builder = KeldFileBuilder().BextChunk("").Fmt().Data(10).CmcdChunk({});
    const Bytes saved = SaveAs(builder, dir.File("spot.wav"));
    // Saving through the dangling link creates the file it names, with the same bytes.
    EXPECT_EQ(SaveAs(builder, dir.File("new.wav")), saved);
    // The links stay links: the save writes into the files they name instead of replacing the
    // links.
    EXPECT_TRUE(fs::is_symlink(dir.File("spot.wav")));
    EXPECT_TRUE(fs::is_symlink(dir.File("new.wav")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("real/spot.wav")), saved);
    EXPECT_EQ(test::ReadFileBytes(dir.File("real/new.wav")), saved);
    // No work file is left in the folder the links point into.
    EXPECT_EQ(test::FolderEntries(dir.File("real")), (Strings{"new.wav", "spot.wav"}));
}

TEST_F(Save, shouldSaveUnderTheLongestNameTheFileSystemTakes)
{
    // _PC_NAME_MAX gives the longest name the folder's file system accepts.
    const auto longest = static_cast<std::size_t>(::pathconf(dir.Path().c_str(), _PC_NAME_MAX));
    // For a limit of 255, the name is 251 letters plus ".wav", exactly 255 bytes.
    const std::string name = std::string(longest - 4, 'a') + ".wav";
    const KeldFileBuilder builder = KeldFileBuilder().BextChunk("").Fmt().Data(10).CmcdChunk({});
    const Bytes first = SaveAs(builder, dir.File(name));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(SaveAs(builder, dir.File(name)), first);  // over the file: no room for a "~" name
    EXPECT_EQ(test::FolderEntries(dir.Path()), (Strings{name, "source.wav"}));
}

TEST_F(Save, shouldKeepTheOwnerGroupAndExtendedAttributesOfTheFileItReplaces)
{
    const std::string target = dir.File("spot.wav");
    test::WriteFileBytes(target, test::ToBytes("old"));
    // The target starts with mode 0640.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string origin = "station";
    // A user attribute that the save must carry over to the new file.
    ASSERT_EQ(::setxattr(target.c_str(), "user.keld.origin", origin.data(), origin.size(), 0), 0);
    // An access list that lets user 1000 read and write as well (version 2 entries:
    // tag, permissions, id).
    const Bytes acl = {2, 0,   0,   0,   1,   0,  6, 0, 255, 255, 255, 255, 2,   0,  6, 0, 232, 3,   0,   0,   4,  0, 4,
                       0, 255, 255, 255, 255, 16, 0, 6, 0,   255, 255, 255, 255, 32, 0, 0, 0,   255, 255, 255, 255};
    ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can hand the file to another owner and group.
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }

    SaveAs(KeldFileBuilder().BextChunk("").Fmt().Data(10).CmcdChunk({}), target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660U);  // the mode's group bits are the access list's mask
    if (root) {
        EXPECT_EQ(st.st_uid, 65534U);
        EXPECT_EQ(st.st_gid, 65534U);
    }
    char value[64] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.keld.origin", value, sizeof value), static_cast<ssize_t>(origin.size()));
    EXPECT_EQ(std::string(value), origin);
    // Eight spare bytes make a longer access list show up as a size mismatch instead of an ERANGE
    // failure.
    Bytes copied(acl.size() + 8);
    const ssize_t aclSize = ::getxattr(target.c_str(), "system.posix_acl_access", copied.data(), copied.size());
    ASSERT_GE(aclSize, 0);
    copied.resize(static_cast<std::size_t>(aclSize));
    EXPECT_EQ(copied, acl);
}

TEST_F(Save, shouldWriteItsWorkFileThroughTheDescriptorItWasMadeWith)
{
    // Every file the save creates is opened once at most: the work file is
    // never opened again by its name, which someone else could have changed.
    auto file = Open(KeldFileBuilder()
                         .BextChunk("")
                         .Fmt()
                         .Data(4800)
                         .CmcdChunk({})
                         .Marks(1, 2, 30, 40)
                         .WriteTo(dir.File("spot.wav")));
    test::WriteFileBytes(dir.File("target.wav"), test::ToBytes("old"));
    // Non-blocking, so the read loop below ends once the queued events are drained.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Creations and opens are watched in both the target folder and the temporary folder.
    const int targetFolder = ::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE | IN_OPEN);
    ASSERT_GE(targetFolder, 0);
    ASSERT_GE(::inotify_add_watch(watch, TemporaryFolder().c_str(), IN_CREATE | IN_OPEN), 0);
    // Other test processes work in the temporary folder at the same time: of
    // what is made there only files whose name carries this process's id count.
    const std::string ownId = std::to_string(::getpid());
    ASSERT_EQ(file->WriteKeldFile(dir.File("target.wav"), file->FilePath(), 3), 0);

    std::map<std::string, int> opens;  // of the files created meanwhile
    // alignas keeps the first event aligned for the cast below.
    alignas(inotify_event) char buffer[1 << 16];
    // Each read returns whole events; the loop stops when none are left and the read fails.
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len > 0 ? event->name : "";
            // Folders are ignored. In the target folder every file counts, but in the temporary
            // folder only names holding this process's id count.
            const bool ours =
                (event->mask & IN_ISDIR) == 0 && (event->wd == targetFolder || name.find(ownId) != std::string::npos);
            if (ours && (event->mask & IN_CREATE) != 0) {
                // Only files created during the save are tracked; opens of files that existed
                // before are ignored.
                opens.emplace(name, 0);
            } else if (ours && (event->mask & IN_OPEN) != 0 && opens.count(name) > 0) {
                ++opens[name];
            }
            // Events vary in length: the fixed header plus len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // At least one file must have been created, or the check below would prove nothing.
    EXPECT_FALSE(opens.empty());
    for (const auto& [name, count] : opens) {
        EXPECT_LE(count, 1) << name << " was opened " << count << " times";
    }
}

}  // namespace
}  // namespace keld
