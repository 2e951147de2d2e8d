// The texts of a listed file and the CSV file of the list.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "scan/FolderScan.h"
#include "scan/ListExport.h"

namespace keld::test {
namespace {

using scan::ListRow;
using scan::RowOf;

// Dereferences the converted text, so it suits only text that CP932 can hold.
std::string Cp(std::string_view utf8)
{
    return *cp932::FromUtf8(utf8);
}

/// Loads `path` as the viewer's scan does.
std::unique_ptr<KeldFile> Load(const std::string& path, UserPrompt& prompt)
{
    // Opens per operation and reads the summary once, the same way the viewer's scan prepares
    // listed files.
    auto file = std::make_unique<KeldFile>(path, prompt, KeldFile::kOpenPerOperation);
    file->ReadSummary();
    return file;
}

class ListExport : public ::testing::Test {
protected:
    /// Two files: a stereo one with every column filled, a mono one with a title only.
    void WriteTwoFiles()
    {
        // Standby at 24000 frames is 0.5 s, and 720000 frames to the end is 15 s, matching
        // CMLength "15". The title's quotes and comma test CSV quoting. The document sub-chunk
        // supplies the attachment.
        KeldFileBuilder()
            .Fmt(2, 48000)
            .Data(4)
            .CmcdChunk({{"CMTitle", Cp("春の\"特売\", 15秒")},
                        {"CMLength", "15"},
                        {"ItemNumber", "IT-01"},
                        {"CommonCode", "CC 123"},
                        {"ProductionCode", "P9"},
                        {"BroadCastCode", Cp("局01")},
                        {"Limitation", "2025/12/31"},
                        {"BroadCastComment", Cp("注意")}})
            .Marks(0, 24000, 24000 + 720000, 24000 + 720000, {Document(NoteId(1), "a.pdf", "%PDF")})
            .WriteTo(dir_.File("a.wav"));
        // A mono file with a title only: no marks, codes, length or comment.
        KeldFileBuilder().Fmt(1, 48000).Data(4, 1).CmcdChunk({{"CMTitle", "Title two"}}).WriteTo(dir_.File("b.wav"));
        files_.push_back(Load(dir_.File("a.wav"), prompt_));
        files_.push_back(Load(dir_.File("b.wav"), prompt_));
    }

    TempDir dir_;
    RecordingPrompt prompt_;
    std::vector<std::unique_ptr<KeldFile>> files_;
};

TEST_F(ListExport, shouldTakeTheRowTextsFromTheRecordAndTheMarksFromDocumentsAndComments)
{
    WriteTwoFiles();

    // The number is the index plus one, padded to two digits: 0 gives "01" and 99 gives "100".
    const ListRow full = RowOf(*files_[0], 0);
    EXPECT_EQ(full.number, "01");
    EXPECT_EQ(full.fileNameUtf8, "a.wav");
    EXPECT_EQ(cp932::ToUtf8(full.titleCp932), "春の\"特売\", 15秒");
    EXPECT_EQ(full.ChannelsMark(), "S");
    EXPECT_EQ(full.CodeCp932(0), "IT-01");
    EXPECT_EQ(full.CodeCp932(1), "CC 123");
    EXPECT_EQ(full.CodeCp932(2), "P9");
    EXPECT_EQ(full.CodeCp932(3), Cp("局01"));
    // A negative index selects no code and gives no value rather than an empty text.
    EXPECT_EQ(full.CodeCp932(-1), std::nullopt) << "no item selected";
    EXPECT_TRUE(full.attachment);
    EXPECT_TRUE(full.comment);
    EXPECT_FALSE(full.lengthFlagged) << "15 s between the marks";

    const ListRow bare = RowOf(*files_[1], 99);
    EXPECT_EQ(bare.number, "100");
    EXPECT_EQ(bare.ChannelsMark(), "M");
    EXPECT_EQ(bare.ChannelsWord(), "MOMO");
    EXPECT_FALSE(bare.attachment);
    EXPECT_FALSE(bare.comment);
}

// The length between standby and end, in frames at 48 kHz, is compared with the CMLength text. For
// example, 720240 frames is 15.005 s, 5 ms off "15", which is flagged.
TEST_F(ListExport, shouldFlagTheLengthWhenMarksAndNominalTextDifferBy5msOrMore)
{
    struct Case {
        const char* nominal;
        std::uint32_t frames;  // standby to end at 48 kHz
        bool flagged;
    };
    const std::vector<Case> cases = {
        {"15", 720096, false},    // 15.002 s
        {"15", 720240, true},     // 15.005 s
        {"15", 720480, true},     // 15.010 s
        {"15.5", 744000, false},  // 15.500 s
        {"abc", 144, false},      // not a number counts as 0; 3 ms
        {"abc", 240, true},       // 5 ms
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Standby is at 100 and end at 100 + frames, so the measured length is exactly `frames`.
        KeldFileBuilder()
            .Fmt(2, 48000)
            .Data(4)
            .CmcdChunk({{"CMLength", c.nominal}})
            .Marks(0, 100, 100 + c.frames, 100 + c.frames)
            .WriteTo(dir.File("x.wav"));
        const auto file = Load(dir.File("x.wav"), prompt_);
        EXPECT_EQ(RowOf(*file, 0).lengthFlagged, c.flagged) << c.nominal << " against " << c.frames << " frames";
    }
}

TEST_F(ListExport, shouldWriteCp932CommaTextLinesEndedByCrLfWithQuotedItems)
{
    WriteTwoFiles();

    const std::string text = scan::ExportText("VOL 1", "広告主A", scan::RowsOf(files_));

    // Items holding a space, comma or quote are quoted, with inner quotes doubled, while plain
    // items are not. Missing values leave empty items, and attachment and comment show a mark when
    // present.
    const std::string expected =
        Cp("MO:,\"VOL 1\",広告主:,広告主A\r\n"
           "No.:,ファイル名:,タイトル:,秒数:,S/M:,素材略号:,共通コード:,企画･制作社内素材番号:,放送局コード:,"
           "CM有効期間:,添付:,コメント:\r\n"
           "01,a.wav,\"春の\"\"特売\"\", 15秒\",15,STEREO,IT-01,\"CC 123\",P9,局01,2025/12/31,●,●\r\n"
           "02,b.wav,\"Title two\",,MOMO,,,,,,,\r\n");
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find("\x81\x9C,\x81\x9C\r\n"), std::string::npos) << "the mark in CP932";
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
}

TEST_F(ListExport, shouldWriteHeaderLinesOnlyForAnEmptyListAndMarkUnencodableCharacters)
{
    // The emoji has no CP932 form and becomes '?'. The space in the result then makes the item
    // quoted. With no rows, only the two header lines are written.
    const std::string text = scan::ExportText("", "Ω≠😀 x", {});
    EXPECT_EQ(text.substr(0, text.find("\r\n")), Cp("MO:,,広告主:,\"Ω≠? x\""));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(ListExport, shouldWriteTheFileUnderTheCsvNameReplacingAnEarlierOne)
{
    WriteTwoFiles();
    // ".csv" is added to "report.txt", while "report.csv.bak" and "list.CSV" are kept as chosen.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"report.txt", "report.txt.csv"}, {"report.csv.bak", "report.csv.bak"}, {"list.CSV", "list.CSV"}};
    for (const auto& [chosen, written] : names) {
        EXPECT_EQ(scan::ExportTarget(dir_.File(chosen)), dir_.File(written));
    }

    const std::string target = dir_.File("list.csv");
    // The earlier 5000-byte file is longer than the export, so a match afterwards shows it was
    // replaced rather than overwritten in place.
    WriteFileBytes(target, ToBytes(std::string(5000, 'x')));

    EXPECT_EQ(scan::WriteListFile(dir_.File("list"), "VOL", "ADV", files_), ReplaceResult::Replaced);

    const Bytes bytes = ReadFileBytes(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), scan::ExportText("VOL", "ADV", scan::RowsOf(files_)));
}

// A target in a folder that does not exist reports CannotCreate, and the folder is not created
// along the way.
TEST_F(ListExport, shouldReportAFileThatCannotBeCreatedAndWriteNothing)
{
    WriteTwoFiles();
    EXPECT_EQ(scan::WriteListFile(dir_.File("missing/list.csv"), "", "", files_), ReplaceResult::CannotCreate);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
}

}  // namespace
}  // namespace keld::test
