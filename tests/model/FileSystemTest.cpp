/*
 * Unit tests for the file-system helpers: folder and free-space checks, path and extension
 * handling, case-folding name comparison, fixed-width field storage, whole-file replacement, and
 * the descriptor and unlink guards. Each test works in its own test::TempDir, which starts empty,
 * so counting folder entries shows whether anything was left behind. Pipes stand in for
 * descriptors whose reads arrive piece by piece or that cannot be read or positioned. Before a
 * guard's destructor runs, errno is set to a known value so the test can check that cleanup leaves
 * it untouched.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileSystem.h"

namespace keld {
namespace {

namespace fs = std::filesystem;

// Counts the entries directly inside `folder` by walking a directory iterator to its end; it does
// not recurse, so a subfolder counts as one entry. The iterator throws if `folder` cannot be
// opened.
std::size_t EntriesIn(const std::string& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CheckWritable, shouldLeaveNothingBehindInAWritableFolder)
{
    test::TempDir dir;
    // A writable folder gives 0, written both with and without a trailing slash.
    EXPECT_EQ(CheckWritable(dir.Path()), 0);
    EXPECT_EQ(CheckWritable(dir.Path() + "/"), 0);
    // However the check probes the folder, the fresh folder must still be empty afterwards.
    EXPECT_EQ(EntriesIn(dir.Path()), 0U);
}

TEST(CheckWritable, shouldTellAMissingFolderOrAFileFromAProtectedFolder)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("plain"), {1});
    // A regular file and a missing path both give 2. The test expects 1 for a folder that exists
    // but refuses writes.
    EXPECT_EQ(CheckWritable(dir.File("plain")), 2);
    EXPECT_EQ(CheckWritable(dir.File("missing")), 2);

    // Root may write anywhere a permission bit forbids, but not in sysfs.
    const std::string protectedFolder = ::geteuid() == 0 ? "/sys" : dir.File("locked");
    if (::geteuid() != 0) {
        fs::create_directory(protectedFolder);
        // Leaving out owner_write means the folder can be listed and entered but nothing can be
        // created in it.
        fs::permissions(protectedFolder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(CheckWritable(protectedFolder), 1);
}

TEST(CheckFreeSpace, shouldFlagFoldersWithoutRoomForTheSourceAndMissingFolders)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("small.wav"), test::Bytes(100, 0));
    // A 100-byte source fits, so the answer is 0.
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("out.wav"), dir.Path() + "/"), 0);
    // A target whose own folder does not exist gives 1, even though the folder in the third
    // argument has room.
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("nowhere/out.wav"), dir.Path() + "/"), 1);
    // A missing folder as the third argument gives 2, which is kept apart from the missing target
    // folder above.
    EXPECT_EQ(CheckFreeSpace(dir.File("small.wav"), dir.File("out.wav"), dir.File("nowhere/")), 2);

    // A sparse file larger than any disk here.
    {
        std::ofstream create(dir.File("huge.wav"));
    }
    // truncate extends the empty file to 1 << 42 bytes (4 TiB) without allocating blocks. Its
    // reported size then exceeds the free space here, and the check must answer 3.
    ASSERT_EQ(::truncate(dir.File("huge.wav").c_str(), off_t{1} << 42), 0);
    EXPECT_EQ(CheckFreeSpace(dir.File("huge.wav"), dir.File("out.wav"), dir.Path() + "/"), 3);
}

TEST(EnsureExtension, shouldAppendTheExtensionOnlyWhenItIsNowhereInThePath)
{
    // Each pair is an input path and its expected result. Case is ignored (SPOT.WAV is kept). An
    // extension found anywhere in the path counts (a.wav.bak). A mere prefix of it does not count,
    // so a.wa gets .wav appended.
    const std::pair<std::string, std::string> cases[] = {
        {"/mo/spot", "/mo/spot.wav"},
        {"/mo/SPOT.WAV", "/mo/SPOT.WAV"},
        {"/mo/a.wav.bak", "/mo/a.wav.bak"},
        {"/mo/a.wa", "/mo/a.wa.wav"},
    };
    for (const auto& [path, expected] : cases) {
        // Streaming the path into the failure message names the case that failed.
        EXPECT_EQ(EnsureExtension(path, ".wav"), expected) << path;
    }
}

TEST(SameNameNoCase, shouldFoldOnlyAsciiLetters)
{
    // '[' and '{' differ by 0x20, just as an upper-case letter and its lower-case form do. A fold
    // that flipped that bit without first checking for a letter would wrongly match them. The
    // trailing-space case shows that lengths must match, and two empty names compare equal.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/mo/CM01.wav", "/MO/cm01.WAV", true},
        {"/mo/CM01.wav", "/mo/CM01.wav ", false},
        {"/mo/あa.wav", "/mo/あA.wav", true},  // a letter right after a multi-byte character still folds
        {"/mo/é.wav", "/mo/É.wav", false},     // only ASCII letters fold
        {"[", "{", false},                     // neighbours of the letters stay apart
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
    // -1 marks failure for a missing file and for an empty path alike, so 0 stays available for an
    // existing empty file.
    EXPECT_EQ(FileSizeOf(dir.File("a")), 1234);
    EXPECT_EQ(FileSizeOf(dir.File("missing")), -1);
    EXPECT_EQ(FileSizeOf(""), -1);
}

TEST(CopyReplacing, shouldReplaceAReadOnlyTargetWhole)
{
    test::TempDir dir;
    // The new content is larger than the old and uses another byte value, so a partial copy or a
    // leftover tail of the old file would show in the comparison.
    test::WriteFileBytes(dir.File("new"), test::Bytes(70000, 7));
    test::WriteFileBytes(dir.File("old"), test::Bytes(10, 1));
    // The target is made read-only. CopyReplacing must still replace it and leave it writable for
    // its owner, as the check below shows.
    fs::permissions(dir.File("old"), fs::perms::owner_read | fs::perms::group_read);
    // Success is 1 here; the next test expects -1 for every failure.
    EXPECT_EQ(CopyReplacing(dir.File("new"), dir.File("old")), 1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("old")), test::Bytes(70000, 7));
    EXPECT_NE(fs::status(dir.File("old")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(EntriesIn(dir.Path()), 2U);  // no temporary copy left behind

    // A target that does not exist yet is created the same way.
    EXPECT_EQ(CopyReplacing(dir.File("new"), dir.File("fresh")), 1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("fresh")), test::Bytes(70000, 7));
}

TEST(CopyReplacing, shouldFailWithoutTouchingTheTarget)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("old"), test::Bytes(10, 1));
    // A missing source fails, and the old target keeps its ten bytes.
    EXPECT_EQ(CopyReplacing(dir.File("missing"), dir.File("old")), -1);
    EXPECT_EQ(test::ReadFileBytes(dir.File("old")), test::Bytes(10, 1));
    // A target inside a missing folder fails.
    EXPECT_EQ(CopyReplacing(dir.File("old"), dir.File("nowhere/old")), -1);
    fs::create_directory(dir.File("folder"));
    // A folder given as the target fails and is not replaced.
    EXPECT_EQ(CopyReplacing(dir.File("old"), dir.File("folder")), -1);
    // Only old and folder remain, so no temporary copy survives a failed attempt.
    EXPECT_EQ(EntriesIn(dir.Path()), 2U);
}

TEST(StoreField, shouldFillWithNulAndCutAtTheWidth)
{
    // Each case pairs the text with the six bytes the field must hold. Shorter text is padded with
    // NUL bytes. Longer text, including the last two cases, is cut at exactly six bytes, whatever
    // byte lies at the cut.
    const std::tuple<std::string, std::string> cases[] = {
        {"AB", std::string("AB\0\0\0\0", 6)},
        {"ABCDEF", "ABCDEF"},
        {"ABCDEFGH", "ABCDEF"},
        {"", std::string(6, '\0')},
        {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC", "\x93\xFA\x96\x7B\x8C\xEA"},  // cut between whole characters
        {"A\x93\xFA\x96\x7B\x8C\xEA", "A\x93\xFA\x96\x7B\x8C"},            // a double-byte character split
    };
    for (const auto& [text, expected] : cases) {
        std::uint8_t record[8];
        // The 0xEE fill marks the bytes on either side of the field, so any write outside the
        // six-byte span shows up in record[0] or record[7].
        std::fill(std::begin(record), std::end(record), std::uint8_t{0xEE});
        // subspan(1, 6) hands StoreField bytes 1 to 6 only; the field width comes from the span's
        // size.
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
    // A bare name has an empty folder part, while a folder part keeps its trailing slash.
    EXPECT_EQ(FolderOf("a.wav"), "");
    EXPECT_EQ(NameOf("a.wav"), "a.wav");
    // The temporary folder also ends in a slash, so a name can be appended to it directly.
    EXPECT_EQ(TemporaryFolder().back(), '/');
}

/// Whether `fd` names an open descriptor of this process.
bool IsOpen(int fd)
{
    // F_GETFD fails with -1 on a descriptor that is not open and changes nothing on one that is.
    return ::fcntl(fd, F_GETFD) != -1;
}

/// The two ends of a new pipe, each owned.
struct Pipe {
    Pipe()
    {
        // Starting at -1 means a failed pipe2 leaves both ends invalid rather than uninitialised.
        int ends[2] = {-1, -1};
        // O_CLOEXEC keeps both ends from being inherited across an exec.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        in = UniqueFd(ends[0]);
        out = UniqueFd(ends[1]);
    }
    // The read end.
    UniqueFd in;
    // The write end. Closing it ends the file for the reader.
    UniqueFd out;
};

TEST(UniqueFd, shouldCloseItsDescriptorOnceWhoeverHoldsItLast)
{
    Pipe pipe;
    // The number is kept as a plain int so it can still be probed after the holders change.
    const int fd = pipe.in.Get();
    UniqueFd last;
    {
        // Moving out leaves the source empty: it tests false and Get() gives -1.
        UniqueFd moved(std::move(pipe.in));
        EXPECT_FALSE(pipe.in);
        EXPECT_EQ(pipe.in.Get(), -1);
        last = std::move(moved);
    }
    EXPECT_TRUE(IsOpen(fd)) << "a holder it was moved away from closed it";
    EXPECT_EQ(last.Get(), fd);

    // errno is primed with a known value, so any change made while the old descriptor is closed
    // shows up.
    errno = ENOSPC;
    last = UniqueFd(pipe.out.Release());  // the read end is closed, the write end taken
    EXPECT_EQ(errno, ENOSPC) << "closing must leave errno alone";
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_FALSE(pipe.out.Valid());
    const int writeEnd = last.Get();

    // Release hands the number back and empties the holder, so the following Reset must not close
    // it.
    const int handedOver = last.Release();
    EXPECT_FALSE(last);
    last.Reset();
    EXPECT_TRUE(IsOpen(writeEnd)) << "a released descriptor belongs to the caller";
    EXPECT_EQ(handedOver, writeEnd);
    // The test closes the released end itself, and that close succeeding proves the end was still
    // open.
    EXPECT_EQ(::close(handedOver), 0);
}

TEST(ReadFully, shouldReadOverShortReadsUpToTheEndOfTheFile)
{
    // Pieces come through the pipe one by one, so that each read returns only
    // what has arrived.
    const struct {
        std::vector<std::string_view> pieces;
        std::size_t asked;
        std::string_view expected;
    } cases[] = {
        {{"abc", "def", "gh"}, 8, "abcdefgh"},
        {{"abc", "def"}, 4, "abcd"},
        {{"ab", "c"}, 8, "abc"},  // the writer ends: short at the end of the file
        {{}, 8, ""},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        // The write end moves into the writer thread and closes when the thread is done with its
        // function. That close is how the reader sees the end of the file.
        std::thread writer([&c, out = std::move(pipe.out)] {
            for (const std::string_view piece : c.pieces) {
                EXPECT_EQ(::write(out.Get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
                // The 20 ms pause keeps each piece separate, so a single read returns at most one
                // piece and ReadFully has to loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::string buffer(c.asked, '\0');
        // In the second case only 4 of 6 bytes are asked for: ReadFully stops at 4 and leaves the
        // rest in the pipe.
        const ssize_t got = ReadFully(pipe.in.Get(), buffer.data(), buffer.size());
        // Joining before the checks means the writer's own expectations have run. It also keeps a
        // joinable thread from being destroyed when an ASSERT below returns early.
        writer.join();
        ASSERT_GE(got, 0) << c.expected;
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), c.expected);
    }
}

TEST(PreadAll, shouldReadAtItsOffsetWithoutMovingTheFileOffset)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("f"), test::ToBytes("0123456789"));
    const UniqueFd fd(::open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const struct {
        off_t offset;
        std::size_t asked;
        std::string_view expected;
    } cases[] = {{2, 4, "2345"}, {7, 8, "789"}, {10, 4, ""}, {40, 4, ""}, {0, 0, ""}};
    for (const auto& c : cases) {
        std::string buffer(c.asked, '\0');
        const ssize_t got = PreadAll(fd.Get(), buffer.data(), buffer.size(), c.offset);
        ASSERT_GE(got, 0) << c.offset;
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), c.expected) << c.offset;
    }
    char first = 0;
    // After all the positioned reads, a plain read still gets the first byte, which shows PreadAll
    // left the file offset at 0.
    EXPECT_EQ(ReadFully(fd.Get(), &first, 1), 1);
    EXPECT_EQ(first, '0');
}

TEST(ReadFully, shouldFailWithErrnoOnADescriptorItCannotReadFrom)
{
    char byte = 0;
    errno = 0;
    // -1 is never a valid descriptor; the read fails and ReadFully passes EBADF on in errno.
    EXPECT_EQ(ReadFully(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);

    Pipe pipe;
    errno = 0;
    EXPECT_EQ(ReadFully(pipe.out.Get(), &byte, 1), -1);  // the write end
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(PreadAll(pipe.in.Get(), &byte, 1, 0), -1);  // a pipe has no positions
    EXPECT_EQ(errno, ESPIPE);
}

TEST(ScopedUnlink, shouldRemoveTheFileOnEveryWayOutUnlessReleased)
{
    test::TempDir dir;
    // One file for each way a guard can end.
    for (const char* name : {"dropped", "kept", "moved", "replaced"}) {
        test::WriteFileBytes(dir.File(name), {1});
    }
    {
        const ScopedUnlink dropped(dir.File("dropped"));
        ScopedUnlink kept(dir.File("kept"));
        // Release gives the file up: the file survives and the guard's path is emptied.
        kept.Release();
        EXPECT_TRUE(kept.Path().empty());
        ScopedUnlink moved(dir.File("moved"));
        // The move leaves `moved` empty, so only `holder` now removes that file.
        ScopedUnlink holder = std::move(moved);
        holder = ScopedUnlink(dir.File("replaced"));  // the file guarded before goes at once
        EXPECT_FALSE(fs::exists(dir.File("moved")));
        EXPECT_TRUE(fs::exists(dir.File("replaced")));
        // errno is set last in the block, so the destructors that remove `dropped` and `replaced`
        // run after it.
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC) << "a removal on the way out must leave errno alone";
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"kept"});
}

TEST(ScopedUnlink, shouldTellWhetherARemovalNowWorked)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("f"), {1});
    ScopedUnlink present(dir.File("f"));
    // Remove deletes the file at once, reports success and leaves the guard with no path.
    EXPECT_TRUE(present.Remove());
    EXPECT_FALSE(fs::exists(dir.File("f")));
    EXPECT_TRUE(present.Path().empty());
    EXPECT_TRUE(present.Remove()) << "nothing guarded is nothing to fail";

    ScopedUnlink missing(dir.File("never-made"));
    // A guard whose file never existed reports failure, with errno left as ENOENT.
    EXPECT_FALSE(missing.Remove());
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace keld
