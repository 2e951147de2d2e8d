// The files that the commands write under names the user gives: a name that
// names a folder is refused before anything is read or written, and an
// output that cannot be written whole leaves the old file as it was.
#include <filesystem>
#include <memory>

#include "CliTestSupport.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// A 1-second CM file with a PDF document, its exchange text and a folder
/// with it, made once.
class CliOutputs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared_ = std::make_unique<TempDir>();
        fs::create_directory(shared_->File("disk"));
        sample_ = MakeSample(shared_->File("disk/spot.wav"),
                             {"--seconds", "1", "--pdf", WriteText(shared_->File("spot.pdf"), "%PDF-1.4\n%%EOF\n")});
        exchange_ = shared_->File("card.csv");
        ASSERT_EQ(RunKeld({"export-cm", sample_, exchange_}).exitCode, 0);
    }
    static void TearDownTestSuite() { shared_.reset(); }

    /// `command` with "FILE", "IN" and "FOLDER" replaced by the shared files
    /// and "OUT" by `target`.
    static Strings Command(const Strings& command, const std::string& target)
    {
        Strings filled;
        for (const std::string& word : command) {
            filled.push_back(word == "FILE"     ? sample_
                             : word == "IN"     ? exchange_
                             : word == "FOLDER" ? shared_->File("disk")
                             : word == "OUT"    ? target
                                                : word);
        }
        return filled;
    }

    static inline std::unique_ptr<TempDir> shared_;
    static inline std::string sample_;
    static inline std::string exchange_;

    TempDir dir;
};

/// A command that writes a file the user names, with "OUT" for that name.
struct WriterCase {
    const char* name;
    Strings command;
};

void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << c.name;
}

const WriterCase kWriters[] = {
    {"Set", {"set", "FILE", "-o", "OUT", "--code", "K"}},
    {"ImportCm", {"import-cm", "FILE", "IN", "--scope", "station", "-o", "OUT"}},
    {"ExportCm", {"export-cm", "FILE", "OUT"}},
    {"Extract", {"extract", "FILE", "spot.pdf", "-o", "OUT"}},
    {"Energy", {"energy", "FILE", "-o", "OUT"}},
    {"Waveform", {"waveform", "FILE", "-o", "OUT"}},
    {"ListCsv", {"list", "FOLDER", "--csv", "OUT"}},
    {"MakeSample", {"make-sample", "OUT"}},
};

class CliFolderTarget : public CliOutputs, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(CliFolderTarget, shouldRefuseANameThatNamesAFolderAndWriteNothing)
{
    fs::create_directory(dir.File("out"));
    // An existing folder with and without the trailing "/", and a name that
    // can only be a folder's.
    for (const std::string& target : {dir.File("out/"), dir.File("out"), dir.File("new/")}) {
        const ProcessResult result = RunKeld(Command(GetParam().command, target));
        EXPECT_EQ(result.exitCode, 1) << target;
        EXPECT_EQ(result.out, "") << target;
        EXPECT_EQ(result.ErrLines(), Strings{"error: " + target + " names a folder, not a file to write"}) << target;
        EXPECT_EQ(FolderEntries(dir.Path()), Strings{"out"}) << target;
        EXPECT_EQ(FolderEntries(dir.File("out")), Strings{}) << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliFolderTarget, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

class CliOutputOnAFullDisk : public CliOutputs, public ::testing::WithParamInterface<WriterCase> {};

// RLIMIT_FSIZE makes each write past the limit fail as on a full disk; the
// outputs are far larger than the limit.
TEST_P(CliOutputOnAFullDisk, shouldKeepTheOldOutputWhole)
{
    fs::create_directory(dir.File("out"));
    const std::string target = dir.File("out/result");
    const Bytes old = ToBytes("the old output, which must survive");
    WriteFileBytes(target, old);
    ProcessOptions options;
    options.fileSizeLimit = 64;

    const ProcessResult result = RunKeld(Command(GetParam().command, target), options);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.ErrLines(), Strings{"error: cannot write " + target});
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(FolderEntries(dir.File("out")), Strings{"result"}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Commands, CliOutputOnAFullDisk,
                         ::testing::Values(WriterCase{"Energy", {"energy", "FILE", "-o", "OUT"}},
                                           WriterCase{"Waveform", {"waveform", "FILE", "-o", "OUT"}},
                                           WriterCase{"MakeSample", {"make-sample", "OUT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keld::test
