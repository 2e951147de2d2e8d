// keld list: the viewer's list of a folder on stdout and as a CP932 file.
#include <cstdio>
#include <filesystem>

#include "CliTestSupport.h"
#include "model/Cp932.h"

namespace keld::test {
namespace {

class ListCommand : public ::testing::Test {
protected:
    // The folder holds two 48 kHz samples, a 44.1 kHz one that the list leaves out, and a text
    // file. b.wav's title holds a comma and quotes so that CSV quoting is exercised.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        folder_ = dir_->File("disk");
        std::filesystem::create_directory(folder_);
        MakeSample(folder_ + "/b.wav", {"--seconds", "1", "--field", "ClientName=別の社", "--field",
                                        "CMTitle=Hello, \"world\"", "--field", "BroadCastCode=K-1"});
        MakeSample(folder_ + "/A.BWF",
                   {"--seconds", "1", "--channels", "1", "--field", "CMTitle=冬", "--field", "ClientName=広告社"});
        MakeSample(folder_ + "/c.wav", {"--seconds", "1", "--rate", "44100"});
        WriteText(folder_ + "/notes.txt", "x");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string folder_;
};

/// The lines of `text`, each ended by LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each LF ends one line.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text after the last LF is dropped, and this check fails the test when such text exists.
    EXPECT_EQ(start, text.size()) << "the last line is ended";
    return lines;
}

/// The samples' fields that the command does not set.
const std::string kSampleCodes = "MNT-OD15,MNTF2026OD0001,PC-2026-0412";

TEST_F(ListCommand, shouldPrintTheCsvOfThe48kFilesInNameOrder)
{
    const ProcessResult result = RunKeld({"list", folder_});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = Lines(result.out);
    // Two header lines come first, then one line per listed file.
    ASSERT_EQ(lines.size(), 4U) << result.out;
    // The first line names the advertiser of the first listed file, A.BWF's 広告社, not b.wav's.
    EXPECT_EQ(lines[0], "MO:,,広告主:,広告社") << "advertiser of the first listed file";
    EXPECT_EQ(lines[1].rfind("No.:,ファイル名:,タイトル:,秒数:,S/M:,", 0), 0U);
    // The mono file shows MOMO in the S/M column, where stereo shows STEREO.
    EXPECT_EQ(lines[2], "01,A.BWF,冬,1,MOMO," + kSampleCodes + ",,2027/03/31,,●");
    // The title holds a comma and quotes, so it is quoted and each inner quote is doubled.
    EXPECT_EQ(lines[3], "02,b.wav,\"Hello, \"\"world\"\"\",1,STEREO," + kSampleCodes + ",K-1,2027/03/31,,●");
}

TEST_F(ListCommand, shouldPrintTheWindowRowsWithTheChosenCode)
{
    // Code 3 prints only the rows, with no header, and shortens S/M to M or S.
    const ProcessResult result = RunKeld({"list", folder_, "--code", "3"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"01,A.BWF,冬,1,M,,2027/03/31,,●",
                                                           "02,b.wav,\"Hello, \"\"world\"\"\",1,S,K-1,2027/03/31,,●"}));
}

TEST_F(ListCommand, shouldWriteTheExportInCp932WithCrLfUnderTheCsvName)
{
    const std::string stdoutText = RunKeld({"list", folder_}).out;
    // The ".csv" suffix is appended to the given name "list.txt".
    const std::string target = dir_->File("list.txt.csv");

    const ProcessResult result = RunKeld({"list", folder_, "--csv", dir_->File("list.txt")});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The export reports on stderr and leaves stdout empty.
    EXPECT_EQ(result.ErrLines(), (std::vector<std::string>{InfoLine("リスト出力を実行しました。")}));
    const Bytes bytes = ReadFileBytes(target);
    const std::string written(bytes.begin(), bytes.end());
    std::string expectedUtf8;
    for (const char c : stdoutText) {
        expectedUtf8 += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The file must equal the stdout text with each LF made CRLF and then converted to CP932.
    EXPECT_EQ(written, *cp932::FromUtf8(expectedUtf8));
}

TEST_F(ListCommand, shouldFailWithAMessageAndWriteNothingForAMissingFolder)
{
    const std::string out = dir_->File("missing.csv");
    const ProcessResult result = RunKeld({"list", dir_->File("nowhere"), "--csv", out});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.ErrLines(),
              (std::vector<std::string>{ErrorLine("指定のフォルダーが見つかりません。 " + dir_->File("nowhere"))}));
    // The failure comes before the CSV file is created.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ListCommand, shouldFailWhenTheCsvFileCannotBeCreated)
{
    // The folder "no" does not exist, so the CSV file cannot be created.
    const ProcessResult result = RunKeld({"list", folder_, "--csv", dir_->File("no/list.csv")});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.ErrLines(), (std::vector<std::string>{ErrorLine("cannot write " + dir_->File("no/list.csv"))}));
}

TEST(ListCommandOfALargeFolder, shouldListEveryFileInEachForm)
{
    TempDir dir;
    const std::string folder = dir.File("large");
    std::filesystem::create_directory(folder);
    const std::string sample = MakeSample(dir.File("sample.wav"), {"--seconds", "1"});
    for (int n = 1; n <= 300; ++n) {
        char name[16];
        // "%03d" zero-pads to cm001 … cm300, so name order matches number order.
        std::snprintf(name, sizeof name, "/cm%03d.wav", n);
        std::filesystem::copy_file(sample, folder + name);
    }

    const ProcessResult csv = RunKeld({"list", folder});
    const ProcessResult rows = RunKeld({"list", folder, "--code", "0"});

    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> csvLines = Lines(csv.out);
    ASSERT_EQ(csvLines.size(), 2U + 300U);
    // Index 2 + 256 is the 257th file after the two header lines. It checks that numbering goes
    // past 256 in three digits.
    EXPECT_EQ(csvLines[2 + 256].rfind("257,cm257.wav,", 0), 0U) << csvLines[2 + 256];
    EXPECT_EQ(csvLines.back().rfind("300,cm300.wav,", 0), 0U) << csvLines.back();
    EXPECT_EQ(rows.exitCode, 0) << rows.err;
    const std::vector<std::string> rowLines = Lines(rows.out);
    ASSERT_EQ(rowLines.size(), 300U);
    EXPECT_EQ(rowLines.back().rfind("300,cm300.wav,", 0), 0U) << rowLines.back();
}

TEST(ListCommandOfALockedFolder, shouldFailWithTheReasonWhenTheFolderCannotBeListed)
{
    TempDir dir;
    // 0755 lets the unprivileged user reach the temporary folder.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    const std::string folder = dir.File("locked");
    std::filesystem::create_directory(folder);
    MakeSample(folder + "/a.wav", {"--seconds", "1"});
    // Searchable but not listable by the user keld runs as (the owner, or nobody).
    std::filesystem::permissions(folder, std::filesystem::perms(0311));
    ProcessOptions options;
    options.user = UnprivilegedUser();
    const std::string csv = dir.File("list.csv");

    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"list", folder}, {"list", folder, "--code", "0"}, {"list", folder, "--csv", csv}}) {
        const ProcessResult result = RunKeld(command, options);
        EXPECT_EQ(result.exitCode, 1) << command.back();
        EXPECT_EQ(result.out, "") << command.back();
        EXPECT_EQ(result.ErrLines(),
                  (std::vector<std::string>{ErrorLine("cannot read folder " + folder + ": Permission denied")}))
            << command.back();
    }
    // The failure comes before the CSV file is created.
    EXPECT_FALSE(std::filesystem::exists(csv));
}

}  // namespace
}  // namespace keld::test
