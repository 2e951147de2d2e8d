// The player's parts that need no audio output: the loader, the play time
// text, the meter's movement.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>
#include <utility>

#include "KeldFileBuilder.h"
#include "LevelBallistics.h"
#include "TLevelMeter.h"
#include "TMOPlayer.h"
#include "TestSupport.h"
#include "WaitFor.h"

namespace keld::audio {
namespace {

using keld::test::StaysTrue;
using keld::test::WaitFor;

TEST(PlayTimeText, shouldShowHoursMinutesSecondsAndHundredths)
{
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00.00"}, {61234, "00:01:01.23"}, {3723456, "01:02:03.45"}, {65536 * 1000 + 120, "00:00:00.12"}};
    for (const auto& [milliseconds, text] : cases) {
        EXPECT_EQ(TMOPlayer::PlayTimeText(milliseconds), QString::fromLatin1(text)) << milliseconds;
    }
}

TEST(ReadInBlocks, shouldReadEverythingAndReportAfterBlocksThatAreNotAMultipleOfTen)
{
    test::TempDir dir;
    for (const std::size_t size :
         {std::size_t{1000}, std::size_t{512 * 25 + 7}, std::size_t{512 * 3}, std::size_t{512 * 1100 + 3}}) {
        test::Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        test::WriteFileBytes(dir.File("f"), bytes);
        std::vector<std::uint8_t> read;
        std::vector<std::uint64_t> blocks;
        std::vector<int> percents;
        ASSERT_TRUE(ReadInBlocks(dir.File("f"), read, [&](std::uint64_t block, int percent) {
            blocks.push_back(block);
            percents.push_back(percent);
        }));
        EXPECT_EQ(read, bytes) << size;
        std::vector<std::uint64_t> expected;
        for (std::uint64_t i = 0; i < size / 512; ++i) {
            if (i % 10 != 0) {
                expected.push_back(i);
            }
        }
        EXPECT_EQ(blocks, expected) << size;
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            EXPECT_EQ(percents[n], static_cast<int>(5 + (blocks[n] + 1) * 512 * 45 / size));
        }
    }
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(ReadInBlocks(dir.File("missing"), none, {}));
}

TEST(LevelMeter, shouldStandAtEvenStepsInDecibelsFromTheFloorToFullScale)
{
    const std::pair<double, double> cases[] = {{1.0, 1.0},   {2.0, 1.0},    {0.1, 2.0 / 3}, {0.01, 1.0 / 3},
                                               {0.001, 0.0}, {0.0001, 0.0}, {0.0, 0.0},     {-0.5, 0.0}};
    for (const auto& [level, fraction] : cases) {
        EXPECT_NEAR(TLevelMeter::Fraction(level), fraction, 1e-9) << level;
    }
}

TEST(LevelMeter, shouldLightTheBarToItsLevelInDecibelsWhereTheScaleMarksIt)
{
    TLevelMeter meter;
    meter.resize(5, 30);
    TLevelScale scale;
    scale.resize(28, 30 + 2 * TLevelScale::kMargin);
    const QColor background(24, 30, 36);
    for (const int db : {0, -20, -40}) {
        meter.Reset();
        meter.Feed(std::pow(10.0, db / 20.0));
        const QImage image = meter.grab().toImage();
        int top = image.height();
        for (int y = image.height() - 1; y >= 0 && image.pixelColor(2, y) != background; --y) {
            top = y;
        }
        EXPECT_EQ(top, static_cast<int>(30 - (db + 60) / 60.0 * 30)) << db << " dBFS";
        EXPECT_EQ(scale.MarkY(db), top + TLevelScale::kMargin) << db << " dBFS";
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
    EXPECT_DOUBLE_EQ(meter.Bar(500), 0.25);
    EXPECT_DOUBLE_EQ(meter.Peak(LevelBallistics::kPeakHoldMs + 100), 1.0 - LevelBallistics::kFallPerSecond * 0.1);
    EXPECT_DOUBLE_EQ(meter.Bar(2000), 0.0);
    EXPECT_DOUBLE_EQ(meter.Peak(5000), 0.0);
    meter.Feed(0.5, 6000);
    EXPECT_DOUBLE_EQ(meter.Peak(6000), 0.5);
}

/// Records what the loader hands over.
struct LoadRecord {
    int tag = 1;
    int finished = 0;
    int energies = 0;
    std::uint32_t recordBytes = 0;
    int rate = 0;
};

class LoadTarget : public QObject {
public:
    explicit LoadTarget(LoadRecord& record) : record_(record) {}
    bool event(QEvent* event) override
    {
        if (event->type() == LoadFinishedEvent::kType) {
            EXPECT_EQ(record_.tag, 0);  // the flag is cleared before the end arrives
            ++record_.finished;
            if (then) {
                std::exchange(then, nullptr)();
            }
            return true;
        }
        return QObject::event(event);
    }

    /// Runs once when the next end arrives.
    std::function<void()> then;

private:
    LoadRecord& record_;
};

class Loader : public ::testing::Test {
protected:
    Loader() : player(prompt, nullptr), target(record)
    {
        player.SetLoadTarget(&target, [this](int tag) { record.tag = tag; });
    }

    EnergyReceiver Receiver()
    {
        return [this](std::vector<std::uint8_t> energy, std::uint32_t bytes, int rate) {
            ++record.energies;
            record.recordBytes = bytes;
            record.rate = rate;
            EXPECT_EQ(energy.size(), 568U + bytes);
        };
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    TMOPlayer player;
    LoadRecord record;
    LoadTarget target;
};

TEST_F(Loader, shouldHandTheEnergyDataOverAndPostTheEnd)
{
    const std::string path = test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 10).WriteTo(dir.File("a.wav"));
    player.StartLoading(QString::fromStdString(path), "a.wav", Receiver());
    ASSERT_TRUE(WaitFor([this] { return record.finished == 1; }));
    EXPECT_EQ(record.energies, 1);
    EXPECT_EQ(record.recordBytes, 10U * 4);
    EXPECT_EQ(record.rate, 48000);
    EXPECT_FALSE(player.Loading());
}

TEST_F(Loader, shouldStartTheNextLoadRightWhenTheEndArrives)
{
    // A file of some megabytes: the worker takes a moment to free its copy after the end.
    const std::string path = test::KeldFileBuilder().Fmt(2, 48000).Data(384 * 20000).WriteTo(dir.File("a.wav"));
    for (int round = 0; round < 5; ++round) {
        target.then = [&] {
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
        record.tag = 1;
        const int finished = record.finished;
        player.StartLoading(QString::fromStdString(path), "x.wav", Receiver());
        ASSERT_TRUE(WaitFor([&] { return record.finished == finished + 1; })) << path;
    }
    EXPECT_EQ(record.energies, 0);  // the panel keeps what it held
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Loader, shouldRefusePlayAndStopWhileLoading)
{
    // A pipe keeps the loader waiting until it is fed.
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    player.StartLoading(QString::fromStdString(fifo), "pipe.wav", Receiver());
    ASSERT_TRUE(player.Loading());
    player.PlayFrom(1000);
    player.StopPlayback();
    const test::RecordingPrompt::Message warning{UserPrompt::Kind::Warning, "ファイルの読み込み中です。"};
    EXPECT_EQ(prompt.messages, (std::vector<test::RecordingPrompt::Message>{warning, warning}));
    EXPECT_FALSE(player.MMHiTimer1.isActive());

    player.StartLoading(QString::fromStdString(fifo), "pipe.wav", Receiver());  // no second worker
    std::signal(SIGPIPE, SIG_IGN);  // the loader may close the pipe before the feed has written
    std::thread feed([&] { test::WriteFileBytes(fifo, test::ToBytes("RIFF")); });
    feed.join();
    ASSERT_TRUE(WaitFor([this] { return record.finished == 1; }));
    EXPECT_TRUE(StaysTrue([this] { return record.finished == 1; }, 50));
    prompt.messages.clear();
    player.StopPlayback();
    EXPECT_TRUE(prompt.messages.empty());  // the worker has ended: no warning any more
}

}  // namespace
}  // namespace keld::audio
