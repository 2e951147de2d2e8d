// keld cut short while it saves (killed, or asked to stop by a signal), given
// the longest names a file system takes, and given inputs that are no files.
// The target's name must always hold a whole file, and nothing the save made
// for itself may outlive it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "CliTestSupport.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

/// A sample to save again and again, the bytes of its saved form, and how
/// long a whole save of it takes here.
struct KillFixture {
    TempDir dir;
    std::string folder = dir.File("out");
    std::string target = folder + "/spot.wav";
    Strings save = {"set", target, "-o", target, "--code", "KILLED"};
    Bytes oldBytes;
    Bytes newBytes;
    std::chrono::microseconds wholeSave = std::chrono::microseconds::max();

    KillFixture()
    {
        fs::create_directory(folder);
        // 9 s of stereo audio, 1.7 MB: long enough a save for signals to land in each step.
        oldBytes = ReadFileBytes(
            MakeSample(target, {"--seconds", "8", "--pdf", WriteText(dir.File("plan.pdf"), "%PDF-1.4\n")}));
        for (int i = 0; i < 3; ++i) {  // the shortest of three: the first reads a cold cache
            const auto begin = std::chrono::steady_clock::now();
            const ProcessResult whole = RunKeld(save);
            wholeSave = std::min(wholeSave, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - begin));
            EXPECT_EQ(whole.exitCode, 0) << whole.err;
        }
        newBytes = ReadFileBytes(target);
    }

    /// Puts the old file back as the only entry of the folder.
    void Reset() const
    {
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove(entry.path());
        }
        WriteFileBytes(target, oldBytes);
    }

    /// "old", "new", "missing" or "broken": what `path` holds.
    std::string Holds(const std::string& path) const
    {
        if (!fs::exists(path)) {
            return "missing";
        }
        const Bytes bytes = ReadFileBytes(path);
        return bytes == oldBytes ? "old" : bytes == newBytes ? "new" : "broken";
    }
};

TEST(CliSaveKilled, shouldAlwaysLeaveAWholeFileUnderTheTargetName)
{
    constexpr std::uint32_t kSeed = 20261213;
    constexpr int kRuns = 400;
    KillFixture fixture;
    ASSERT_FALSE(HasFailure());
    // Both versions load, with the same audio and the record of their own.
    WriteFileBytes(fixture.dir.File("old.wav"), fixture.oldBytes);
    WriteFileBytes(fixture.dir.File("new.wav"), fixture.newBytes);
    const Json oldInfo = InfoJson(fixture.dir.File("old.wav"));
    const Json newInfo = InfoJson(fixture.dir.File("new.wav"));
    ASSERT_EQ(oldInfo["record"]["BroadCastCode"], "");
    ASSERT_EQ(newInfo["record"]["BroadCastCode"], "KILLED");
    ASSERT_EQ(newInfo["data"]["size"], oldInfo["data"]["size"]);

    // Kills from the start of the process to a little after a whole save's end.
    const long longest = fixture.wholeSave.count() + fixture.wholeSave.count() / 4;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<long> delay(0, longest);
    std::map<std::string, int> outcomes;
    int nameAbsent = 0;
    int workFilesLeft = 0;
    for (int run = 0; run < kRuns; ++run) {
        fixture.Reset();
        const long microseconds = delay(random);
        ChildProcess child = StartProgram(KeldBinary(), fixture.save);
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        ::kill(child.Pid(), SIGKILL);
        child.Wait();

        const std::string target = fixture.Holds(fixture.target);
        const std::string backup = fixture.Holds(fixture.target + "~");
        nameAbsent += target == "missing" ? 1 : 0;
        EXPECT_TRUE(target == "old" || target == "new")
            << "run " << run << ", killed after " << microseconds << " us: TARGET " << target;
        EXPECT_TRUE(backup == "missing" || backup == "old")
            << "run " << run << ", killed after " << microseconds << " us: TARGET~ " << backup;
        ++outcomes["TARGET " + target + ", TARGET~ " + backup];
        // A kill cannot be cleaned up after at once; the next save removes what it left.
        workFilesLeft += FolderEntries(fixture.folder).size() > (backup == "missing" ? 1U : 2U) ? 1 : 0;
    }

    // The next save in the folder finds the work files of the killed processes and removes them.
    const ProcessResult clean = RunKeld(fixture.save);
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(FolderEntries(fixture.folder), Strings{"spot.wav"});

    std::cout << "seed " << kSeed << ", " << kRuns << " saves killed after 0 to " << longest
              << " us (a whole save took " << fixture.wholeSave.count() << " us):\n";
    for (const auto& [outcome, count] : outcomes) {
        std::cout << "  " << outcome << ": " << count << '\n';
    }
    std::cout << "  runs in which the target's name was absent: " << nameAbsent
              << "\n  runs that left a work file beside the target: " << workFilesLeft << '\n';
}

TEST(CliSaveInterrupted, shouldEndWithTheOldOrTheNewFileAndNothingElse)
{
    constexpr std::uint32_t kSeed = 20261214;
    constexpr int kRuns = 150;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    KillFixture fixture;
    ASSERT_FALSE(HasFailure());
    const long longest = fixture.wholeSave.count() + fixture.wholeSave.count() / 4;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<long> delay(0, longest);
    std::map<std::string, int> outcomes;
    for (int run = 0; run < kRuns; ++run) {
        fixture.Reset();
        const long microseconds = delay(random);
        const int signal = signals[run % 3];
        ChildProcess child = StartProgram(KeldBinary(), fixture.save);
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        ::kill(child.Pid(), signal);
        const ProcessResult result = child.Wait();

        const std::string target = fixture.Holds(fixture.target);
        const std::string how = "run " + std::to_string(run) + ", signal " + std::to_string(signal) + " after "
                                + std::to_string(microseconds) + " us";
        EXPECT_TRUE(result.exitCode == -signal || (result.exitCode == 0 && target == "new"))
            << how << ": exit " << result.exitCode << "\n"
            << result.err;
        EXPECT_TRUE(target == "old" || target == "new") << how << ": TARGET " << target;
        EXPECT_EQ(FolderEntries(fixture.folder), Strings{"spot.wav"}) << how;
        ++outcomes["TARGET " + target];
    }
    std::cout << "seed " << kSeed << ", " << kRuns << " saves sent SIGINT, SIGTERM or SIGHUP:\n";
    for (const auto& [outcome, count] : outcomes) {
        std::cout << "  " << outcome << ": " << count << '\n';
    }
}

/// Every command that writes a file the user names, given the longest name
/// the file system takes for it.
TEST(CliLongNames, shouldWriteUnderAnyNameTheFileSystemTakes)
{
    TempDir dir;
    const std::string sample =
        MakeSample(dir.File("spot.wav"), {"--seconds", "1", "--pdf", WriteText(dir.File("plan.pdf"), "%PDF-1.4\n")});
    const std::string exchange = dir.File("exchange.csv");
    ASSERT_EQ(RunKeld({"export-cm", sample, exchange}).exitCode, 0);
    const auto longest = static_cast<std::size_t>(::pathconf(dir.Path().c_str(), _PC_NAME_MAX));
    // Japanese names take three bytes a character: as many as the limit holds.
    std::string japanese;
    while (japanese.size() + 3 + 4 <= longest) {
        japanese += "放";
    }
    const std::pair<std::string, std::string> names[] = {
        {"ascii", std::string(longest - 4, 'a')},
        {"japanese", japanese},
    };
    for (const auto& [kind, stem] : names) {
        const std::string out = dir.File("out-" + kind);
        fs::create_directory(out);
        const std::string wav = out + "/" + stem + ".wav";
        const std::string csv = out + "/" + stem + ".csv";
        const std::string pdf = out + "/" + stem + ".pdf";
        const std::pair<Strings, std::string> commands[] = {
            {{"set", sample, "-o", wav, "--code", "LONG"}, wav},
            {{"set", wav, "-o", wav, "--code", "AGAIN"}, wav},  // over itself: no room for TARGET~
            {{"import-cm", sample, exchange, "--scope", "station", "-o", wav}, wav},
            {{"export-cm", sample, csv}, csv},
            {{"export-cm", sample, csv}, csv},
            {{"extract", sample, "plan.pdf", "-o", pdf}, pdf},
            {{"list", dir.Path(), "--csv", csv}, csv},
        };
        for (const auto& [arguments, written] : commands) {
            const ProcessResult result = RunKeld(arguments);
            EXPECT_EQ(result.exitCode, 0) << kind << ' ' << arguments[0] << ": " << result.err;
            EXPECT_TRUE(fs::exists(written)) << kind << ' ' << arguments[0];
        }
        EXPECT_EQ(FolderEntries(out), (Strings{stem + ".csv", stem + ".pdf", stem + ".wav"})) << kind;
    }
}

/// Input paths that name a FIFO: refused at once, never waited on for a
/// writer (that would be forever: nothing writes to it).
TEST(CliInputs, shouldRefuseAFifoWithoutWaitingForAWriter)
{
    TempDir dir;
    const std::string sample = MakeSample(dir.File("spot.wav"), {"--seconds", "1"});
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<Strings, Strings> cases[] = {
        {{"info", fifo}, {"error: cannot open " + fifo + ": not a regular file"}},
        {{"set", fifo, "-o", dir.File("out.wav"), "--code", "X"},
         {"error: cannot open " + fifo + ": not a regular file"}},
        {{"import-cm", sample, fifo, "--scope", "station", "-o", dir.File("out.wav")}, {ErrorLine(msg::kImportFailed)}},
    };
    ProcessOptions options;
    options.hangLimitSeconds = 20;
    for (const auto& [arguments, lines] : cases) {
        const ProcessResult result = RunKeld(arguments, options);
        EXPECT_NE(result.exitCode, -SIGALRM) << arguments[0] << " waited for a writer";
        EXPECT_EQ(result.exitCode, 1) << arguments[0] << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), lines) << arguments[0];
        EXPECT_FALSE(fs::exists(dir.File("out.wav"))) << arguments[0];
    }
}

}  // namespace
}  // namespace keld::test
