// Usage errors (exit code 2 with a usage line) and the help of each command.
#include <filesystem>

#include "CliTestSupport.h"
#include "model/ProgramVersion.h"

namespace keld::test {
namespace {

/// Arguments after "keld"; SAMPLE and OUT stand for an existing sample and a
/// file that must not be written.
struct UsageCase {
    // Becomes the instance name through the lambda at the instantiation.
    const char* name;
    // SAMPLE, OUT and TXT are whole arguments replaced in the test; TXT becomes the suite's
    // notes.txt.
    std::vector<std::string> arguments;
    // Matched as a substring of the first stderr line, so a short word such as "FILE" is enough.
    std::string mentioned;  ///< what the error line names
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The directory, the sample and notes.txt are made once for all cases; no case may change them,
// because every case shares them.
class CliUsage : public ::testing::TestWithParam<UsageCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        // One second is enough; the sample only has to exist as a valid input for commands that
        // take a file.
        sample_ = MakeSample(dir_->File("sample.wav"), {"--seconds", "1"});
        // Plain text where a PDF, a rules file or a folder is expected.
        WriteText(dir_->File("notes.txt"), "not a PDF");
    }
    // Drops the shared TempDir after the last case of the suite.
    static void TearDownTestSuite() { dir_.reset(); }

    // static inline gives all instances of the fixture one copy, defined in the class itself.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string sample_;
};

TEST_P(CliUsage, shouldExitWith2AndPrintTheErrorAndAUsageLine)
{
    // Never created beforehand, so its existence at the end shows a write that a usage error
    // should have prevented.
    const std::string out = dir_->File("out.wav");
    std::vector<std::string> arguments = GetParam().arguments;
    // Placeholders are replaced on a copy, leaving the shared parameter intact.
    for (std::string& argument : arguments) {
        if (argument == "SAMPLE") {
            argument = sample_;
        } else if (argument == "OUT") {
            argument = out;
        } else if (argument == "TXT") {
            argument = dir_->File("notes.txt");
        }
    }
    const ProcessResult result = RunKeld(arguments);
    EXPECT_EQ(result.exitCode, 2);
    // A usage error prints nothing on stdout.
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = result.ErrLines();
    // Exactly two lines: the error, then the usage line; without this assert, the indexing below
    // could go out of range.
    ASSERT_EQ(lines.size(), 2U) << result.err;
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(lines[0].rfind("error: ", 0), 0U) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().mentioned), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("usage: keld ", 0), 0U) << lines[1];
    // Checks that argument errors are raised before any output file is opened.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// ListCodeOutOfRange passes TXT, which is a file and not a folder, yet the line must name --code;
// ListCsvAndCode expects --code to be named when it is combined with --csv.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsage,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "required"},
        UsageCase{"UnknownCommand", {"convert", "SAMPLE"}, "unknown command convert"},
        UsageCase{"UnknownOptionAlone", {"--verbose"}, "unknown option --verbose"},
        UsageCase{"UnknownOptionBeforeTheCommand", {"--verbose", "info", "SAMPLE"}, "--verbose"},
        UsageCase{"UnknownOptionOfInfo", {"info", "SAMPLE", "--xml"}, "--xml"},
        UsageCase{"InfoWithoutFile", {"info"}, "FILE"},
        UsageCase{"EnergyWithoutOutput", {"energy", "SAMPLE"}, "--output"},
        UsageCase{"EnergyOutputWithoutValue", {"energy", "SAMPLE", "-o"}, "--output"},
        UsageCase{"MakeSampleWithoutOut", {"make-sample"}, "OUT"},
        UsageCase{"ThreeChannels", {"make-sample", "OUT", "--channels", "3"}, "--channels"},
        UsageCase{"KindFour", {"make-sample", "OUT", "--kind", "4"}, "--kind"},
        UsageCase{"NoSeconds", {"make-sample", "OUT", "--seconds", "0"}, "--seconds"},
        UsageCase{"RateTooLow", {"make-sample", "OUT", "--rate", "4000"}, "--rate"},
        UsageCase{"UnknownField", {"make-sample", "OUT", "--field", "Sponsor=x"}, "Sponsor"},
        UsageCase{"FieldWithoutName", {"make-sample", "OUT", "--field", "=x"}, "NAME=TEXT"},
        UsageCase{"TextWithoutCp932Form", {"make-sample", "OUT", "--field", "CMTitle=Ω≠😀"}, "CP932"},
        // Cut at 16 bytes, the last character would lose its second byte.
        UsageCase{
            "TextLongerThanItsField", {"make-sample", "OUT", "--field", "ItemNumber=Aあいうえおかきく"}, "ItemNumber"},
        UsageCase{"RecordFieldInPlainWave", {"make-sample", "OUT", "--kind", "3", "--field", "CMTitle=x"}, "kind 3"},
        UsageCase{"NegativeCueOffset", {"make-sample", "OUT", "--cue", "BC$END=-4294967295"}, "--cue"},
        UsageCase{"PdfThatReadersWouldNotTakeForOne", {"make-sample", "OUT", "--pdf", "TXT"}, "notes.txt"},
        UsageCase{"SetWithoutTarget", {"set", "SAMPLE", "--code", "X"}, "--output"},
        UsageCase{
            "ImportForAnUnknownScope", {"import-cm", "SAMPLE", "TXT", "--scope", "viewer", "-o", "OUT"}, "viewer"},
        UsageCase{"ExportWithoutOut", {"export-cm", "SAMPLE"}, "OUT"},
        UsageCase{"ListWithoutFolder", {"list"}, "FOLDER"},
        UsageCase{"ListCodeOutOfRange", {"list", "TXT", "--code", "4"}, "--code"},
        UsageCase{"ListCsvAndCode", {"list", "TXT", "--csv", "OUT", "--code", "1"}, "--code"},
        UsageCase{"DocumentNameWithoutCp932Form", {"extract", "SAMPLE", "🎵.pdf", "-o", "OUT"}, "CP932"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
    // Each word must appear somewhere in the help on stdout; order and layout are not checked.
    std::vector<std::string> listed;
};

void PrintTo(const HelpCase& c, std::ostream* os)
{
    *os << c.name;
}

// No shared state: each case runs keld with its arguments only.
class CliHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CliHelp, shouldListTheCommandsOrOptionsAndExitWith0)
{
    const ProcessResult result = RunKeld(GetParam().arguments);
    EXPECT_EQ(result.exitCode, 0);
    // Help goes to stdout alone.
    EXPECT_EQ(result.err, "");
    for (const std::string& word : GetParam().listed) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word << " missing from\n" << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliHelp,
    ::testing::Values(
        HelpCase{"Keld",
                 {"--help"},
                 {"info", "energy", "waveform", "make-sample", "set", "export-cm", "import-cm", "extract", "list"}},
        HelpCase{"Info", {"info", "--help"}, {"FILE", "--json"}},
        HelpCase{"Energy", {"energy", "--help"}, {"FILE", "--output"}},
        HelpCase{"Waveform", {"waveform", "--help"}, {"FILE", "--output", "--width", "--height"}},
        HelpCase{"List", {"list", "--help"}, {"FOLDER", "--csv", "--code"}},
        HelpCase{"Extract", {"extract", "--help"}, {"FILE", "NAME", "--output", "[PATH]", "--literal"}},
        HelpCase{"MakeSample",
                 {"make-sample", "--help"},
                 {"OUT", "--seconds", "--channels", "--rate", "--kind", "--field", "--cue", "--pdf", "--csv"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliVersion, shouldPrintTheProgramAndTheProjectVersionAndExitWith0)
{
    const ProcessResult result = RunKeld({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    // The whole output must be exactly one line, so kProgramVersion is compared with nothing else
    // around it.
    EXPECT_EQ(result.out, std::string("keld ") + kProgramVersion + "\n");
    // The top-level help must also offer --version.
    EXPECT_NE(RunKeld({"--help"}).out.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace keld::test
