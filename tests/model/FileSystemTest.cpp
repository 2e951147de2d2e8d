#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileSystem.h"
#include "TestSupport.h"

namespace keld {
namespace {

namespace fs = std::filesystem;

std::size_t EntriesIn(const std::string& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CheckWritable, shouldLeaveNothingBehindInAWritableFolder)
{
    test::TempDir dir;
    EXPECT_EQ(CheckWritable(dir.Path()), 0);
    EXPECT_EQ(CheckWritable(dir.Path() + "/"), 0);
    EXPECT_EQ(EntriesIn(dir.Path()), 0U);
}

TEST(CheckWritable, shouldTellAMissingFolderOrAFileFromAProtectedFolder)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("plain"), {1});
    EXPECT_EQ(CheckWritable(dir.File("plain")), 2);
    EXPECT_EQ(CheckWritable(dir.File("missing")), 2);

    // Root may write anywhere a permission bit forbids, but not in sysfs.
    const std::string protectedFolder = ::geteuid() == 0 ? "/sys" : dir.File("locked");
    if (::geteuid() != 0) {
        fs::create_directory(protectedFolder);
        fs::permissions(protectedFolder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(CheckWritable(protectedFolder), 1);
}

TEST(CheckFreeSpace, shouldFlagFoldersWithoutRoomForTheSourceAndMissingFolders)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("small.wav"), test::Bytes(100, 0));
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("out.wav"), dir.Path() + "/"), 0);
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("nowhere/out.wav"), dir.Path() + "/"), 1);
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("out.wav"), dir.File("nowhere/")), 2);

    // A sparse file larger than any disk here.
    {
        std::ofstream create(dir.File("huge.wav"));
    }
    ASSERT_EQ(::truncate(dir.File("huge.wav").c_str(), off_t{1} << 42), 0);
    EXPECT_EQ(CheckFreeSpace(dir.File("huge.wav"), dir.File("out.wav"), dir.Path() + "/"), 3);
}

TEST(EnsureExtension, shouldAppendTheExtensionOnlyWhenItIsNowhereInThePath)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/mo/spot", "/mo/spot.wav"},
        {"/mo/SPOT.WAV", "/mo/SPOT.WAV"},
        {"/mo/a.wav.bak", "/mo/a.wav.bak"},
        {"/mo/a.wa", "/mo/a.wa.wav"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(EnsureExtension(path, ".wav"), expected) << path;
    }
}

TEST(SameNameNoCase, shouldFoldOnlyAsciiLetters)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/mo/CM01.wav", "/MO/cm01.WAV", true},
        {"/mo/CM01.wav", "/mo/CM01.wav ", false},
        {"/mo/あa.wav", "/mo/あA.wav", true},  // a letter right after a multi-byte character still folds
        {"/mo/é.wav", "/mo/É.wav", false},    // only ASCII letters fold
        {"[", "{", false},                      // neighbours of the letters stay apart
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameNameNoCase(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
}

TEST(FileSizeOf, shouldGiveTheSizeOrMinusOne)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("a"), test::Bytes(1234, 0));
    EXPECT_EQ(FileSizeOf(dir.File("a")), 1234);
    EXPECT_EQ(FileSizeOf(dir.File("missing")), -1);
    EXPECT_EQ(FileSizeOf(""), -1);
}

TEST(CopyReplacing, shouldReplaceAReadOnlyTargetWhole)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("new"), test::Bytes(70000, 7));
    test::WriteFileBytes(dir.File("old"), test::Bytes(10, 1));
    fs::permissions(dir.File("old"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(CopyReplacing(dir.File("new"), dir.File("old")), 1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("old")), test::Bytes(70000, 7));
    EXPECT_NE(fs::status(dir.File("old")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(EntriesIn(dir.Path()), 2U);  // no temporary copy left behind

    EXPECT_EQ(CopyReplacing(dir.File("new"), dir.File("fresh")), 1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("fresh")), test::Bytes(70000, 7));
}

TEST(CopyReplacing, shouldFailWithoutTouchingTheTarget)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("old"), test::Bytes(10, 1));
    EXPECT_EQ(CopyReplacing(dir.File("missing"), dir.File("old")), -1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("old")), test::Bytes(10, 1));
    EXPECT_EQ(CopyReplacing(dir.File("old"), dir.File("nowhere/old")), -1);
    fs::create_directory(dir.File("folder"));
    EXPECT_EQ(CopyReplacing(dir.File("old"), dir.File("folder")), -1);
    EXPECT_EQ(EntriesIn(dir.Path()), 2U);
}

TEST(StoreField, shouldFillWithNulAndCutAtTheWidth)
{
    const std::tuple<std::string, std::string> cases[] = {
        {"AB", std::string("AB\0\0\0\0", 6)},
        {"ABCDEF", "ABCDEF"},
        {"ABCDEFGH", "ABCDEF"},
        {"", std::string(6, '\0')},
        {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC", "\x93\xFA\x96\x7B\x8C\xEA"},  // cut between whole characters
        {"A\x93\xFA\x96\x7B\x8C\xEA", "A\x93\xFA\x96\x7B\x8C"},          // a double-byte character split
    };
    for (const auto& [text, expected] : cases) {
        std::uint8_t record[8];
        std::fill(std::begin(record), std::end(record), std::uint8_t{0xEE});
        StoreField(std::span(record).subspan(1, 6), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 1), 6), expected);
        EXPECT_EQ(record[0], 0xEE);
        EXPECT_EQ(record[7], 0xEE);
    }
}

TEST(Paths, shouldSplitFolderAndName)
{
    EXPECT_EQ(FolderOf("/mo/disk/a.wav"), "/mo/disk/");
    EXPECT_EQ(NameOf("/mo/disk/a.wav"), "a.wav");
    EXPECT_EQ(FolderOf("a.wav"), "");
    EXPECT_EQ(NameOf("a.wav"), "a.wav");
    EXPECT_EQ(TemporaryFolder().back(), '/');
}

}  // namespace
}  // namespace keld
