// The player against a real sound server: files are played into a PulseAudio
// null sink while its monitor is recorded, and what was recorded is compared
// with the file's samples. The server is reached through PULSE_SERVER and its
// default output must be the null sink "nullsink" (scripts/test.sh starts
// one). Without it the tests are skipped, or fail when KELD_REQUIRE_AUDIO=1.
//
// Silence in a recording is exact zeros and the noise fixtures never have a
// zero sample, so "what was heard" is the recording without its silent frames;
// where the silence was tells when the sound stopped.
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KeldFileBuilder.h"
#include "NullSink.h"
#include "TestSupport.h"
#include "audio/AudioFilePlayer.h"
#include "audio/LevelMeter.h"
#include "audio/PlaybackEngine.h"

namespace keld::audio {
namespace {

constexpr int kRate = 48000;
constexpr int kFramesPerMs = kRate / 1000;
const char* const kSink = test::kNullSink;

/// Interleaved 16-bit stereo samples.
using Samples = std::vector<std::int16_t>;

std::size_t Frames(const Samples& samples)
{
    return samples.size() / 2;
}

/// Frames [first, last) of `samples`.
Samples Slice(const Samples& samples, std::size_t first, std::size_t last)
{
    return Samples(samples.begin() + static_cast<std::ptrdiff_t>(2 * first),
                   samples.begin() + static_cast<std::ptrdiff_t>(2 * last));
}

bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return done();
}

/// Why the tests cannot play (empty when they can).
std::string AudioUnavailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        return "parec (pulseaudio-utils) is not installed";
    }
    return test::NullSinkUnavailable();
}

/// Noise from `seed`, every sample 1000 to 20000 away from 0, left and right
/// independent: any few frames tell where in the file they come from.
Samples Noise(std::size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> magnitude(1000, 20000);
    Samples samples(frames * 2);
    for (std::int16_t& sample : samples) {
        const int value = magnitude(random);
        sample = static_cast<std::int16_t>((random() & 1) != 0 ? value : -value);
    }
    return samples;
}

/// 16-bit stereo.
QString WriteWave(const test::TempDir& dir, const Samples& samples, std::uint32_t rate = kRate)
{
    test::Bytes bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        test::AppendU16(bytes, static_cast<std::uint16_t>(sample));
    }
    return QString::fromStdString(
        test::KeldFileBuilder().Fmt(2, rate, 16).DataBytes(std::move(bytes)).WriteTo(dir.File("play.wav")));
}

/// Records the null sink's monitor, raw, while it exists.
class MonitorRecorder {
public:
    ~MonitorRecorder()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }

    /// Starts and waits until the monitor delivers (from then on everything
    /// played is in the recording).
    bool Start()
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { bytes_ += process_.readAllStandardOutput(); });
        process_.start(
            QStringLiteral("parec"),
            {QStringLiteral("--device=%1.monitor").arg(QLatin1String(kSink)), QStringLiteral("--rate=48000"),
             QStringLiteral("--channels=2"), QStringLiteral("--format=s16le"), QStringLiteral("--latency-msec=20")});
        return WaitFor([this] { return Frames() >= kRate / 10; });
    }

    /// Records `frames` more frames.
    bool RecordMore(std::size_t frames)
    {
        const std::size_t target = Frames() + frames;
        return WaitFor([&] { return Frames() >= target; });
    }

    /// How many frames at the end of the recording are silent.
    std::size_t TrailingSilence() const
    {
        std::size_t frames = 0;
        for (qsizetype end = bytes_.size() / 4 * 4; end >= 4 && bytes_.sliced(end - 4, 4) == QByteArray(4, 0);
             end -= 4) {
            ++frames;
        }
        return frames;
    }

    Samples Recording() const
    {
        Samples samples(Frames() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto low = static_cast<std::uint8_t>(bytes_[static_cast<qsizetype>(2 * i)]);
            const auto high = static_cast<std::uint8_t>(bytes_[static_cast<qsizetype>(2 * i + 1)]);
            samples[i] = static_cast<std::int16_t>(low | (high << 8));
        }
        return samples;
    }

private:
    std::size_t Frames() const { return static_cast<std::size_t>(bytes_.size()) / 4; }

    QProcess process_;
    QByteArray bytes_;
};

/// A recording split into what was heard (the frames that are not silent)
/// and the silence before and between.
struct Heard {
    Samples sound;
    std::size_t leadingSilence = 0;
    std::vector<std::pair<std::size_t, std::size_t>> gaps;  ///< after how many heard frames, how long
};

Heard Split(const Samples& recording)
{
    Heard heard;
    std::size_t silence = 0;
    for (std::size_t frame = 0; frame < Frames(recording); ++frame) {
        const std::int16_t left = recording[2 * frame];
        const std::int16_t right = recording[2 * frame + 1];
        if (left == 0 && right == 0) {
            ++silence;
            continue;
        }
        if (heard.sound.empty()) {
            heard.leadingSilence = silence;
        } else if (silence > 0) {
            heard.gaps.emplace_back(Frames(heard.sound), silence);
        }
        silence = 0;
        heard.sound.push_back(left);
        heard.sound.push_back(right);
    }
    return heard;
}

std::string Describe(const Heard& heard)
{
    std::ostringstream text;
    text << "leading silence " << heard.leadingSilence / kFramesPerMs << " ms; silent gaps:";
    for (const auto& [after, length] : heard.gaps) {
        text << " " << length << " frames after heard frame " << after << ";";
    }
    if (heard.gaps.empty()) {
        text << " none";
    }
    return text.str();
}

/// Where the first frames of `heard` are in `file` × `gain`, for messages.
std::string WhereIn(const Samples& file, const Samples& heard, double gain)
{
    const std::size_t probe = std::min<std::size_t>(64, Frames(heard));
    if (probe == 0) {
        return "nothing was heard";
    }
    for (std::size_t at = 0; at + probe <= Frames(file); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < 2 * probe && same; ++i) {
            same = std::abs(heard[i] - file[2 * at + i] * gain) < 1.0;
        }
        if (same) {
            return "what was heard starts at frame " + std::to_string(at) + " of the file";
        }
    }
    return "what was heard does not start with frames of the file";
}

/// Whether `heard` is `expected` × `gain`, every sample within 1 of the exact
/// product (at gain 1: identical). `file` is where `expected` was taken from.
::testing::AssertionResult SameSound(const Samples& heard, const Samples& expected, const Samples& file,
                                     double gain = 1.0)
{
    std::size_t mismatches = 0;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < std::min(heard.size(), expected.size()); ++i) {
        if (std::abs(heard[i] - expected[i] * gain) >= 1.0) {
            ++mismatches;
            first = first.value_or(i);
        }
    }
    if (heard.size() == expected.size() && mismatches == 0) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream why;
    why << "heard " << Frames(heard) << " frames, expected " << Frames(expected) << "; " << mismatches
        << " samples differ";
    if (first) {
        why << ", the first at frame " << *first / 2 << " (heard " << heard[*first] << ", expected "
            << expected[*first] * gain << ")";
    }
    why << "; " << WhereIn(file, heard, gain);
    return ::testing::AssertionFailure() << why.str();
}

double Ms(std::size_t frames)
{
    return static_cast<double>(frames) / kFramesPerMs;
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = AudioUnavailable();
        if (!reason.empty()) {
            if (test::AudioRequired()) {
                FAIL() << "KELD_REQUIRE_AUDIO=1 but the playback tests cannot play: " << reason;
            }
            GTEST_SKIP() << "no sound server for the playback tests (" << reason << "); scripts/test.sh starts one";
        }
        ASSERT_TRUE(recorder.Start()) << "parec records nothing from " << kSink << ".monitor";
    }

    /// Waits until `stopped` has been raised `count` times, then records on
    /// for a while (so everything played is in) and returns what was heard.
    Heard HeardUntilStopped(const QSignalSpy& stopped, int count = 1)
    {
        EXPECT_TRUE(WaitFor([&] { return stopped.count() >= count; })) << "playback did not end";
        EXPECT_TRUE(recorder.RecordMore(kRate / 2));
        return Split(recorder.Recording());
    }

    test::TempDir dir;
    MonitorRecorder recorder;
};

class PlaybackVolume : public Playback, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackVolume, shouldSendTheFileScaledByTheVolumeAndStopAtItsEnd)
{
    const int volume = GetParam();
    const Samples file = Noise(kRate * 3 / 2, 1);
    AudioFilePlayer player;
    ASSERT_TRUE(player.SetFileName(WriteWave(dir, file)));
    player.SetVolume(volume);
    QSignalSpy stopped(&player, &AudioFilePlayer::Stopped);
    player.Play();
    ASSERT_EQ(player.State(), AudioFilePlayer::Playing);
    const Heard heard = HeardUntilStopped(stopped);

    EXPECT_TRUE(SameSound(heard.sound, file, file, volume / 32768.0)) << Describe(heard);
    EXPECT_TRUE(heard.gaps.empty()) << Describe(heard);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(player.State(), 0);
    EXPECT_EQ(player.Position(), player.FileLength());
}

INSTANTIATE_TEST_SUITE_P(Volumes, PlaybackVolume, ::testing::Values(32768, 32767, 16384, 3000));

TEST_F(Playback, shouldHoldThePositionWhilePausedAndResumeWithoutLosingOrRepeatingSamples)
{
    const Samples file = Noise(kRate * 3, 2);
    AudioFilePlayer player;
    ASSERT_TRUE(player.SetFileName(WriteWave(dir, file)));
    QSignalSpy stopped(&player, &AudioFilePlayer::Stopped);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= 1000; }));
    player.Pause();
    EXPECT_EQ(player.State(), AudioFilePlayer::Playing | AudioFilePlayer::Paused);
    const qint64 paused = player.Position();
    ASSERT_TRUE(WaitFor([&] { return recorder.TrailingSilence() >= kRate / 2; })) << "the sound goes on while paused";
    EXPECT_EQ(player.Position(), paused);
    EXPECT_EQ(stopped.count(), 0);

    player.Restart();
    EXPECT_EQ(player.State(), AudioFilePlayer::Playing);
    const Heard heard = HeardUntilStopped(stopped);
    EXPECT_TRUE(SameSound(heard.sound, file, file)) << Describe(heard);
    ASSERT_EQ(heard.gaps.size(), 1U) << Describe(heard);
    EXPECT_NEAR(Ms(heard.gaps[0].first), static_cast<double>(paused), 100)
        << "the position held while paused is not where the sound stopped";
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(player.State(), 0);
}

TEST_F(Playback, shouldKeepThePositionWhenStoppedAndPlayOnFromThere)
{
    const Samples file = Noise(kRate * 3, 3);
    AudioFilePlayer player;
    ASSERT_TRUE(player.SetFileName(WriteWave(dir, file)));
    QSignalSpy stopped(&player, &AudioFilePlayer::Stopped);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= 1000; }));
    player.Stop();
    const qint64 stoppedAt = player.Position();
    EXPECT_EQ(player.State(), 0);
    ASSERT_TRUE(WaitFor([&] { return recorder.TrailingSilence() >= kRate / 2; })) << "the sound goes on after Stop";
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(player.Position(), stoppedAt);
    const Heard before = Split(recorder.Recording());
    EXPECT_TRUE(SameSound(before.sound, Slice(file, 0, Frames(before.sound)), file)) << Describe(before);
    EXPECT_NEAR(Ms(Frames(before.sound)), static_cast<double>(stoppedAt), 100)
        << "the position kept is not where the sound stopped";

    player.Play();
    const Heard heard = HeardUntilStopped(stopped, 2);
    ASSERT_GE(heard.sound.size(), before.sound.size());
    const Samples after(heard.sound.begin() + static_cast<std::ptrdiff_t>(before.sound.size()), heard.sound.end());
    EXPECT_TRUE(SameSound(after, Slice(file, static_cast<std::size_t>(stoppedAt * kFramesPerMs), Frames(file)), file))
        << Describe(heard);
    EXPECT_EQ(stopped.count(), 2);
}

TEST_F(Playback, shouldEndWhereTheRangeEndsThoughItsFramesAreNoWholeNumberOfMilliseconds)
{
    // At 44.1 kHz a ms is 44.1 frames: neither this file's end (1001.13 ms)
    // nor the play length 777 ms falls on a frame.
    AudioFilePlayer player;
    ASSERT_TRUE(player.SetFileName(WriteWave(dir, Noise(44150, 5), 44100)));
    QSignalSpy stopped(&player, &AudioFilePlayer::Stopped);
    const std::pair<qint64, qint64> ranges[] = {{0, player.FileLength()}, {300, 777}};
    for (const auto& [from, length] : ranges) {
        player.SetPosition(from);
        player.SetPlayLength(length);
        const int before = static_cast<int>(stopped.count());
        player.Play();
        ASSERT_TRUE(WaitFor([&] { return stopped.count() > before; }))
            << "no end of playback from " << from << " to " << length << " (position " << player.Position() << ")";
        EXPECT_EQ(player.State(), 0);
        EXPECT_EQ(player.Position(), length);
    }
}

/// The END and STOP cue preview as the transport runs it through the
/// converter's player: playback ends at the cue and starts 3 s before it (at
/// 0 for a cue less than 3 s in).
class PlaybackCuePreview : public Playback, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackCuePreview, shouldPlayExactlyTheThreeSecondsBeforeTheCue)
{
    const int cue = GetParam();
    const Samples file = Noise(kRate * 5, 4);
    test::RecordingPrompt prompt;
    PlaybackEngine player(prompt);
    AudioFilePlayer& output = player.Output();
    ASSERT_TRUE(output.SetFileName(WriteWave(dir, file)));
    QString shown;
    QObject::connect(&player, &PlaybackEngine::PlayTimeShown, [&shown](const QString& text) { shown = text; });
    QSignalSpy stopped(&output, &AudioFilePlayer::Stopped);

    const QString stopText = QStringLiteral("00:00:04.00");
    player.PlayRange(cue - 3000, cue, stopText);
    ASSERT_TRUE(player.IsPlaying());
    const Heard heard = HeardUntilStopped(stopped);

    const auto from = static_cast<std::size_t>(std::max(cue - 3000, 0) * kFramesPerMs);
    EXPECT_TRUE(SameSound(heard.sound, Slice(file, from, static_cast<std::size_t>(cue * kFramesPerMs)), file))
        << Describe(heard);
    EXPECT_TRUE(heard.gaps.empty()) << Describe(heard);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.Ticking());
    EXPECT_EQ(output.Position(), cue);
    EXPECT_EQ(shown, stopText);
    EXPECT_TRUE(prompt.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cues, PlaybackCuePreview, ::testing::Values(4000, 1500));

TEST_F(Playback, shouldShowTheLoudPassageOnTheMetersAndFallOnTheSilenceAfterIt)
{
    // 2 s of silence, 1 s of a square wave (left 0.8, right 0.4), 2.5 s of silence.
    Samples file(static_cast<std::size_t>(kRate) * 2 * 2, 0);
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(kRate); ++frame) {
        const int sign = (frame / 24) % 2 == 0 ? 1 : -1;
        file.push_back(static_cast<std::int16_t>(sign * 26214));
        file.push_back(static_cast<std::int16_t>(sign * 13107));
    }
    file.resize(file.size() + static_cast<std::size_t>(kRate) * 2 * 5 / 2, 0);
    AudioFilePlayer player;
    ASSERT_TRUE(player.SetFileName(WriteWave(dir, file)));
    LevelMeter left;
    LevelMeter right;
    QObject::connect(&player, &AudioFilePlayer::Levels, [&](double slot1, double slot2) {
        right.Feed(slot1);
        left.Feed(slot2);
    });
    player.SetVolume(16384);
    QSignalSpy stopped(&player, &AudioFilePlayer::Stopped);
    player.Play();

    ASSERT_TRUE(WaitFor([&] { return left.PeakLevel() > 0 || right.PeakLevel() > 0; })) << "the meters never rose";
    EXPECT_GE(player.Position(), 1000) << "the meters rose long before the loud passage was heard";
    EXPECT_NEAR(left.PeakLevel(), 0.4, 0.001);  // what is sent: the file at half volume
    EXPECT_NEAR(right.PeakLevel(), 0.2, 0.001);
    ASSERT_TRUE(WaitFor([&] { return left.PeakLevel() == 0 && right.PeakLevel() == 0; })) << "the meters never fell";
    EXPECT_EQ(player.State(), AudioFilePlayer::Playing) << "the meters fell only when playback ended";
    EXPECT_EQ(stopped.count(), 0);
}

}  // namespace
}  // namespace keld::audio
