// Work files beside the file they replace: their cleanup after a process that
// died, after a signal, and the file a symbolic link names.
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/WorkFile.h"

namespace keld {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// The id of a process that has ended.
pid_t DeadProcess()
{
    // Forks a child that exits at once, and waits for it so that it is reaped and its id names no
    // running process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(RemoveStaleWorkFiles, shouldRemoveOnlyOwnWorkFilesOfProcessesThatEnded)
{
    test::TempDir dir;
    // The prefix ends with the dash, so appending any suffix gives a work-file name that belongs
    // to the ended process.
    const std::string dead = ".keld-" + std::to_string(DeadProcess()) + "-";
    const std::string own = ".keld-" + std::to_string(::getpid()) + "-a1b2c3";
    const std::string running = ".keld-1-a1b2c3";  // process 1 always runs
    const std::string noDot = "keld-" + std::to_string(DeadProcess()) + "-a1b2c3";
    // Only the two plain files named dead + "a1b2c3" and dead + "zz9zz9" should go. Everything
    // here stays: the names of live processes, a non-numeric id, a name with no part after the id,
    // a name without the leading dot, the directory and link with the dead prefix, and the
    // unrelated file.
    const Strings kept = {running,       own,   ".keld-x1-a1b2c3", ".keld-12345", dead + "folder",
                          dead + "link", noDot, "spot.wav"};
    for (const std::string& name : {dead + "a1b2c3", dead + "zz9zz9", running, own, std::string(".keld-x1-a1b2c3"),
                                    std::string(".keld-12345"), noDot, std::string("spot.wav")}) {
        test::WriteFileBytes(dir.File(name), {1});
    }
    // A directory and a symbolic link carrying the dead prefix check that only regular files are
    // removed.
    fs::create_directory(dir.File(dead + "folder"));
    fs::create_symlink("spot.wav", dir.File(dead + "link"));
    Strings expected = kept;
    // Changing a file's owner needs root, so the check for a leftover owned by another user only
    // runs with effective uid 0.
    if (::geteuid() == 0) {
        // Another user's leftover is theirs to remove.
        test::WriteFileBytes(dir.File(dead + "other"), {1});
        ASSERT_EQ(::chown(dir.File(dead + "other").c_str(), 65534, 65534), 0);
        expected.push_back(dead + "other");
    }
    // Sorted so that the comparison does not depend on the order in which names were added above.
    std::sort(expected.begin(), expected.end());

    RemoveStaleWorkFiles(dir.Path());
    EXPECT_EQ(test::FolderEntries(dir.Path()), expected);
    // The link still points at spot.wav, so it was neither removed nor replaced through the file
    // it names.
    EXPECT_EQ(fs::read_symlink(dir.File(dead + "link")), "spot.wav");
}

TEST(WorkFile, shouldBeRemovedByItsOwnerOrBySignalCleanupUntilInstalled)
{
    test::TempDir dir;
    const std::string target = dir.File("spot.wav");
    {
        // The work file exists in the target's directory as soon as it is built, while the target
        // itself does not yet.
        WorkFile work(target);
        ASSERT_TRUE(work.Ok());
        EXPECT_EQ(test::FolderEntries(dir.Path()).size(), 1U);
    }
    // Destroying an uninstalled WorkFile removes its file.
    EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{});

    {
        WorkFile work(target);
        ASSERT_TRUE(work.Ok());
        // The file is removed while the WorkFile is still alive, so its destructor must then cope
        // with the file being gone.
        RemoveOwnWorkFiles();  // what a signal handler does
        EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{});
    }

    {
        WorkFile work(target);
        ASSERT_TRUE(work.Ok());
        ASSERT_EQ(::write(work.Fd(), "new", 3), 3);
        // Finish comes before Install. After Install the work file has become the target, so the
        // cleanup below finds nothing of its own to remove.
        ASSERT_TRUE(work.Finish());
        ASSERT_TRUE(work.Install());
        RemoveOwnWorkFiles();
    }
    EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{"spot.wav"});
    EXPECT_EQ(test::ReadFileBytes(target), test::ToBytes("new"));
}

TEST(WorkFile, shouldTakeANameOfItsOwnWhateverTheLengthOfTheTargetName)
{
    test::TempDir dir;
    // The target name has the maximum length the folder allows, so a work-file name made by
    // appending to it would be too long to create.
    const std::string longest(static_cast<std::size_t>(::pathconf(dir.Path().c_str(), _PC_NAME_MAX)), 'a');
    WorkFile work(dir.File(longest));
    ASSERT_TRUE(work.Ok());
    ASSERT_TRUE(work.Finish());
    ASSERT_TRUE(work.Install());
    EXPECT_EQ(test::FolderEntries(dir.Path()), Strings{longest});
}

TEST(ResolveLinks, shouldFollowLinksToTheFileTheyName)
{
    test::TempDir dir;
    fs::create_directory(dir.File("real"));
    test::WriteFileBytes(dir.File("real/spot.wav"), {1});
    fs::create_symlink("real/spot.wav", dir.File("relative.wav"));
    fs::create_symlink(dir.File("real/spot.wav"), dir.File("absolute.wav"));
    fs::create_symlink("relative.wav", dir.File("chain.wav"));
    fs::create_symlink("real/missing.wav", dir.File("dangling.wav"));
    fs::create_symlink("loop2.wav", dir.File("loop1.wav"));
    fs::create_symlink("loop1.wav", dir.File("loop2.wav"));

    // Each pair is an input and its expected result. A dangling link resolves to the missing file
    // it names, a loop returns the path it was given, and a path that does not exist comes back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("real/spot.wav"), dir.File("real/spot.wav")},   {dir.File("relative.wav"), dir.File("real/spot.wav")},
        {dir.File("absolute.wav"), dir.File("real/spot.wav")},    {dir.File("chain.wav"), dir.File("real/spot.wav")},
        {dir.File("dangling.wav"), dir.File("real/missing.wav")}, {dir.File("loop1.wav"), dir.File("loop1.wav")},
        {dir.File("nothing.wav"), dir.File("nothing.wav")},
    };
    for (const auto& [path, expected] : cases) {
        // The input path labels any failing case.
        EXPECT_EQ(ResolveLinks(path), expected) << path;
    }
}

}  // namespace
}  // namespace keld
