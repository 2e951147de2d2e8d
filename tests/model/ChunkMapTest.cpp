/*
 * Checks how a file's chunk map is built from a written test file: which top-level chunks are
 * recorded, how cue points, play entries and list sub-chunks are joined into map cues, where each
 * walk stops, and what the debug trace prints. The fixture writes the builder's bytes to a
 * temporary file, opens it and asks for the map. Lookups such as FindTopChunk and FindMapCue are
 * then checked against the map's tables. The tables are capped, and a full table sets Overflowed
 * instead of growing.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/ChunkMap.h"
#include "model/DebugTrace.h"
#include "model/KeldFile.h"

namespace keld {
namespace {

using test::Bytes;
using test::ChunkSpec;
using test::Document;
using test::KeldFileBuilder;
using test::Label;
using test::NoteId;
using test::Point;

class ChunkMapping : public ::testing::Test {
protected:
    // Each call writes the file again, replaces the held file object and builds the map from the
    // same path, so a test can build twice from one builder.
    const ChunkMap& Build(const KeldFileBuilder& builder)
    {
        const std::string path = builder.WriteTo(dir.File("m.wav"));
        file = std::make_unique<KeldFile>(path, prompt, KeldFile::kKeptOpen);
        file->BuildChunkMap(path);
        return file->Map();
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    std::unique_ptr<KeldFile> file;
};

// A known id is recognised in all lower or all upper case, so mixed case such as "Data" gives 0,
// as do ids with no kind of their own, such as "fmt " and "LIST".
TEST(ChunkKind, shouldKnowBothLetterCases)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"bext", 1}, {"BEXT", 1}, {"cmcd", 2}, {"CMCD", 2}, {"cue ", 3}, {"CUE ", 3},
        {"plst", 4}, {"PLST", 4}, {"labl", 5}, {"LABL", 5}, {"file", 6}, {"FILE", 6},
        {"data", 7}, {"DATA", 7}, {"Data", 0}, {"note", 0}, {"fmt ", 0}, {"LIST", 0}};
    for (const auto& [id, kind] : cases) {
        // Each id is viewed as a five-char array, the shape of a string literal with its
        // terminator, so that it can be passed to MakeFourCC.
        EXPECT_EQ(ChunkKind(MakeFourCC(*reinterpret_cast<const char(*)[5]>(id))), kind) << id;
    }
}

TEST_F(ChunkMapping, shouldMapChunksCuesPlayEntriesAndListEntries)
{
    const ChunkMap& map = Build(
        KeldFileBuilder()
            .BextChunk("")
            .Fmt()
            .Data(3, 1)
            .CmcdChunk({})
            .Cue({Point(1, 10), Point(2, 20)})
            .Plst({{2, 5, 1}, {9, 5, 1}})
            .Adtl({Label(1, "BC$START"), Label(7, "orphan"), ChunkSpec{"note", test::ToBytes("\x01\0\0\0n"), {}, true},
                   Document(NoteId(3), "a.csv", "x")}));
    // All seven chunks are counted in file order, including "fmt " and "LIST", which have no flag
    // of their own.
    ASSERT_EQ(map.TopChunkCount, 7);
    const char* ids[] = {"bext", "fmt ", "data", "cmcd", "cue ", "plst", "LIST"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(FourCCText(map.TopChunks[static_cast<std::size_t>(i)].Id), ids[i]);
    }
    EXPECT_TRUE(map.HasBext && map.HasCmcd && map.HasCue);
    EXPECT_EQ(file->FindTopChunk(MakeFourCC("cmcd")), 3);
    EXPECT_EQ(file->FindTopChunk(MakeFourCC("xxxx")), -1);
    EXPECT_EQ(file->DataChunkPosition(), map.TopChunks[2].DataPos);
    EXPECT_EQ(file->DataChunkSize(), 6U);
    EXPECT_EQ(map.TopChunks[3].HeaderPos(), map.TopChunks[2].DataPos + 6);  // an even size needs no pad
    EXPECT_EQ(file->CueChunkPosition(), map.TopChunks[4].DataPos);

    // Two cue points and an anchor made for the document; the play entry of 9 and the label of 7 dropped.
    ASSERT_EQ(map.MapCueCount, 3);
    EXPECT_EQ(map.MapCues[0].Label.Text(), "BC$START");
    EXPECT_EQ(map.MapCues[1].PlayEntry.CueId, 2U);
    EXPECT_EQ(map.MapCues[2].CuePoint.CueId, NoteId(3));
    EXPECT_EQ(map.MapCues[2].CuePoint.ChunkId, MakeFourCC("data"));
    EXPECT_EQ(map.MapCues[2].CuePoint.SampleOffset, 0U);
    // The list entries keep every sub-chunk, including the orphan label 7 and the unknown "note"
    // chunk, even though neither of them yields a map cue.
    ASSERT_EQ(map.ListEntryCount, 4);
    EXPECT_EQ(map.ListEntries[2].Kind, kOtherChunk);
    EXPECT_EQ(map.ListEntries[3].Kind, kFileChunk);
    EXPECT_EQ(map.ListEntries[3].Lead(), NoteId(3));

    // A missing id without leave to add gives back MapCueCount (3 here), one past the last entry.
    // With leave to add, the new entry takes that index and the count becomes 4.
    EXPECT_EQ(file->FindMapCue(2, false), 1);
    EXPECT_EQ(file->FindMapCue(42, false), 3);
    EXPECT_EQ(file->Map().MapCueCount, 3);
    EXPECT_EQ(file->FindMapCue(42, true), 3);
    EXPECT_EQ(file->Map().MapCueCount, 4);
}

TEST_F(ChunkMapping, shouldStopTheTopLevelWalkAtTheRiffSize)
{
    // The RIFF size covers only "WAVE" (4 bytes) and the fmt chunk (an 8-byte header and 16 bytes
    // of data), so the cue chunk written after it lies outside the walk.
    const ChunkMap& map = Build(KeldFileBuilder().Fmt().RiffSize(4 + 24).Trailing({"cue ", Bytes(4, 0), {}, true}));
    EXPECT_EQ(map.TopChunkCount, 1);
    EXPECT_FALSE(map.HasCue);
    EXPECT_EQ(file->CueChunkPosition(), 0U);
}

TEST_F(ChunkMapping, shouldMapOnlySubChunksWhoseHeaderLiesInTheList)
{
    // The list's size ends two bytes into the header of its second sub-chunk.
    Bytes list = test::ToBytes("adtl");
    const ChunkSpec label = Label(1, "BC$START");
    const ChunkSpec document = Document(NoteId(1), "a.pdf", "x");
    for (const ChunkSpec* sub : {&label, &document}) {
        list.insert(list.end(), sub->id.begin(), sub->id.end());
        test::AppendU32(list, static_cast<std::uint32_t>(sub->data.size()));
        list.insert(list.end(), sub->data.begin(), sub->data.end());
        if (sub->data.size() % 2 != 0) {
            list.push_back(0);
        }
    }
    // The list's size covers "adtl", the label's header and its data, and then two more bytes, so
    // the document's 8-byte header is cut short.
    const auto listSize = static_cast<std::uint32_t>(4 + 8 + label.data.size() + 2);
    const ChunkMap& map = Build(KeldFileBuilder().Fmt().Cue({Point(1, 0)}).Chunk({"LIST", list, listSize, true}));
    EXPECT_EQ(map.ListEntryCount, 1);
    EXPECT_EQ(map.MapCueCount, 1);  // no anchor for a document that readers do not see
}

TEST_F(ChunkMapping, shouldFillNoTableBeyondItsSize)
{
    KeldFileBuilder builder;
    std::vector<CuePointRecord> points;
    std::vector<ChunkSpec> subChunks;
    for (std::uint32_t i = 0; i < 140; ++i) {
        builder.Chunk({"junk", Bytes(2, 0), {}, true});
        points.push_back(Point(i + 1, i));
        subChunks.push_back(Label(i + 1, "x"));
    }
    const ChunkMap& map = Build(builder.Cue(points).Adtl(subChunks));
    // Every table stops at 128: 140 junk chunks fill the top-level table, and there are 140 labels
    // and cue points for the cue and list tables.
    EXPECT_EQ(map.TopChunkCount, 128);
    EXPECT_FALSE(map.HasCue);  // the cue chunk is the 141st
    EXPECT_EQ(map.MapCueCount, 128);
    EXPECT_EQ(map.ListEntryCount, 128);
    EXPECT_EQ(file->FindMapCue(999, true), 128);  // no room: no entry made
    EXPECT_EQ(file->Map().MapCueCount, 128);
    EXPECT_TRUE(file->Map().Overflowed);
}

TEST_F(ChunkMapping, shouldTraceOneLinePerChunkOnlyWhenAskedTo)
{
    const KeldFileBuilder builder =
        KeldFileBuilder().Fmt().Cue({Point(1, 0)}).Plst({{1, 0, 0}}).Adtl({Label(1, "BC$STOP")});
    // The trace is switched off again right after the capture, so that later tests print nothing.
    SetDebugTrace(true);
    ::testing::internal::CaptureStderr();
    Build(builder);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    SetDebugTrace(false);
    // Positions are those of chunk data. The fmt chunk's data starts at 20, after the 12-byte RIFF
    // header and the 8-byte chunk header. The cue chunk's data starts at 44, which is 20 + 16 + 8.
    EXPECT_EQ(traced,
              "trace: 00000014[          20] : fmt  ,size:00000010 -> next:00000010\n"
              "trace: 0000002C[          44] : cue  ,size:0000001C -> next:0000001C\n"
              "trace: 00000050[          80] : plst ,size:00000010 -> next:00000010\n"
              "trace: 00000068[         104] : LIST ,size:00000018 -> next:00000018\n"
              "trace: cue 1 ->\n"
              "trace: 00000030[          48] : .... ,size:0000001C -> next:00000018 \n"
              "trace: plst 1 ->\n"
              "trace: 00000054[          84] : .... ,size:00000010 -> next:0000000C\n"
              "trace: adtl->\n"
              "trace: 00000074[         116] : labl(....) ,size:0000000C -> next:00000008\n");

    ::testing::internal::CaptureStderr();
    // The same file is built again with the trace off, so an empty capture shows that only the
    // flag controls the output.
    Build(builder);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace keld
