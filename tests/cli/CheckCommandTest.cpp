// keld check: its lines and JSON, exit codes, folders, the order of results
// checked in parallel, rules files and the expiry day.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "CliTestSupport.h"
#include "Signals.h"

namespace keld::test {
namespace {

/// A folder of commercials: one that passes every rule, one at 44.1 kHz, one
/// that is no wave file, one too loud, and a file the scan does not look at.
class CheckCommand : public ::testing::Test {
protected:
    // Builds the shared folder once for every test in the suite. The letter prefixes a, b, c and d
    // set the scan order that the folder test expects. notes.txt is never among that test's four
    // results.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        folder_ = dir_->File("disk");
        std::filesystem::create_directory(folder_);
        // good_ and loud_ keep full paths for tests that check these files on their own rather
        // than through the folder.
        good_ = WriteCommercial(folder_ + "/a-good.wav", PassingSpan());
        Commercial slow;
        slow.span = PassingSpan();
        // Only the sample rate differs from the passing commercial, so its first finding is
        // format, and the message names 44.1 kHz.
        slow.rate = 44100;
        WriteCommercial(folder_ + "/b-44k.wav", slow);
        // It is text under a .wav name. It counts as one of the folder's results while notes.txt
        // does not, and it fails with a format finding because it cannot be read.
        WriteText(folder_ + "/c-broken.wav", "no wave file");
        // 9600 frames of silence on each side are 0.2 s at 48 kHz. Around a 3 s sine at -18 dBFS,
        // this yields -18.2 LKFS, which the default rules fail.
        loud_ =
            WriteCommercial(folder_ + "/d-loud.wav", Joined({Silence(9600), Sine(1000.0, -18.0, 3.0), Silence(9600)}));
        WriteText(folder_ + "/notes.txt", "x");
    }
    // Deletes the temporary folder with everything written into it after the suite's last test.
    static void TearDownTestSuite() { dir_.reset(); }

    // Runs keld with arguments, expects the given exit code and an empty stderr, and parses stdout
    // as one JSON value. A wrong exit code prints stderr with the failure.
    static Json CheckJson(std::vector<std::string> arguments, int exitCode)
    {
        // Inserting at the front keeps "check --json" ahead of the caller's paths and options.
        arguments.insert(arguments.begin(), {"check", "--json"});
        const ProcessResult result = RunKeld(arguments);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        EXPECT_EQ(result.err, "");
        return Json::parse(result.out);
    }

    // Static inline members give one definition shared by all tests of the suite. SetUpTestSuite
    // fills them before the first test runs.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string folder_;
    static inline std::string good_;
    static inline std::string loud_;
};

TEST_F(CheckCommand, shouldPrintOneLinePerFileAndExitByTheWorstVerdict)
{
    ProcessResult result = RunKeld({"check", good_});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, good_ +
                              "  pass  loudness -24.2 LKFS  true peak -24.0 dBTP  silence 0.20 / 0.20 s  span 3.00 s "
                              "(marks)  expiry 2099/12/31 (valid)\n");

    // One day before the record's expiry 2099/12/31, expiry becomes a warning. It is appended
    // after the figures, while the exit code stays 0.
    result = RunKeld({"check", good_, "--today", "2099/12/30"});
    EXPECT_EQ(result.exitCode, 0) << "a warning fails nothing";
    EXPECT_NE(result.out.find("  warn  "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  warn expiry: CM有効期限が近づいています（2099/12/31）\n"), std::string::npos);

    const std::string missing = dir_->File("missing.wav");
    // Output follows the order of the arguments: loud, missing, good. The exit code is 1 because
    // the worst verdict is fail.
    result = RunKeld({"check", loud_, missing, good_});
    EXPECT_EQ(result.exitCode, 1);
    std::istringstream lines(result.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // rfind(prefix, 0) == 0 checks that the line starts with the prefix.
    EXPECT_EQ(line.rfind(loud_ + "  fail  loudness -18.2 LKFS", 0), 0U) << line;
    EXPECT_NE(line.find("  fail loudness: 平均ラウドネスが基準外です（-18.2 LKFS）"), std::string::npos) << line;
    ASSERT_TRUE(std::getline(lines, line));
    // For a file that cannot be read, every figure prints as "-" and expiry as "(none)". The
    // message carries the system's error text.
    EXPECT_EQ(line, missing + "  fail  loudness -  true peak -  silence - / - s  span -  expiry - (none)  fail format: "
                              "ファイルを読み込めません（No such file or directory）");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(good_ + "  pass  ", 0), 0U) << line;
    // Exactly three lines, one per path, with nothing after them.
    EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(CheckCommand, shouldRefuseAUsageErrorOrABadRulesFileWithExitCode2)
{
    // The minimum is given as a string where a number is wanted.
    const std::string rules = WriteText(dir_->File("bad.json"), R"({"loudness": {"min": "-25"}})");
    const std::string fifo = dir_->File("fifo.json");
    // Opening a named pipe for reading blocks until a writer appears, so keld must reject it
    // without waiting for data.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = WriteText(dir_->File("large.json"), "{}");
    // Extending the file to 50,000,000 bytes puts it past the 1 MiB limit. Everything after "{}"
    // is zero bytes.
    std::filesystem::resize_file(large, 50'000'000);
    struct Case {
        std::vector<std::string> arguments;
        std::string errorLine;
    };
    // The "--jobs 0" case has an empty error line, so only its exit code and empty stdout are
    // checked.
    const Case cases[] = {
        {{"check"}, "error: PATH is required"},
        {{"check", good_, "--today", "2099-12-30"}, "error: --today: not a date YYYY/MM/DD: 2099-12-30"},
        {{"check", good_, "--today", "2099/02/30"}, "error: --today: not a date YYYY/MM/DD: 2099/02/30"},
        {{"check", good_, "--jobs", "0"}, ""},
        {{"check", good_, "--rules", rules}, "error: bad rules file " + rules + ": loudness.min: not a number"},
        {{"check", good_, "--rules", dir_->File("none.json")},
         "error: bad rules file " + dir_->File("none.json") + ": cannot be read"},
        {{"check", good_, "--rules", fifo}, "error: bad rules file " + fifo + ": cannot be read"},
        {{"check", good_, "--rules", large}, "error: bad rules file " + large + ": larger than 1 MiB"},
    };
    ProcessOptions guarded;
    guarded.hangLimitSeconds = 30;  // a FIFO without a writer must not hold keld
    for (const Case& c : cases) {
        const ProcessResult result = RunKeld(c.arguments, guarded);
        // Exit code 2 keeps usage and rules errors apart from failing verdicts, which exit with 1.
        EXPECT_EQ(result.exitCode, 2) << c.arguments.back();
        EXPECT_EQ(result.out, "") << c.arguments.back();
        // Only the first stderr line is compared; any further lines are left unchecked.
        if (!c.errorLine.empty()) {
            ASSERT_FALSE(result.ErrLines().empty());
            EXPECT_EQ(result.ErrLines().front(), c.errorLine);
        }
    }
}

TEST_F(CheckCommand, shouldGiveEachFileAsAJsonObjectWithNullWhereNothingIsMeasured)
{
    // The missing file fails, so the run exits with 1.
    const Json json = CheckJson({good_, dir_->File("missing.wav")}, 1);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2U);
    const Json& good = json[0];
    EXPECT_EQ(good["path"], good_);
    EXPECT_EQ(good["fileName"], "a-good.wav");
    EXPECT_EQ(good["verdict"], "pass");
    EXPECT_EQ(good["span"], (Json{{"from", 0.5}, {"to", 3.5}, {"source", "marks"}}));
    EXPECT_NEAR(good["loudness"]["integrated"].get<double>(), -24.2, 0.1);
    EXPECT_TRUE(good["loudness"]["range"].is_number());
    EXPECT_NEAR(good["loudness"]["truePeak"].get<double>(), -24.0, 0.1);
    EXPECT_NEAR(good["loudness"]["samplePeak"].get<double>(), -24.0, 0.1);
    // The first sample of the sine is zero, so head silence is one frame longer than the 9600
    // silent frames: 9601 / 48000 ≈ 0.20002.
    EXPECT_EQ(good["silence"], (Json{{"head", 0.20002}, {"tail", 0.2}}));  // the sine starts at 0
    EXPECT_EQ(good["length"], (Json{{"span", 3.0}, {"contracted", 3.0}}));
    EXPECT_EQ(good["expiry"], (Json{{"date", "2099/12/31"}, {"state", "valid"}}));
    // A file with no finding still gets an empty array, not null.
    EXPECT_EQ(good["findings"], Json::array());

    const Json& missing = json[1];
    EXPECT_EQ(missing["verdict"], "fail");
    // Fields that nothing measured stay present with null values. Expiry state is the string
    // "none", not null.
    EXPECT_EQ(missing["span"], (Json{{"from", nullptr}, {"to", nullptr}, {"source", nullptr}}));
    EXPECT_EQ(missing["loudness"],
              (Json{{"integrated", nullptr}, {"range", nullptr}, {"truePeak", nullptr}, {"samplePeak", nullptr}}));
    EXPECT_EQ(missing["silence"], (Json{{"head", nullptr}, {"tail", nullptr}}));
    EXPECT_EQ(missing["length"], (Json{{"span", nullptr}, {"contracted", nullptr}}));
    EXPECT_EQ(missing["expiry"], (Json{{"date", nullptr}, {"state", "none"}}));
    ASSERT_EQ(missing["findings"].size(), 1U);
    EXPECT_EQ(missing["findings"][0]["rule"], "format");
    EXPECT_EQ(missing["findings"][0]["level"], "fail");
}

TEST_F(CheckCommand, shouldCheckEveryCandidateOfAFolderInTheScansOrder)
{
    // A folder argument expands to the candidates found in it.
    const Json json = CheckJson({folder_}, 1);
    // Four results: notes.txt is not a candidate.
    ASSERT_EQ(json.size(), 4U) << json.dump(1);
    const std::string names[] = {"a-good.wav", "b-44k.wav", "c-broken.wav", "d-loud.wav"};
    const std::string verdicts[] = {"pass", "fail", "fail", "fail"};
    // An empty entry means there is no finding to compare for that file.
    const std::string firstRules[] = {"", "format", "format", "loudness"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(json[i]["path"], folder_ + "/" + names[i]);
        EXPECT_EQ(json[i]["verdict"], verdicts[i]);
        if (!firstRules[i].empty()) {
            EXPECT_EQ(json[i]["findings"][0]["rule"], firstRules[i]);
        }
    }
    // The format message names rate, sample size and channels.
    EXPECT_EQ(json[1]["findings"][0]["message"], "形式が基準外です（44.1 kHz、16ビット、2ch）");
    EXPECT_EQ(json[2]["findings"][0]["message"].get<std::string>().rfind("ファイルを読み込めません（", 0), 0U);
}

TEST_F(CheckCommand, shouldFailAFolderThatHoldsNothingToCheck)
{
    TempDir dir;
    const std::string empty = dir.File("empty");
    const std::string nested = dir.File("nested");
    const std::string other = dir.File("other");
    std::filesystem::create_directories(empty);
    // The only wave file lies in a subfolder, and the scan does not find it there, so this folder
    // also holds nothing to check.
    std::filesystem::create_directories(nested + "/sub");
    WriteCommercial(nested + "/sub/a.wav", PassingSpan());
    std::filesystem::create_directories(other);
    WriteText(other + "/notes.txt", "x");
    // In both plain and JSON modes, each folder exits with 1 and one error line. JSON mode still
    // prints an empty array on stdout.
    for (const std::string& folder : {empty, nested, other}) {
        SCOPED_TRACE(folder);
        const std::string line = "error: no file to check in " + folder;
        ProcessResult result = RunKeld({"check", folder});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.ErrLines(), std::vector<std::string>{line});
        result = RunKeld({"check", "--json", folder});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Json::parse(result.out), Json::array());
        EXPECT_EQ(result.ErrLines(), std::vector<std::string>{line});
    }
    // The other paths are still checked; the run fails for the empty folder.
    const ProcessResult result = RunKeld({"check", empty, good_});
    EXPECT_EQ(result.exitCode, 1);
    // The good file is still checked and printed first, since the empty folder adds no line to
    // stdout.
    EXPECT_EQ(result.out.rfind(good_ + "  pass  ", 0), 0U) << result.out;
    EXPECT_EQ(result.ErrLines(), std::vector<std::string>{"error: no file to check in " + empty});
}

/// Counts the openings of files in the folders it watches, by name.
class OpenCounter {
public:
    // IN_NONBLOCK makes read return -1 once the queue is empty, which ends the loop in Take
    // instead of blocking.
    OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenCounter() { ::close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The watch descriptor maps back to its folder, so each event's name can be joined into a full
    // path. IN_OPEN reports opens of entries in that folder.
    void Watch(const std::string& folder) { folders_[::inotify_add_watch(fd_, folder.c_str(), IN_OPEN)] = folder; }

    /// The openings since the last call, by path (folders left out).
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> opened;
        // alignas lets the reinterpret_cast below read an aligned inotify_event header.
        alignas(inotify_event) char buffer[65536];
        // Reads until the queue is empty, so Take returns only what happened since the last call.
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Opens of folders are skipped. So are events with no name, which are about the
                // watched folder itself.
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0) {
                    ++opened[folders_[event->wd] + "/" + event->name];
                }
                // Each record is the fixed header followed by len bytes of name, so the next
                // record starts at header size plus len.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    int fd_;
    std::map<int, std::string> folders_;
};

TEST_F(CheckCommand, shouldOpenEachFileOfAFolderOnceWhetherItIsThereOrLinked)
{
    TempDir dir;
    const std::string disk = dir.File("disk");
    const std::string store = dir.File("store");
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(store);
    WriteCommercial(disk + "/a-here.wav", PassingSpan());
    WriteCommercial(store + "/b.wav", PassingSpan());
    Commercial slow;
    slow.span = PassingSpan();
    slow.rate = 44100;
    WriteCommercial(store + "/c.wav", slow);
    // The two real links point into store. d-folder.wav points to a folder and e-dangling.wav to
    // nothing; neither shows up among the three results.
    std::filesystem::create_symlink(store + "/b.wav", disk + "/b-linked.wav");
    std::filesystem::create_symlink(store + "/c.wav", disk + "/c-linked.wav");
    std::filesystem::create_symlink(store, disk + "/d-folder.wav");  // no candidate
    std::filesystem::create_symlink(store + "/gone.wav", disk + "/e-dangling.wav");

    OpenCounter counter;
    counter.Watch(disk);
    counter.Watch(store);
    // Opens are counted under the targets' paths in store, not under the links' names in disk.
    // Each real file must be opened exactly once per run.
    const std::map<std::string, int> once = {{disk + "/a-here.wav", 1}, {store + "/b.wav", 1}, {store + "/c.wav", 1}};
    ProcessOptions cached;
    cached.environment = {{"XDG_CACHE_HOME", dir.File("cache")}};
    // The first run goes without the cache. The second fills it and the third reads from it. Each
    // must open every file once.
    for (const bool withCache : {false, true, true}) {
        SCOPED_TRACE(withCache ? "with the cache" : "without the cache");
        std::vector<std::string> arguments = {"check", "--json", "--jobs", "1", disk};
        if (withCache) {
            arguments.push_back("--cache");
        }
        const ProcessResult result = RunKeld(arguments, cached);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // Take also drains the queue, so each run is counted on its own.
        EXPECT_EQ(counter.Take(), once);
        const Json json = Json::parse(result.out);
        // Three results: a-here, b-linked and c-linked, in that order.
        ASSERT_EQ(json.size(), 3U) << json.dump(1);
        EXPECT_EQ(json[0]["verdict"], "pass");
        EXPECT_EQ(json[1]["path"], disk + "/b-linked.wav");
        EXPECT_EQ(json[1]["verdict"], "pass");
        EXPECT_EQ(json[2]["findings"][0]["message"], "形式が基準外です（44.1 kHz、16ビット、2ch）");
    }
}

TEST_F(CheckCommand, shouldPrintResultsInTheOrderGivenWhateverOrderTheyFinishIn)
{
    // Longer files first, so that with several jobs the later ones finish first.
    std::vector<std::string> arguments = {"check", "--jobs", "4"};
    // Durations fall from 8.0 s for i = 0 to 8.0 - 7 * 0.9 = 1.7 s for i = 7.
    for (int i = 0; i < 8; ++i) {
        arguments.push_back(
            WriteCommercial(dir_->File("order" + std::to_string(i) + ".wav"), PassingSpan(8.0 - i * 0.9)));
        // good_ goes in after the fourth file, giving nine paths after "check --jobs 4".
        if (i == 3) {
            arguments.push_back(good_);
        }
    }
    const ProcessResult parallel = RunKeld(arguments);
    EXPECT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(parallel.err, "") << "no progress bar off a terminal";
    std::istringstream lines(parallel.out);
    std::string line;
    // Index 3 skips "check", "--jobs" and "4".
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(arguments[i] + "  pass  ", 0), 0U) << line;
    }
    EXPECT_FALSE(std::getline(lines, line));
    // arguments[2] is the jobs value. A run with one job must print the very same output.
    arguments[2] = "1";
    EXPECT_EQ(RunKeld(arguments).out, parallel.out);
}

TEST_F(CheckCommand, shouldFollowARulesFile)
{
    struct Case {
        std::string file;
        std::string rules;
        std::string verdict;
    };
    // With loudness off the loud file passes, and at level warn it warns. Raising the maximum to
    // -18.0 admits its -18.2.
    const Case cases[] = {
        {loud_, R"({"loudness": {"level": "off"}})", "pass"},
        {loud_, R"({"loudness": {"level": "warn"}})", "warn"},
        {loud_, R"({"loudness": {"max": -18.0}})", "pass"},
        {good_, R"({"silence-tail": {"min": 0.3, "max": 1.0}})", "fail"},
        {good_, R"({"silenceThreshold": -20})", "fail"},  // the -24 dBFS sine is silence then
        {good_, R"({"true-peak": {"max": -25}})", "warn"},
    };
    for (const Case& c : cases) {
        // The same rules file is rewritten for each case.
        const std::string rules = WriteText(dir_->File("rules.json"), c.rules);
        // Only a fail verdict exits with 1; a warning exits with 0.
        const Json json = CheckJson({c.file, "--rules", rules}, c.verdict == "fail" ? 1 : 0);
        EXPECT_EQ(json[0]["verdict"], c.verdict) << c.rules;
    }
}

TEST_F(CheckCommand, shouldJudgeTheExpiryAsOnTheDayGiven)
{
    struct Case {
        const char* today;
        const char* state;
        int exitCode;
    };
    // The record's expiry date is 2099/12/31.
    for (const Case c : {Case{"2100/01/01", "expired", 1}, Case{"2099/12/31", "near", 0}, Case{"2099/12/24", "near", 0},
                         Case{"2099/12/23", "valid", 0}}) {
        // The day after expiry gives expired and exit 1. From the day itself back to 2099/12/24,
        // seven days earlier, the state is near. On 2099/12/23 it is valid.
        const Json json = CheckJson({good_, "--today", c.today}, c.exitCode);
        EXPECT_EQ(json[0]["expiry"]["state"], c.state) << c.today;
    }
}

TEST_F(CheckCommand, shouldJudgeHeadSilenceToTheFrame)
{
    struct Case {
        std::uint64_t frames;
        const char* verdict;
    };
    // 4800 and 24000 frames are 0.1 s and 0.5 s, and both pass. 4320 (0.09 s) and 24480 (0.51 s)
    // fail, so both bounds are inclusive.
    for (const Case c : {Case{4320, "fail"}, Case{4800, "pass"}, Case{24000, "pass"}, Case{24480, "fail"}}) {
        // A cosine starts at its peak: the silence ends exactly where it begins.
        const Pcm span =
            Joined({Silence(c.frames), Sine(1000.0, -24.0, 3.0, 2, 48000, std::numbers::pi / 2), Silence(9600)});
        const std::string path = WriteCommercial(dir_->File("head.wav"), span);
        const Json json = CheckJson({path}, std::string(c.verdict) == "fail" ? 1 : 0);
        // Exact equality: head silence must be the frame count divided by 48000 with no rounding.
        EXPECT_EQ(json[0]["silence"]["head"].get<double>(), static_cast<double>(c.frames) / 48000) << c.frames;
        EXPECT_EQ(json[0]["verdict"], c.verdict) << c.frames;
    }
}

TEST_F(CheckCommand, shouldTakeUnchangedFilesFromTheCacheWithTheSameOutput)
{
    TempDir dir;
    const std::string folder = dir.File("disk");
    std::filesystem::create_directory(folder);
    WriteCommercial(folder + "/a-good.wav", PassingSpan());
    const std::string loud =
        WriteCommercial(folder + "/b-loud.wav", Joined({Silence(9600), Sine(1000.0, -18.0, 2.6), Silence(9600)}));
    ProcessOptions cached;
    cached.environment = {{"XDG_CACHE_HOME", dir.File("cache")}};
    // Cached runs set XDG_CACHE_HOME to this test's folder, so the database lands at
    // cache/keld/check.sqlite.
    const auto check = [&](bool withCache) {
        const ProcessResult result =
            withCache ? RunKeld({"check", folder, "--cache"}, cached) : RunKeld({"check", folder});
        EXPECT_EQ(result.err, "");
        return result.out;
    };
    const std::string plain = check(false);
    EXPECT_NE(plain.find("b-loud.wav  fail  loudness -18.2 LKFS"), std::string::npos) << plain;
    // Each cached run must print the same output as the plain one, and stderr must stay empty.
    EXPECT_EQ(check(true), plain) << "the run that fills the cache";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("cache/keld/check.sqlite")));
    EXPECT_EQ(check(true), plain) << "the run that reads it";

    // The loud file's content is replaced by a passing one of the same size
    // in place, and its modification time is put back: its status-change
    // time tells, and it is measured again.
    const auto modified = std::filesystem::last_write_time(loud);
    WriteCommercial(loud, PassingSpan());
    std::filesystem::last_write_time(loud, modified);
    const std::string measured = check(false);
    EXPECT_NE(measured.find("b-loud.wav  pass"), std::string::npos) << measured;
    // A cached run must show the fresh pass, not the stored fail.
    EXPECT_EQ(check(true), measured) << "the old verdict was served";

    // Moving the modification time one second later must also cause the file to be measured again;
    // the verdict stays pass.
    std::filesystem::last_write_time(loud, modified + std::chrono::seconds(1));
    EXPECT_EQ(check(true), measured) << "measured again once its modification time changed";

    // A damaged database: the same output and one warning line.
    WriteText(dir.File("cache/keld/check.sqlite"), std::string(3000, 'x'));
    const ProcessResult damaged = RunKeld({"check", folder, "--cache"}, cached);
    EXPECT_EQ(damaged.out, measured);
    EXPECT_EQ(damaged.ErrLines(), std::vector<std::string>{"warning: check cache " + dir.File("cache/keld/check.sqlite")
                                                           + " was damaged: made anew"});
    // The remade database then serves a run with an empty stderr.
    EXPECT_EQ(check(true), measured);
}

/// A folder "disk" with one passing commercial and a cache folder that keld
/// may make its own, both reachable by the user keld runs as (nobody when the
/// tests run as root).
class CheckCommandCache : public ::testing::Test {
protected:
    // 0755 on the temporary folder lets the unprivileged user reach into it. The folder, the file
    // and the cache are handed to that user.
    void SetUp() override
    {
        std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
        std::filesystem::create_directory(folder);
        std::filesystem::create_directory(dir.File("cache"));
        WriteCommercial(spot, PassingSpan());
        options.environment = {{"XDG_CACHE_HOME", dir.File("cache")}};
        options.user = UnprivilegedUser();
        // Without a user, the tests' own user already owns all three paths.
        if (options.user) {
            for (const std::string& path : {folder, spot, dir.File("cache")}) {
                ASSERT_EQ(::chown(path.c_str(), options.user->first, options.user->second), 0);
            }
        }
    }

    // Only fileSizeLimit is taken from extra; the environment and the user always come from
    // options.
    ProcessResult Check(bool withCache, const ProcessOptions& extra = {}) const
    {
        ProcessOptions run = options;
        run.fileSizeLimit = extra.fileSizeLimit;
        return withCache ? RunKeld({"check", folder, "--cache"}, run) : RunKeld({"check", folder}, run);
    }

    // dir is declared first, so it exists when the members below call dir.File.
    TempDir dir;
    const std::string folder = dir.File("disk");
    const std::string spot = dir.File("disk/a.wav");
    const std::string database = dir.File("cache/keld/check.sqlite");
    ProcessOptions options;
};

TEST_F(CheckCommandCache, shouldNeverServeTheVerdictOfAFileTheUserCannotReadNow)
{
    const ProcessResult filled = Check(true);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    EXPECT_EQ(filled.out.rfind(spot + "  pass  ", 0), 0U) << filled.out;

    // Mode 0 denies every read for the non-root user. The verdict stored while the file was
    // readable must not be served.
    ASSERT_EQ(::chmod(spot.c_str(), 0), 0);
    const ProcessResult cached = Check(true);
    EXPECT_EQ(cached.exitCode, 1) << cached.out;
    // The cached run must match the uncached one line for line.
    EXPECT_EQ(cached.out, Check(false).out);
    EXPECT_NE(cached.out.find("fail format: ファイルを読み込めません（Permission denied）"), std::string::npos)
        << cached.out;
    EXPECT_EQ(cached.err, "");
}

TEST_F(CheckCommandCache, shouldKeepACacheItCannotUseNowAsItIs)
{
    const ProcessResult filled = Check(true);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    ASSERT_TRUE(std::filesystem::is_regular_file(database));
    // This byte copy shows later that the database was left unchanged.
    const Bytes kept = ReadFileBytes(database);
    const std::string plain = Check(false).out;
    const std::vector<std::string> warning = {"warning: check cache " + database
                                              + " cannot be used now: checking without it"};

    // A read-only cache folder (the user's own choice): it stays so, and each run says so once.
    const std::string cacheFolder = dir.File("cache/keld");
    // With no write-ahead file beside it, the database file holds all of the cache, so comparing
    // its bytes is enough.
    ASSERT_FALSE(std::filesystem::exists(database + "-wal"));
    // 0500 lets the owner read and enter the folder but not write into it.
    ASSERT_EQ(::chmod(cacheFolder.c_str(), 0500), 0);
    for (int run = 0; run < 2; ++run) {
        const ProcessResult result = Check(true);
        EXPECT_EQ(result.out, plain);
        EXPECT_EQ(result.ErrLines(), warning);
        EXPECT_EQ(ReadFileBytes(database), kept);
    }
    // keld must leave the folder's mode as the user set it.
    EXPECT_EQ(std::filesystem::status(cacheFolder).permissions(), std::filesystem::perms(0500));
    // Write access comes back for the part below and for deleting the temporary folder.
    ASSERT_EQ(::chmod(cacheFolder.c_str(), 0700), 0);

    // A full disk: nothing can be written, and nothing is deleted.
    ProcessOptions full;
    full.fileSizeLimit = 1;
    for (int run = 0; run < 2; ++run) {
        const ProcessResult result = Check(true, full);
        EXPECT_EQ(result.out, plain);
        EXPECT_EQ(result.ErrLines(), warning);
        // Failing writes must neither remove nor truncate the database.
        ASSERT_TRUE(std::filesystem::is_regular_file(database));
        EXPECT_EQ(ReadFileBytes(database), kept);
    }
    // Once the limit is gone, a cached run prints the same output as before.
    EXPECT_EQ(Check(true).out, plain);
}

}  // namespace
}  // namespace keld::test
