// The player's parts that need no audio output: the loader, the play time
// text, the meter's movement.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "KeldFileBuilder.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "audio/AudioFilePlayer.h"
#include "audio/AudioOutput.h"
#include "audio/EnergyData.h"
#include "audio/LevelBallistics.h"
#include "audio/LevelMeter.h"
#include "audio/PlaybackEngine.h"

namespace keld::audio {
namespace {

using keld::test::StaysTrue;
using keld::test::WaitFor;

// 61234 ms shows 23 hundredths, so leftover milliseconds are dropped, not rounded. The last case
// pins that 65536 seconds show as zero and only the 120 ms remain.
TEST(PlayTimeText, shouldShowHoursMinutesSecondsAndHundredths)
{
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00.00"}, {61234, "00:01:01.23"}, {3723456, "01:02:03.45"}, {65536 * 1000 + 120, "00:00:00.12"}};
    for (const auto& [milliseconds, text] : cases) {
        EXPECT_EQ(PlaybackEngine::PlayTimeText(milliseconds), QString::fromLatin1(text)) << milliseconds;
    }
}

/// The percentages a load reports, from their formulas: one per 512-byte
/// block of the file that is not a multiple of 10, then one per block of the
/// energy data that is not a multiple of 20.
std::vector<int> LoadPercents(std::uint64_t fileSize, std::uint64_t energyBlocks)
{
    // The file phase runs from just above 5 up to 50. For 512 * 3 bytes, block 1 gives 5 + 1024 *
    // 45 / 1536 = 35 and block 2 gives 50.
    std::vector<int> percents;
    for (std::uint64_t i = 0; i < fileSize / 512; ++i) {
        if (i % 10 != 0) {
            percents.push_back(static_cast<int>(5 + (i + 1) * 512 * 45 / fileSize));
        }
    }
    // The energy phase runs from 50 to below 90. With 3 blocks, j = 1 gives 50 + 40 / 3 = 63 and j
    // = 2 gives 76.
    for (std::uint64_t j = 0; j < energyBlocks; ++j) {
        if (j % 20 != 0) {
            percents.push_back(static_cast<int>(50 + j * 40 / energyBlocks));
        }
    }
    return percents;
}

/// Whether `part` is `whole` with some elements left out.
bool IsSubsequence(const std::vector<int>& part, const std::vector<int>& whole)
{
    // Each match moves the search past itself, so order is kept and a repeated value in part needs
    // as many in whole; an empty part is always a subsequence.
    auto at = whole.begin();
    for (const int value : part) {
        at = std::find(at, whole.end(), value);
        if (at == whole.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

TEST(LoadProgress, shouldReportTheFilesBlocksThenTheEnergyBlocksSpreadOverOnePass)
{
    // File sizes and energy blocks; 512 * 21 ends with a block that reports
    // nothing, followed by the single energy block, which reports nothing either.
    const std::pair<std::uint64_t, std::uint64_t> shapes[] = {{1000, 0},     {512 * 25 + 7, 3}, {512 * 1100 + 3, 367},
                                                              {512 * 21, 1}, {512 * 3, 0},      {512 * 400, 45}};
    for (const auto& [fileSize, energyBlocks] : shapes) {
        const std::vector<int> expected = LoadPercents(fileSize, energyBlocks);
        // One step per whole 512-byte block of the file, then one per energy block.
        const std::uint64_t steps = fileSize / 512 + energyBlocks;
        std::vector<int> reports;
        LoadProgress stepByStep(fileSize, energyBlocks, [&](int percent) { reports.push_back(percent); });
        // Advance is called for every step up to the total, so every report the formulas give must
        // come out, in order.
        for (std::uint64_t done = 1; done <= steps; ++done) {
            stepByStep.Advance(done, steps);
        }
        stepByStep.Finish();
        EXPECT_EQ(reports, expected) << fileSize << " " << energyBlocks;

        // Pieces that do not line up with the steps, and a read that stops early.
        for (const std::uint64_t piece : {std::uint64_t{7}, std::uint64_t{4096}}) {
            reports.clear();
            LoadProgress inPieces(fileSize, energyBlocks, [&](int percent) { reports.push_back(percent); });
            for (std::uint64_t done = piece; done < 3000; done += piece) {
                // The read stops at 3000 of a stated 5000, in pieces that do not match the steps,
                // so only some reports may appear.
                inPieces.Advance(done, 5000);
            }
            // Finish must still bring the reports to the last expected percentage.
            inPieces.Finish();
            EXPECT_TRUE(IsSubsequence(reports, expected)) << fileSize << " " << energyBlocks << " " << piece;
            // -1 stands for no report on either side, as with the 1000-byte file, which has one
            // block (block 0, silent) and no energy.
            EXPECT_EQ(reports.empty() ? -1 : reports.back(), expected.empty() ? -1 : expected.back());
        }
    }
}

TEST(LevelMeter, shouldStandAtEvenStepsInDecibelsFromTheFloorToFullScale)
{
    const std::pair<double, double> cases[] = {{1.0, 1.0},   {2.0, 1.0},    {0.1, 2.0 / 3}, {0.01, 1.0 / 3},
                                               {0.001, 0.0}, {0.0001, 0.0}, {0.0, 0.0},     {-0.5, 0.0}};
    for (const auto& [level, fraction] : cases) {
        // The scale is linear in decibels over 60 dB: 0.1 is -20 dB and gives 2/3, and 0.01 is -40
        // dB and gives 1/3. Levels at -60 dB or below, and negative ones, give 0, and levels above
        // full scale give 1.
        EXPECT_NEAR(LevelMeter::Fraction(level), fraction, 1e-9) << level;
    }
}

TEST(LevelMeter, shouldLightTheBarToItsLevelInDecibelsWhereTheScaleMarksIt)
{
    // The clock always returns 1000 ms, so no time passes between Feed and the grab.
    LevelMeter meter(nullptr, [] { return std::int64_t{1000}; });  // time stands still: the bar does not fall
    meter.resize(5, 30);
    LevelMeterScale scale;
    // The scale is 30 pixels plus a margin above and below, so its marks sit one margin lower than
    // the meter's rows.
    scale.resize(28, 30 + 2 * LevelMeterScale::kMargin);
    const QColor background(24, 30, 36);
    for (const int db : {0, -20, -40}) {
        meter.Reset();
        meter.Feed(std::pow(10.0, db / 20.0));
        const QImage image = meter.grab().toImage();
        int top = image.height();
        // Column 2 is scanned from the bottom upward until it reaches the background; top ends as
        // the highest lit row, or the image height when nothing is lit.
        for (int y = image.height() - 1; y >= 0 && image.pixelColor(2, y) != background; --y) {
            top = y;
        }
        // 0 dB lights from row 0, -20 dB from row 10 and -40 dB from row 20.
        EXPECT_EQ(top, static_cast<int>(30 - (db + 60) / 60.0 * 30)) << db << " dBFS";
        EXPECT_EQ(scale.MarkY(db), top + LevelMeterScale::kMargin) << db << " dBFS";
    }
}

TEST(LevelBallistics, shouldJumpUpFallBackAndHoldThePeak)
{
    LevelBallistics meter;
    meter.Feed(1.0, 0);
    EXPECT_DOUBLE_EQ(meter.Bar(0), 1.0);
    EXPECT_DOUBLE_EQ(meter.Bar(500), 1.0 - LevelBallistics::kFallPerSecond * 0.5);
    EXPECT_DOUBLE_EQ(meter.Peak(500), 1.0);  // held
    meter.Feed(0.1, 500);                    // a quieter level does not pull the bar down
    // 0.1 lies below the falling bar, so the bar keeps falling. Together with the previous
    // expectation this makes 1 - kFallPerSecond * 0.5 equal 0.25, so kFallPerSecond is 1.5 here.
    EXPECT_DOUBLE_EQ(meter.Bar(500), 0.25);
    // The peak holds for kPeakHoldMs after it was set at 0 and then falls at the bar's rate, here
    // for 100 ms.
    EXPECT_DOUBLE_EQ(meter.Peak(LevelBallistics::kPeakHoldMs + 100), 1.0 - LevelBallistics::kFallPerSecond * 0.1);
    // After 2 s the bar would be at 1 - 3, so it stops at 0.
    EXPECT_DOUBLE_EQ(meter.Bar(2000), 0.0);
    EXPECT_DOUBLE_EQ(meter.Peak(5000), 0.0);
    meter.Feed(0.5, 6000);
    // A new level after both have fallen sets the peak at once.
    EXPECT_DOUBLE_EQ(meter.Peak(6000), 0.5);
}

/// Records what the loader hands over.
struct LoadRecord {
    // Counted by the queued handler, so it rises only once the event loop has turned.
    int finished = 0;
    // Counted by the receiver; a failed load leaves it unchanged.
    int energies = 0;
    std::vector<std::uint8_t> energy;
    std::uint32_t recordBytes = 0;
    int rate = 0;
    std::vector<int> percents;  ///< the load percentages reported since the last load began
};

class Loader : public ::testing::Test {
protected:
    // prompt is declared before player, so it exists when the player is built with it.
    Loader() : player(prompt)
    {
        // Clearing on each start keeps the percentages of one load apart from the ones before it.
        QObject::connect(&player, &PlaybackEngine::LoadBegun, [this] { record.percents.clear(); });
        QObject::connect(&player, &PlaybackEngine::LoadProgressed,
                         [this](int percent) { record.percents.push_back(percent); });
        QObject::connect(&player, &PlaybackEngine::LoadFinished, [this] {
            // This handler is connected directly, so it runs inside the emission and sees the
            // state at that moment.
            EXPECT_FALSE(player.Loading());  // the flag is cleared before the end is reported
        });
        // As the window takes it: at the event loop's next turn.
        QObject::connect(
            &player, &PlaybackEngine::LoadFinished, &player,
            [this] {
                ++record.finished;
                if (then) {
                    // then is cleared before it runs, so a then that starts a new load is not run
                    // again when that load ends.
                    std::exchange(then, nullptr)();
                }
            },
            Qt::QueuedConnection);
    }

    EnergyReceiver Receiver()
    {
        return [this](std::vector<std::uint8_t> energy, std::uint32_t bytes, int rate) {
            ++record.energies;
            record.recordBytes = bytes;
            record.rate = rate;
            // The energy data is the 568-byte header followed by the record bytes that bytes
            // counts.
            EXPECT_EQ(energy.size(), 568U + bytes);
            record.energy = std::move(energy);
        };
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    PlaybackEngine player;
    LoadRecord record;
    /// Runs once when the next end arrives.
    std::function<void()> then;
};

TEST_F(Loader, shouldHandTheEnergyDataOverAndPostTheEnd)
{
    const std::string path = test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 10).WriteTo(dir.File("a.wav"));
    player.StartLoading(QString::fromStdString(path), "a.wav", Receiver());
    ASSERT_TRUE(WaitFor([this] { return record.finished == 1; }));
    EXPECT_EQ(record.energies, 1);
    // 10 whole blocks of 384 stereo frames give 10 records of 4 bytes.
    EXPECT_EQ(record.recordBytes, 10U * 4);
    EXPECT_EQ(record.rate, 48000);
    EXPECT_FALSE(player.Loading());
}

TEST_F(Loader, shouldStreamTheSamplesIntoTheSameEnergyDataAsTheWholeFileInMemoryGives)
{
    // The samples as the file holds them, given to the builder in one piece,
    // are the reference; the marks and a document follow the data chunk.
    const std::vector<test::ChunkSpec> document = {test::Document(test::NoteId(1), "a.pdf", "%PDF")};
    struct Shape {
        const char* name;
        test::KeldFileBuilder file;
        std::uint16_t channels;
        bool sixteenBit;
    };
    test::Bytes oddBytes(384 * 4 * 100 + 3, 0x35);
    const Shape shapes[] = {
        {"stereo", test::KeldFileBuilder().Fmt(2).Data(384 * 300 + 100).Marks(0, 10, 20, 30, document), 2, true},
        {"mono", test::KeldFileBuilder().Fmt(1).Data(384 * 170 + 7, 1), 1, true},
        {"cut short",
         test::KeldFileBuilder().Fmt(2).Chunk({"data", test::Bytes(384 * 4 * 90 + 10, 0x71), 384 * 4 * 400}), 2, true},
        {"odd size", test::KeldFileBuilder().Fmt(2).DataBytes(oddBytes, "DATA").Marks(0, 1, 2, 3), 2, true},
        {"8-bit", test::KeldFileBuilder().Fmt(1, 48000, 8).DataBytes(test::Bytes(384 * 10, 0x90)), 1, false},
        {"3 channels", test::KeldFileBuilder().Fmt(3).Data(384 * 10, 3), 3, true},
    };
    for (const Shape& shape : shapes) {
        const test::Bytes bytes = shape.file.Build();
        const std::string path = dir.File(std::string(shape.name) + ".wav");
        test::WriteFileBytes(path, bytes);
        test::Bytes samples;
        for (const test::ParsedChunk& chunk : test::TopChunks(bytes)) {
            // The last chunk named data or DATA gives the samples the file really holds.
            if (chunk.id == "data" || chunk.id == "DATA") {
                samples = chunk.data;
            }
        }
        // Frames come from the bytes present, not from the chunk's stated size. An 8-bit file
        // counts as 0 frames, so its reference, like the 3-channel one, is the header alone.
        const auto frames = static_cast<std::int32_t>(shape.sixteenBit ? samples.size() / (2U * shape.channels) : 0);
        const std::vector<std::uint8_t> expected = BuildEnergyData("x.wav", shape.channels, frames, samples);

        const int finished = record.finished;
        player.StartLoading(QString::fromStdString(path), "x.wav", Receiver());
        ASSERT_TRUE(WaitFor([&] { return record.finished == finished + 1; })) << shape.name;
        EXPECT_EQ(record.energy, expected) << shape.name;
        EXPECT_EQ(record.rate, 48000) << shape.name;

        // The progress window climbs from 5 through the load's percentages
        // (as many as it has time to show) to the last one.
        std::vector<int> percents =
            LoadPercents(bytes.size(), (expected.size() - kEnergyHeaderSize) / (2U * shape.channels));
        // The first report of a load is 5.
        percents.insert(percents.begin(), 5);
        ASSERT_FALSE(record.percents.empty()) << shape.name;
        EXPECT_TRUE(IsSubsequence(record.percents, percents)) << shape.name;
        EXPECT_EQ(record.percents.back(), percents.back()) << shape.name;
    }
    // Each shape hands energy data over once, even those with only a header.
    EXPECT_EQ(record.energies, static_cast<int>(std::size(shapes)));
}

TEST_F(Loader, shouldEndCleanlyWhenTheFileIsCutShortWhileItLoads)
{
    constexpr std::uint32_t kFrames = 384 * 20000;
    const std::string path = test::KeldFileBuilder().Fmt(2, 48000).Data(kFrames).WriteTo(dir.File("a.wav"));
    player.StartLoading(QString::fromStdString(path), "a.wav", Receiver());
    // The file is about 30 MB and is cut to 5 MB while the worker reads it.
    ASSERT_EQ(::truncate(path.c_str(), 5000000), 0);
    ASSERT_TRUE(WaitFor([this] { return record.finished == 1; }));
    EXPECT_EQ(record.energies, 1);
    // Fewer samples can only give fewer records, at most the 80000 bytes of the whole file.
    EXPECT_LE(record.recordBytes, kFrames / 384 * 4);
    EXPECT_FALSE(player.Loading());
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Loader, shouldStartTheNextLoadRightWhenTheEndArrives)
{
    // A file of some megabytes: the worker takes a moment to free its copy after the end.
    const std::string path = test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 20000).WriteTo(dir.File("a.wav"));
    // Each round needs two ends: the load started below, and the one then starts from inside the
    // first end.
    for (int round = 0; round < 5; ++round) {
        then = [&] {
            EXPECT_FALSE(player.Loading());
            player.StartLoading(QString::fromStdString(path), "a.wav", Receiver());
        };
        const int finished = record.finished;
        player.StartLoading(QString::fromStdString(path), "a.wav", Receiver());
        ASSERT_TRUE(WaitFor([&] { return record.finished == finished + 2; })) << "round " << round;
    }
}

TEST_F(Loader, shouldEndAFailedLoadAndKeepTheOldDataWhereItWas)
{
    test::WriteFileBytes(dir.File("text.wav"), test::ToBytes("not a wave file"));
    for (const std::string& path : {dir.File("text.wav"), dir.File("missing.wav")}) {
        const int finished = record.finished;
        player.StartLoading(QString::fromStdString(path), "x.wav", Receiver());
        ASSERT_TRUE(WaitFor([&] { return record.finished == finished + 1; })) << path;
    }
    // Neither an unreadable file nor a missing one calls the receiver, so no energy replaces what
    // was held.
    EXPECT_EQ(record.energies, 0);  // the panel keeps what it held
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Loader, shouldRefusePlayAndStopWhileLoading)
{
    // A pipe keeps the loader waiting until it is fed.
    const std::string fifo = dir.File("pipe.wav");
    // Opening a FIFO for reading blocks until a writer opens it, so the load stays running.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    player.StartLoading(QString::fromStdString(fifo), "pipe.wav", Receiver());
    ASSERT_TRUE(player.Loading());
    player.PlayFrom(1000);
    player.StopPlayback();
    const test::RecordingPrompt::Message warning{UserPrompt::Kind::Warning, "ファイルの読み込み中です。"};
    // Each of the two refused calls gives the same warning.
    EXPECT_EQ(prompt.messages, (std::vector<test::RecordingPrompt::Message>{warning, warning}));
    EXPECT_FALSE(player.Ticking());

    player.StartLoading(QString::fromStdString(fifo), "pipe.wav", Receiver());  // no second worker
    std::signal(SIGPIPE, SIG_IGN);  // the loader may close the pipe before the feed has written
    // Four bytes, not a whole wave file, let the blocked load go on and end.
    std::thread feed([&] { test::WriteFileBytes(fifo, test::ToBytes("RIFF")); });
    feed.join();
    ASSERT_TRUE(WaitFor([this] { return record.finished == 1; }));
    // finished stays at 1 for 50 ms, so the second StartLoading began no load of its own.
    EXPECT_TRUE(StaysTrue([this] { return record.finished == 1; }, 50));
    prompt.messages.clear();
    player.StopPlayback();
    EXPECT_TRUE(prompt.messages.empty());  // the worker has ended: no warning any more
}

TEST(AudioOutputModule, shouldRefuseAModuleFileThatWouldHoldOrFaultTheLoader)
{
    test::TempDir dir;
    // The real module, whose path comes from a build definition, is the source of every damaged
    // copy below.
    const test::Bytes module = test::ReadFileBytes(KELD_AUDIO_OUTPUT_MODULE_FILE);
    ASSERT_GT(module.size(), 8192U);
    EXPECT_EQ(AudioModuleProblem(QStringLiteral(KELD_AUDIO_OUTPUT_MODULE_FILE)), QString());

    // Each case copies the whole module and changes one byte.
    const auto changed = [&](std::size_t offset, std::uint8_t value) {
        test::Bytes bytes = module;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        QString problem;
    };
    const auto write = [](test::Bytes bytes) {
        return [bytes = std::move(bytes)](const std::string& path) {
            test::WriteFileBytes(path, bytes);
        };
    };
    // Byte 18 is the low byte of the ELF header's machine field; swapping x86-64 and AArch64
    // always gives a machine other than the module's own.
    const std::uint8_t otherMachine = module[18] == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         QStringLiteral("not a regular file")},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         QStringLiteral("not a regular file")},
        {"empty", write({}), QStringLiteral("too small to be a module")},
        {"garbage", write(test::Bytes(65536, 0xA5)), QStringLiteral("not an ELF file")},
        {"cut short", write(test::Bytes(module.begin(), module.begin() + module.size() / 2)),
         QStringLiteral("cut short or damaged")},
        {"its header only", write(test::Bytes(module.begin(), module.begin() + 64)),
         QStringLiteral("cut short or damaged")},
        {"of the other ELF class", write(changed(EI_CLASS, ELFCLASS32)), QStringLiteral("not made for this machine")},
        {"of another machine", write(changed(18, otherMachine)), QStringLiteral("not made for this machine")},
        {"a program, not a shared object", write(changed(16, ET_EXEC)), QStringLiteral("not a shared object")},
        {"larger than any module",
         [](const std::string& path) {
             // Only the ELF magic is written; resizing then makes the file 100 million bytes long.
             test::WriteFileBytes(path, {0x7F, 'E', 'L', 'F'});
             std::filesystem::resize_file(path, 100'000'000);
         },
         QStringLiteral("too large to be a module")},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file; the first, module0.so, is the FIFO that the player uses
        // below.
        const std::string path = dir.File("module" + std::to_string(made++) + ".so");
        c.make(path);
        const QString file = QString::fromStdString(path);
        EXPECT_EQ(AudioModuleProblem(file), c.problem);
        // Never handed to the loader: no output, no fault, no wait.
        EXPECT_EQ(ModuleOutputMaker(file)(PcmFormat{48000, 2, 2}), nullptr);
    }

    // The player says what it says when there is no output.
    const std::string fifo = dir.File("module0.so");
    const std::string wave = test::KeldFileBuilder().Fmt(2, 48000).Data(48000 * 4).WriteTo(dir.File("a.wav"));
    AudioFilePlayer player;
    // The output maker for the FIFO gives no output, so Play must fail.
    player.SetOutputMaker(ModuleOutputMaker(QString::fromStdString(fifo)));
    ASSERT_TRUE(player.SetFileName(QString::fromStdString(wave)));
    QString said;
    QObject::connect(&player, &AudioFilePlayer::OutputFailed, [&](const QString& message) { said = message; });
    player.Play();
    EXPECT_EQ(said, QStringLiteral("音声出力装置を使用できません。再生することはできません。"));
    // The failed Play leaves the player stopped.
    EXPECT_EQ(player.State(), 0);
}

}  // namespace
}  // namespace keld::audio
