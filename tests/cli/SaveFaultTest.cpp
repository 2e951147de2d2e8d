// keld set when the save cannot be completed: folders and files that cannot
// be written, a disk that fills up (kills and signals: SaveInterruptTest). The old target
// must survive whole, and nothing may be left behind that a finished save
// would not leave.
//
// keld runs as a child process so that the real program does the I/O. When
// the tests run as root, permission bits stop nothing, so the child drops to
// the unprivileged user nobody (65534) with no supplementary groups before it
// starts keld (ProcessOptions::user: setgroups, setgid, setuid between fork
// and exec). That needs no other program, keeps keld the direct child whose
// exit status and stderr are read, and works the same on every machine.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CliTestSupport.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// Gives `path` to `user` (when set), so that only its permission bits decide.
void HandOver(const std::string& path, const std::optional<std::pair<uid_t, gid_t>>& user)
{
    if (user && ::chown(path.c_str(), user->first, user->second) != 0) {
        throw std::runtime_error("chown " + path + ": " + std::strerror(errno));
    }
}

std::string Octal(fs::perms mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

/// The data position of the first chunk `id` of `file`; of a "LIST" sub-chunk
/// when `subId` is given.
std::uint64_t DataPositionOf(const Bytes& file, const std::string& id, const std::string& subId = "")
{
    for (const ParsedChunk& chunk : TopChunks(file)) {
        if (chunk.id != id) {
            continue;
        }
        if (subId.empty()) {
            return chunk.headerPos + 8;
        }
        for (const ParsedChunk& sub : SubChunks(chunk.data)) {
            if (sub.id == subId) {
                return chunk.headerPos + 8 + sub.headerPos + 8;
            }
        }
    }
    throw std::runtime_error("no chunk " + id + " " + subId);
}

/// The old version of the target and the file that `keld set SOURCE --code NEW`
/// writes, made once. Each test has a source, a target folder "out" with the
/// target "spot.wav" and a temporary folder "tmp" of its own.
class CliSaveFault : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared_ = std::make_unique<TempDir>();
        sample_ = MakeSample(shared_->File("spot.wav"),
                             {"--seconds", "1", "--pdf", WriteText(shared_->File("plan.pdf"), "%PDF-1.4\n%%EOF\n"),
                              "--csv", WriteText(shared_->File("air.csv"), "date,time\r\n2026/12/15,07:59\r\n")});
        oldTarget_ = ReadFileBytes(MakeSample(shared_->File("old.wav"), {"--seconds", "1", "--field", "CMTitle=old"}));
        const ProcessResult saved = RunKeld({"set", sample_, "-o", shared_->File("new.wav"), "--code", "NEW"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        newTarget_ = ReadFileBytes(shared_->File("new.wav"));
    }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override
    {
        fs::permissions(dir.Path(), fs::perms(0755));
        fs::copy_file(sample_, source);
        fs::create_directory(out);
        fs::create_directory(tmp);
    }

    void TearDown() override
    {
        for (const std::string& folder : {out, tmp}) {
            std::error_code ignored;
            fs::permissions(folder, fs::perms(0755), ignored);
        }
    }

    void WriteOldTarget() const { WriteFileBytes(target, oldTarget_); }

    /// Runs `keld set SOURCE -o TARGET --code NEW` with the private temporary folder.
    ProcessResult Save(ProcessOptions options = {}) const
    {
        options.environment.emplace_back("TMPDIR", tmp);
        return RunKeld({"set", source, "-o", target, "--code", "NEW"}, options);
    }

    /// The target holds `expected`, nothing else is in its folder (no backup,
    /// no temporary copy) and the temporary folder is empty.
    void ExpectOnly(const Bytes& expected) const
    {
        EXPECT_EQ(FolderEntries(out), Strings{"spot.wav"});
        EXPECT_TRUE(fs::exists(target) && ReadFileBytes(target) == expected)
            << (expected == oldTarget_ ? "the old target" : "the new file") << " is not what the target holds";
        EXPECT_EQ(FolderEntries(tmp), Strings{});
    }

    static inline std::unique_ptr<TempDir> shared_;
    static inline std::string sample_;
    static inline Bytes oldTarget_;
    static inline Bytes newTarget_;

    TempDir dir;
    const std::string source = dir.File("spot.wav");
    const std::string out = dir.File("out");
    const std::string tmp = dir.File("tmp");
    const std::string target = dir.File("out/spot.wav");
};

TEST_F(CliSaveFault, shouldKeepTheModeOfTheTargetItReplaces)
{
    // A read-only target becomes writable by its owner, as any file that the copy replaces.
    const std::pair<fs::perms, fs::perms> cases[] = {
        {fs::perms(0600), fs::perms(0600)}, {fs::perms(0640), fs::perms(0640)}, {fs::perms(0444), fs::perms(0644)}};
    for (const auto& [before, after] : cases) {
        WriteOldTarget();
        fs::permissions(target, before);
        ASSERT_EQ(Save().exitCode, 0);
        EXPECT_EQ(Octal(fs::status(target).permissions()), Octal(after)) << "target of mode " << Octal(before);
    }
}

enum class After { NewTarget, OldTarget, NoTarget };

struct PermissionCase {
    const char* name;
    fs::perms targetFolder;
    std::optional<fs::perms> targetFile;  ///< none: there is no old target
    fs::perms tempFolder;
    int exitCode;
    std::string line;
    After after;
};

void PrintTo(const PermissionCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSaveWithoutPermission : public CliSaveFault, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(CliSaveWithoutPermission, shouldReportItAndKeepTheOldTarget)
{
    const PermissionCase& c = GetParam();
    const auto user = UnprivilegedUser();
    if (c.targetFile) {
        WriteOldTarget();
        HandOver(target, user);
        fs::permissions(target, *c.targetFile);
    }
    for (const auto& [folder, mode] : {std::pair{out, c.targetFolder}, std::pair{tmp, c.tempFolder}}) {
        HandOver(folder, user);
        fs::permissions(folder, mode);
    }
    ProcessOptions options;
    options.user = user;
    const ProcessResult result = Save(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.ErrLines(), Strings{c.line});

    switch (c.after) {
    case After::NewTarget:
        ExpectOnly(newTarget_);
        break;
    case After::OldTarget:
        ExpectOnly(oldTarget_);
        break;
    case After::NoTarget:
        EXPECT_EQ(FolderEntries(out), Strings{});
        EXPECT_EQ(FolderEntries(tmp), Strings{});
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliSaveWithoutPermission,
                         ::testing::Values(
                             // Renaming needs the folder's permission, not the file's: a read-only target is replaced.
                             PermissionCase{"ReadOnlyTargetFile", fs::perms(0755), fs::perms(0444), fs::perms(0700), 0,
                                            InfoLine(msg::kSaved), After::NewTarget},
                             // The new file is made beside the target, so the target's folder must take it.
                             PermissionCase{"ReadOnlyTargetFolder", fs::perms(0555), fs::perms(0644), fs::perms(0700),
                                            1, WarningLine(msg::kWorkUnopenable), After::OldTarget},
                             PermissionCase{"ReadOnlyTargetFolderAndFile", fs::perms(0555), fs::perms(0444),
                                            fs::perms(0700), 1, WarningLine(msg::kWorkUnopenable), After::OldTarget},
                             PermissionCase{"ReadOnlyTargetFolderWithoutTarget", fs::perms(0555), std::nullopt,
                                            fs::perms(0700), 1, WarningLine(msg::kWorkUnopenable), After::NoTarget},
                             // A save needs nothing of the temporary folder.
                             PermissionCase{"ReadOnlyTemporaryFolder", fs::perms(0755), fs::perms(0644),
                                            fs::perms(0555), 0, InfoLine(msg::kSaved), After::NewTarget}),
                         [](const auto& info) { return std::string(info.param.name); });

/// A file size limit, placed in the layout of the file that the save writes.
struct SizeLimitCase {
    const char* name;
    std::uint64_t (*limit)(const Bytes& saved);
    int exitCode;
    std::string line;
};

void PrintTo(const SizeLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSaveWithFileSizeLimit : public CliSaveFault, public ::testing::WithParamInterface<SizeLimitCase> {};

// RLIMIT_FSIZE stops every file that keld writes at the same size, so it is
// always the working file that is stopped: the installed copy is no larger.
// The small tmpfs below stops the installed copy.
TEST_P(CliSaveWithFileSizeLimit, shouldKeepTheOldTargetWhenTheDiskFillsUp)
{
    const SizeLimitCase& c = GetParam();
    WriteOldTarget();
    ProcessOptions options;
    options.fileSizeLimit = c.limit(newTarget_);
    const ProcessResult result = Save(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << "file size limit " << *options.fileSizeLimit;
    EXPECT_EQ(result.ErrLines(), Strings{c.line}) << "file size limit " << *options.fileSizeLimit;
    ExpectOnly(c.exitCode == 0 ? newTarget_ : oldTarget_);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CliSaveWithFileSizeLimit,
    ::testing::Values(
        // Not even the RIFF header fits: a write error while the working file is made.
        SizeLimitCase{"InTheRiffHeader", [](const Bytes&) -> std::uint64_t { return 6; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"InTheAudio", [](const Bytes& saved) { return DataPositionOf(saved, "data") + 100001; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"InTheRecord", [](const Bytes& saved) { return DataPositionOf(saved, "cmcd") + 1000; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"InTheCuePoints", [](const Bytes& saved) { return DataPositionOf(saved, "cue ") + 10; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"InTheFirstDocument",
                      [](const Bytes& saved) { return DataPositionOf(saved, "LIST", "file") + 12; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"OneByteShort", [](const Bytes& saved) -> std::uint64_t { return saved.size() - 1; }, 1,
                      ErrorLine(msg::kWriteError)},
        SizeLimitCase{"ExactlyTheFileSize", [](const Bytes& saved) -> std::uint64_t { return saved.size(); }, 0,
                      InfoLine(msg::kSaved)}),
    [](const auto& info) { return std::string(info.param.name); });

/// A folder on a tmpfs too small for the save.
struct SmallDiskCase {
    const char* name;
    bool targetFolder;  ///< the target's folder, else the temporary folder
    int exitCode;
    std::string line;
};

void PrintTo(const SmallDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSaveOnASmallDisk : public CliSaveFault, public ::testing::WithParamInterface<SmallDiskCase> {
protected:
    void TearDown() override
    {
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
        }
        CliSaveFault::TearDown();
    }

    std::string mounted_;
};

TEST_P(CliSaveOnASmallDisk, shouldKeepTheOldTargetWhenTheDiskFillsUp)
{
    const SmallDiskCase& c = GetParam();
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto pages = [page](std::uint64_t bytes) {
        return (bytes + page - 1) / page * page;
    };
    // Room for the old target (its backup is a second name of the same file) and half the new file.
    const std::uint64_t size =
        c.targetFolder ? pages(oldTarget_.size()) + pages(newTarget_.size() / 2) : pages(newTarget_.size() / 2);
    const std::string folder = c.targetFolder ? out : tmp;
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("keld-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the case needs root with CAP_SYS_ADMIN";
    }
    mounted_ = folder;
    WriteOldTarget();

    const ProcessResult result = Save();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.ErrLines(), Strings{c.line});
    ExpectOnly(c.exitCode == 0 ? newTarget_ : oldTarget_);
}

// The new file is written in the target's folder: a full temporary folder does not matter.
INSTANTIATE_TEST_SUITE_P(Folders, CliSaveOnASmallDisk,
                         ::testing::Values(SmallDiskCase{"TargetFolder", true, 1, ErrorLine(msg::kWriteError)},
                                           SmallDiskCase{"TemporaryFolder", false, 0, InfoLine(msg::kSaved)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keld::test
