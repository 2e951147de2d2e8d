/*
 * Checks what a loaded file's cue table yields: marks found by label, times worked out from sample
 * offsets, documents and their bytes, play entries, the limits on counts, and the alarm that
 * compares measured and nominal length. Each case writes a file from a builder into a temporary
 * directory and loads it. The marks are chosen by their BC$ labels. The measured length runs from
 * the STANDBY mark to the END mark. The last test covers the parser through which the nominal
 * length is read.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/CmRecordLayout.h"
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

class CueList : public ::testing::Test {
protected:
    std::unique_ptr<KeldFile> Load(const KeldFileBuilder& builder)
    {
        // A load that fails is recorded as a test failure, but its null result is still handed
        // back.
        auto file = LoadKeldFile(builder.WriteTo(dir.File("c.wav")), prompt);
        EXPECT_NE(file, nullptr);
        return file;
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
};

TEST_F(CueList, shouldChooseTheEarliestOfDuplicateLabelsOnlyWhenItsLabelIsItsOwn)
{
    // Both labels read BC$START. Cue 1 lies at 96000 and cue 2 at 48000, so the mark is the entry
    // with the smaller offset, not the first one in the table.
    auto file = Load(KeldFileBuilder()
                         .Fmt()
                         .Cue({Point(1, 96000), Point(2, 48000)})
                         .Adtl({Label(1, "BC$START"), Label(2, "BC$START")}));
    EXPECT_EQ(file->StartOffset(), 48000U);
    // FindLabel gives the chosen entry's index, here the second entry, which holds cue 2.
    EXPECT_EQ(file->FindLabel("BC$START"), 1);

    // The chosen entry's label identifier no longer matches its cue identifier.
    file->Summary.CueTable[1].Label.LabelId = 99;
    // Once the chosen entry's label id differs from its cue id, the mark counts as missing: the
    // offset is kNoOffset and the time is shown as dashes.
    EXPECT_EQ(file->StartOffset(), kNoOffset);
    EXPECT_EQ(file->StartTime(), "--:--:--:--");
}

TEST_F(CueList, shouldFindLabelsWithoutRegardToCase)
{
    // The label is written in lower case, and an upper-case query still finds it. A query that
    // only begins with the label finds nothing.
    auto file = Load(KeldFileBuilder().Fmt().Cue({Point(7, 4800)}).Adtl({Label(7, "bc$end")}));
    EXPECT_EQ(file->EndOffset(), 4800U);
    EXPECT_EQ(file->FindLabel("BC$END"), 0);
    EXPECT_EQ(file->FindLabel("BC$ENDX"), -1);
}

TEST_F(CueList, shouldShowMissingMarksAndAZeroLengthWithoutAnyLabel)
{
    // INTRO is not a mark label, so all four marks are missing, and no length is measured from
    // them.
    auto file = Load(KeldFileBuilder().Fmt().Cue({Point(1, 100)}).Adtl({Label(1, "INTRO")}));
    for (const std::string& time : {file->StartTime(), file->StandbyTime(), file->EndTime(), file->StopTime()}) {
        EXPECT_EQ(time, "--:--:--:--");
    }
    EXPECT_EQ(file->Summary.CMActualLength, 0.0);
}

TEST_F(CueList, shouldMeasureTheLengthModuloTwoToTheThirtyTwoWhenOneMarkIsMissing)
{
    auto file = Load(KeldFileBuilder().Fmt().Cue({Point(1, 48000)}).Adtl({Label(1, "BC$STANDBY")}));
    // END missing counts as all bits set: (0xFFFFFFFF - 48000) / 48000 s.
    EXPECT_DOUBLE_EQ(file->Summary.CMActualLength, (4294967295.0 - 48000) / 48000);
}

struct TimeCase {
    std::uint32_t offset;
    const char* text;
    std::int32_t milliseconds;
};

class CueTimes : public CueList, public ::testing::WithParamInterface<TimeCase> {};

// TimeText cuts the time down to hundredths, while OffsetMilliseconds rounds up. At 48000 Hz, 479
// frames are 9.979 ms, shown as .00 but counted as 10 ms. One frame gives 1 ms.
TEST_P(CueTimes, shouldTruncateHundredthsAndRoundMillisecondsUp)
{
    auto file = Load(KeldFileBuilder().Fmt(2, 48000));
    EXPECT_EQ(file->TimeText(GetParam().offset), GetParam().text);
    EXPECT_EQ(file->OffsetMilliseconds(GetParam().offset), GetParam().milliseconds);
}

// 4294967295 / 48000 is 89478.485 s: 24 h, 51 min and 18.48 s. The hours go past 24 without
// wrapping, and 89478485.3 ms rounds up to 89478486.
INSTANTIATE_TEST_SUITE_P(Cases, CueTimes,
                         ::testing::Values(TimeCase{0, "00:00:00.00", 0}, TimeCase{1, "00:00:00.00", 1},
                                           TimeCase{48, "00:00:00.00", 1}, TimeCase{49, "00:00:00.00", 2},
                                           TimeCase{479, "00:00:00.00", 10}, TimeCase{480, "00:00:00.01", 10},
                                           TimeCase{48000, "00:00:01.00", 1000},
                                           TimeCase{172800000, "01:00:00.00", 3600000},
                                           TimeCase{4294967295U, "24:51:18.48", 89478486}));

TEST_F(CueList, shouldGiveZeroTimesAtARateOfZero)
{
    // A rate of 0 gives zero times and a zero length, with no division by the rate.
    auto file = Load(KeldFileBuilder()
                         .Fmt(2, 0)
                         .Cue({Point(2, 100), Point(3, 200)})
                         .Adtl({Label(2, "BC$STANDBY"), Label(3, "BC$END")}));
    EXPECT_EQ(file->TimeText(123456), "00:00:00.00");
    EXPECT_EQ(file->OffsetMilliseconds(123456), 0);
    EXPECT_EQ(file->Summary.CMActualLength, 0.0);
}

TEST_F(CueList, shouldGiveADocumentWithoutCuePointAnAnchor)
{
    // Note 2 has no cue point, so the table gains an entry for it after the entries read from the
    // cue chunk.
    auto file = Load(KeldFileBuilder()
                         .Fmt()
                         .Cue({Point(1, 10)})
                         .Adtl({Label(1, "BC$START"), Document(NoteId(2), "script.pdf", "%PDF-1.4")}));
    ASSERT_EQ(file->CueCount(), 2);
    const CueEntry& anchor = file->Summary.CueTable[1];
    EXPECT_EQ(anchor.CuePoint.CueId, NoteId(2));
    EXPECT_EQ(anchor.CuePoint.SampleOffset, 0U);
    EXPECT_EQ(anchor.CuePoint.PlayOrder, 1U);
    EXPECT_EQ(anchor.CuePoint.ChunkId, MakeFourCC("data"));
    // The label made for the anchor is built from the note number, here BC$NOTE2, and it counts as
    // the entry's own.
    EXPECT_EQ(anchor.Label.Text(), "BC$NOTE2");
    EXPECT_TRUE(anchor.HasLabel());
    EXPECT_TRUE(anchor.HasDocument());
    std::vector<std::string> pdfs;
    EXPECT_EQ(file->ListDocuments(kPdfDocument, pdfs), 1);
    EXPECT_EQ(pdfs, std::vector<std::string>{"script.pdf"});
}

TEST_F(CueList, shouldListDocumentsByKindInTableOrder)
{
    auto file = Load(KeldFileBuilder()
                         .Fmt()
                         .Cue({Point(NoteId(1), 0), Point(NoteId(2), 0), Point(NoteId(3), 0), Point(NoteId(4), 0)})
                         .Adtl({Document(NoteId(1), "b.PDF", "1"), Document(NoteId(2), "sheet.csv", "22"),
                                Document(NoteId(3), "a.pdf.csv", "333"), Document(NoteId(4), "memo.txt", "4444")}));
    std::vector<std::string> list{"stale"};
    // The list is cleared before it is filled. A name that contains ".pdf" in any case counts as a
    // PDF, even "a.pdf.csv", which is therefore not counted among the CSV files.
    EXPECT_EQ(file->ListDocuments(kPdfDocument, list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"b.PDF", "a.pdf.csv"}));
    EXPECT_EQ(file->ListDocuments(kCsvDocument, list), 1);
    EXPECT_EQ(list, std::vector<std::string>{"sheet.csv"});
    // memo.txt matches neither kind, yet DocumentCount still counts it.
    EXPECT_EQ(file->Summary.CueTable[3].Document.DocumentKind, kOtherDocument);
    EXPECT_EQ(file->DocumentCount(), 4);
}

struct DocumentBytesCase {
    const char* name;
    ChunkSpec chunk;
    std::string listedName;
    bool found;
    std::string bytes;
};

class DocumentBytes : public CueList, public ::testing::WithParamInterface<DocumentBytesCase> {};

// The test compares the exact byte range that the lookup reports with the bytes that were written,
// and checks that the range never runs past the end of the file.
TEST_P(DocumentBytes, shouldFindTheBytesAfterTheNameLine)
{
    const Bytes file = KeldFileBuilder().Fmt().Cue({Point(NoteId(1), 0)}).Adtl({GetParam().chunk}).Build();
    test::WriteFileBytes(dir.File("d.wav"), file);
    auto loaded = LoadKeldFile(dir.File("d.wav"), prompt);
    ASSERT_NE(loaded, nullptr);
    const DocumentRecord& document = loaded->Summary.CueTable[0].Document;
    EXPECT_EQ(document.Name(), GetParam().listedName);
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    EXPECT_EQ(loaded->FindDocumentBytes(document.DocumentPosition, document.DocumentChunkSize, start, count),
              GetParam().found);
    ASSERT_LE(start + count, file.size());
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(start),
                          file.begin() + static_cast<std::ptrdiff_t>(start + count)),
              GetParam().bytes);
}

// When no CR ends the name line, the lookup fails. A chunk size that claims 5000 bytes still
// yields only the three bytes in the file. A name of 259 bytes is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentBytes,
    ::testing::Values(DocumentBytesCase{"crLf", Document(NoteId(1), "a.csv", "x,y\r\n"), "a.csv", true, "x,y\r\n"},
                      // Without LF the byte after CR belongs to the document.
                      DocumentBytesCase{"crOnly", Document(NoteId(1), "a.csv", "x,y", "\r"), "a.csv", true, "x,y"},
                      DocumentBytesCase{"noCr", Document(NoteId(1), "a.csv", "", ""), "a.csv", false, ""},
                      DocumentBytesCase{"empty", Document(NoteId(1), "a.pdf", ""), "a.pdf", true, ""},
                      DocumentBytesCase{"nameOfMaximumLength", Document(NoteId(1), std::string(255, 'n') + ".pdf", "%"),
                                        std::string(255, 'n') + ".pdf", true, "%"},
                      DocumentBytesCase{"sizeClaimsMoreThanTheFile",
                                        ChunkSpec{"file", Document(NoteId(1), "a.pdf", "abc").data, 5000, false},
                                        "a.pdf", true, "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CueList, shouldCutLongDocumentNamesAndLabelsToTheirFields)
{
    const std::string longName = std::string(300, 'n') + ".pdf";
    auto file = Load(KeldFileBuilder()
                         .Fmt()
                         .Cue({Point(NoteId(1), 0), Point(5, 0)})
                         .Adtl({Label(5, "BC$STANDBY_AND_MORE"), Label(NoteId(1), "unterminated", false),
                                Document(NoteId(1), longName, "%PDF")}));
    // The name is cut to 259 bytes, which drops the ".pdf" ending of the 304-byte name.
    EXPECT_EQ(file->Summary.CueTable[0].Document.Name(), std::string(259, 'n'));
    // A label without a terminator is still read in full.
    EXPECT_EQ(file->Summary.CueTable[0].Label.Text(), "unterminated");
    EXPECT_EQ(file->Summary.CueTable[1].Label.Text(), "BC$STANDBY_AND_");  // 15 bytes kept
}

// A play list placed before the cue chunk is ignored both in the loaded table and in the rebuilt
// chunk map, so cue 1 has no play entry in either.
TEST_F(CueList, shouldOnlySeeAPlayListAfterTheCueChunkInTheCueTableAndTheChunkMapAlike)
{
    auto before = Load(KeldFileBuilder().Fmt().Plst({{1, 500, 1}}).Cue({Point(1, 0)}));
    EXPECT_EQ(before->PlayCount(), 0);
    EXPECT_EQ(before->Summary.CueTable[0].PlayEntry.CueId, 0U);
    before->BuildChunkMap(dir.File("c.wav"));
    ASSERT_EQ(before->Map().MapCueCount, 1);
    EXPECT_EQ(before->Map().MapCues[0].PlayEntry.CueId, 0U);

    auto after = Load(KeldFileBuilder().Fmt().Cue({Point(1, 0), Point(2, 9)}).Plst({{2, 500, 3}, {8, 1, 1}}));
    // PlayCount counts both entries read, including the one for cue 8, which has no cue point.
    // Entries are joined to cue points by cue id.
    EXPECT_EQ(after->PlayCount(), 2);
    EXPECT_EQ(after->Summary.CueTable[1].PlayEntry.Length, 500U);
    EXPECT_EQ(after->Summary.CueTable[1].PlayEntry.Loops, 3U);
    EXPECT_EQ(after->Summary.CueTable[0].PlayEntry.CueId, 0U);
    after->BuildChunkMap(dir.File("c.wav"));
    ASSERT_EQ(after->Map().MapCueCount, 2);
    EXPECT_EQ(after->Map().MapCues[1].PlayEntry.Length, 500U);
    EXPECT_EQ(after->Map().MapCues[0].PlayEntry.CueId, 0U);
}

TEST_F(CueList, shouldReadNoMoreCuePointsThanTheChunkAndTheTableHold)
{
    // A count of four billion over two points: only the two are read.
    auto lying = Load(KeldFileBuilder().Fmt().Cue({Point(1, 5), Point(2, 6)}, 0xFFFFFFF0U).Plst({}, 0xFFFFFFF0U));
    EXPECT_EQ(lying->CueCount(), 2);
    EXPECT_EQ(lying->PlayCount(), 0);

    std::vector<CuePointRecord> points;
    std::vector<ChunkSpec> documents;
    for (std::uint32_t i = 0; i < 120; ++i) {
        points.push_back(Point(1000 + i, i));
    }
    for (int n = 1; n <= 3; ++n) {
        documents.push_back(Document(NoteId(n), "d.pdf", "x"));
    }
    auto many = Load(KeldFileBuilder().Fmt().Cue(points).Adtl(documents));
    // The table keeps the first 100 points in chunk order, so its last entry holds cue 1099. The
    // three documents are still counted without any entry.
    EXPECT_EQ(many->CueCount(), 100);  // no room for anchors either
    EXPECT_EQ(many->Summary.SummaryCueCount, 100);
    EXPECT_EQ(many->DocumentCount(), 3);
    EXPECT_EQ(many->Summary.CueTable[99].CuePoint.CueId, 1099U);
}

struct AlarmCase {
    const char* name;
    KeldFileBuilder file;
    bool alarm;
};

class LengthAlarm : public CueList, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(LengthAlarm, shouldCompareMeasuredAndNominalLengthInMilliseconds)
{
    // The measured length, STANDBY to END divided by the rate, is compared in milliseconds with
    // the number that the cmcd chunk gives for CMLength.
    EXPECT_EQ(HasLengthAlarm(*Load(GetParam().file)), GetParam().alarm);
}

// The marks come in the order START, STANDBY, END, STOP, with STOP 10 frames after END.
KeldFileBuilder CmWithLength(const char* nominal, std::uint32_t standby, std::uint32_t end)
{
    return KeldFileBuilder().BextChunk("").Fmt().CmcdChunk({{"CMLength", nominal}}).Marks(0, standby, end, end + 10);
}

// A 4 ms difference passes and a 5 ms one raises the alarm. So does a nominal length that does not
// parse, a zero length, a missing mark, and a file without a cmcd length.
INSTANTIATE_TEST_SUITE_P(
    Cases, LengthAlarm,
    ::testing::Values(AlarmCase{"within4ms", CmWithLength("20", 1000, 1000 + 960192), false},  // 20.004 s
                      AlarmCase{"off5ms", CmWithLength("20", 1000, 1000 + 960240), true},      // 20.005 s
                      AlarmCase{"exact", CmWithLength("15", 0, 720000), false},
                      AlarmCase{"fraction", CmWithLength(" 7.5 ", 0, 360000), false},
                      AlarmCase{"notANumber", CmWithLength("15s", 0, 720000), true},
                      AlarmCase{"zeroLength", CmWithLength("0", 500, 500), true},
                      // Only the end mark: the modular difference would be 24001 frames, "0.5" s.
                      AlarmCase{"noStandbyMark",
                                KeldFileBuilder()
                                    .BextChunk("")
                                    .Fmt()
                                    .CmcdChunk({{"CMLength", "0.5"}})
                                    .Cue({Point(1, 0), Point(3, 24000)})
                                    .Adtl({Label(1, "BC$START"), Label(3, "BC$END")}),
                                true},
                      AlarmCase{"keldWithoutCueChunk", KeldFileBuilder().BextChunk("").Fmt(), true},
                      AlarmCase{"keldWithCues", KeldFileBuilder().BextChunk("").Fmt().Marks(0, 0, 48000, 48000), true},
                      AlarmCase{"plainWave", KeldFileBuilder().Fmt().Marks(0, 0, 0, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The length alarm and the delivery check's length rule read the nominal
// length through this one parser.
TEST(NominalLength, shouldReadASignedDecimalNumberBetweenBlanksAndNothingElse)
{
    // The value is turned into milliseconds by truncation, so "0.0049" gives 4. A lone dot, an
    // inner blank, a second dot or sign, and full-width digits all fail.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
        {"15", 15000},         {" 15 ", 15000},         {"+15", 15000},        {"-2.5", -2500},
        {"7.5", 7500},         {"0.0049", 4},           {".5", 500},           {"15.", 15000},
        {"", std::nullopt},    {"  ", std::nullopt},    {".", std::nullopt},   {"15s", std::nullopt},
        {"1 5", std::nullopt}, {"1.5.0", std::nullopt}, {"+-1", std::nullopt}, {"１５", std::nullopt},
    };
    for (const auto& [text, milliseconds] : cases) {
        EXPECT_EQ(NominalMilliseconds(text), milliseconds) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace keld
