// Texts from files and from the command line in keld's readable output:
// control characters are shown escaped so that none reaches the terminal,
// while the JSON and the CSV export keep the texts as they are.
#include <filesystem>
#include <memory>

#include "CliTestSupport.h"
#include "model/CmRecordLayout.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// An OSC title sequence, a screen clear, a bell and a backslash, in CP932
// fields (ASCII: the same bytes in UTF-8).
constexpr std::string_view kTitle = "A\x1b]0;owned\x07|\x1b[2J\\z";
constexpr std::string_view kTitleShown = "A\\x1b]0;owned\\x07|\\x1b[2J\\\\z";
constexpr std::string_view kLabel = "CUE\x7f\x1b[31m";
constexpr std::string_view kLabelShown = "CUE\\x7f\\x1b[31m";
constexpr std::string_view kDocument = "doc\x1b[8m.pdf";
constexpr std::string_view kDocumentShown = "doc\\x1b[8m.pdf";
// A file name with a C1 control (CSI, U+009B) and a tab.
constexpr std::string_view kFileName =
    "spot\xc2\x9b"
    "2J\t.wav";
constexpr std::string_view kFileNameShown = "spot\\u009b2J\\x09.wav";

/// Whether `text` holds a byte that a terminal takes as a control: C0, DEL
/// or the UTF-8 form of a C1 control.
bool HasControl(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F
            || (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            return true;
        }
    }
    return false;
}

/// One file with control characters in a record field, a label, a document
/// name and its own name, alone in a folder; made once.
class CliTerminalText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        folder_ = dir_->File("disk");
        fs::create_directory(folder_);
        path_ = KeldFileBuilder()
                    .Fmt()
                    .Data(384)
                    .CmcdChunk({{"CMTitle", std::string(kTitle)}, {"CMLength", "0"}})
                    .Cue({Point(1, 0), Point(2, 0), Point(3, 384), Point(4, 384), Point(5, 100), Point(NoteId(1), 0)})
                    .Adtl({Label(1, "BC$START"), Label(2, "BC$STANDBY"), Label(3, "BC$END"), Label(4, "BC$STOP"),
                           Label(5, kLabel), Document(NoteId(1), kDocument, "%PDF")})
                    .WriteTo(folder_ + "/" + std::string(kFileName));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string folder_;
    static inline std::string path_;
};

TEST_F(CliTerminalText, shouldShowControlCharactersEscapedInTheSummary)
{
    const ProcessResult result = RunKeld({"info", path_});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(HasControl(result.out)) << result.out;
    const std::string& text = result.out;
    EXPECT_NE(text.find("File              " + folder_ + "/" + std::string(kFileNameShown) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  CMTitle           " + std::string(kTitleShown) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kLabelShown)), std::string::npos) << text;
    const std::string bracketed = std::string("[").append(kDocumentShown).append("]");
    EXPECT_NE(text.find(bracketed), std::string::npos) << "cue list: " << text;
    EXPECT_NE(text.find("  pdf  " + std::string(kDocumentShown) + "  (4 bytes)"), std::string::npos) << text;
}

TEST_F(CliTerminalText, shouldKeepTheTextsAsTheyAreInJson)
{
    const ProcessResult result = RunKeld({"info", path_, "--json"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "JSON escapes the C0 controls itself";
    const Json info = Json::parse(result.out);
    EXPECT_EQ(info["fileName"], kFileName);
    EXPECT_EQ(info["record"]["CMTitle"], kTitle);
    EXPECT_EQ(info["cues"][4]["label"], kLabel);
    EXPECT_EQ(info["documents"][0]["name"], kDocument);
}

TEST_F(CliTerminalText, shouldShowControlCharactersEscapedInTheListRowsButNotInTheCsv)
{
    const ProcessResult rows = RunKeld({"list", folder_, "--code", "0"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_FALSE(HasControl(rows.out)) << rows.out;
    EXPECT_EQ(rows.out.rfind("01," + std::string(kFileNameShown) + "," + std::string(kTitleShown) + ",0,", 0), 0U)
        << rows.out;

    // The CSV is data for other programs: quoted comma text with its bytes unchanged.
    const ProcessResult csv = RunKeld({"list", folder_});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.out.find(",\"" + std::string(kTitle) + "\","), std::string::npos) << csv.out;
}

TEST_F(CliTerminalText, shouldShowControlCharactersEscapedInMessages)
{
    const std::string missing = dir_->File("gone\x1b[2J.wav");
    const std::string missingShown = dir_->File("gone\\x1b[2J.wav");
    const ProcessResult unopened = RunKeld({"info", missing});
    EXPECT_EQ(unopened.exitCode, 1);
    EXPECT_EQ(unopened.ErrLines(), Strings{"error: cannot open " + missingShown + ": No such file or directory"});

    const ProcessResult notStored = RunKeld({"extract", path_, "x\x1b[2J.pdf", "-o", dir_->File("out.pdf")});
    EXPECT_EQ(notStored.exitCode, 1);
    EXPECT_EQ(notStored.ErrLines(), Strings{"error: " + folder_ + "/" + std::string(kFileNameShown)
                                            + " holds no document named x\\x1b[2J.pdf"});
}

}  // namespace
}  // namespace keld::test
