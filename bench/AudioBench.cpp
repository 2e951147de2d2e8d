// Benchmarks of the converter's audio side, each next to a baseline measured
// in the same run:
//
//   BM_ReadFile          the whole file read into memory (the converter's
//                        load itself is timed as a whole process: see
//                        bench/targets/converter-load.sh)
//
//   BM_FillStrips        baseline: filling both strip images of the panel
//                        with the background colour, nothing drawn
//   BM_RedrawPanel       a full redraw of the 731 x 155 waveform panel for the
//                        file (WaveformPanel::DrawWaveform at zoom 1)
//
// After the benchmarks the program plays the file for a few seconds through
// the default audio output and reports the intervals of the 30 ms position
// timer, with the GUI thread otherwise idle (no audio output: the timer is
// measured with the player stopped, and the report says so).
//
// The fixture is a 60-second stereo 48 kHz 16-bit sample written once per run
// into a private temporary folder and read once so that the page cache is warm.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSample.h"
#include "audio/EnergyData.h"
#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/UserPrompt.h"

namespace {

struct Fixture {
    std::filesystem::path folder;
    std::string path;
    std::uint64_t fileBytes = 0;
    std::string markers;  ///< the four cue times, one a line, as the panel takes them
};

Fixture gFixture;

bool SetUpFixture()
{
    if (!keld::bench::WriteSampleFolder("keld_audio_bench", gFixture.folder, gFixture.path)) {
        return false;
    }
    keld::SilentPrompt prompt;
    const auto file = keld::LoadKeldFile(gFixture.path, prompt);
    std::vector<std::uint8_t> bytes;
    if (!file || !keld::ReadWholeFile(gFixture.path, bytes)) {
        std::cerr << "error: cannot read the sample\n";
        return false;
    }
    gFixture.fileBytes = bytes.size();
    gFixture.markers =
        file->StartTime() + "\n" + file->StandbyTime() + "\n" + file->EndTime() + "\n" + file->StopTime();
    return true;
}

void TearDownFixture()
{
    keld::bench::RemoveBenchFolder(gFixture.folder);
}

// ---- A plain read ----

void BM_ReadFile(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        if (!keld::ReadWholeFile(gFixture.path, bytes)) {
            state.SkipWithError("cannot read the sample");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

// ---- Redrawing the panel ----

/// A 731 x 155 panel holding the sample's energy data and cue marks.
struct PanelFixture {
    keld::audio::WaveformPanel panel;
    PanelFixture()
    {
        panel.resize(731, 155);
        std::vector<std::uint8_t> bytes;
        keld::SilentPrompt prompt;
        const auto file = keld::LoadKeldFile(gFixture.path, prompt);
        std::vector<std::uint8_t> energy;
        if (file) {
            keld::BuildEnergyDataFromFile(gFixture.path, file->Summary.DataPosition, file->Summary.DataSize,
                                          file->Summary.FileName, file->Summary.Format.Channels, energy);
        }
        const auto recordBytes =
            static_cast<std::uint32_t>(energy.size() - std::min(energy.size(), keld::kEnergyHeaderSize));
        panel.SetEnergyData(std::move(energy), recordBytes, 48000);
        panel.SetMarkers(QString::fromStdString(gFixture.markers));
    }
};

void BM_FillStrips(benchmark::State& state)
{
    PanelFixture fixture;
    keld::audio::PixelImage left = fixture.panel.Canvas.Image(keld::audio::WaveformRenderer::kLeft);
    keld::audio::PixelImage right = fixture.panel.Canvas.Image(keld::audio::WaveformRenderer::kRight);
    for (auto _ : state) {
        left.Fill(0);
        right.Fill(0);
        benchmark::DoNotOptimize(left.Bits());
        benchmark::DoNotOptimize(right.Bits());
    }
}

void BM_RedrawPanel(benchmark::State& state)
{
    PanelFixture fixture;
    if (!fixture.panel.Canvas.HasData()) {
        state.SkipWithError("no energy data");
        return;
    }
    for (auto _ : state) {
        fixture.panel.DrawWaveform(1);
        benchmark::DoNotOptimize(fixture.panel.Canvas.Image(keld::audio::WaveformRenderer::kLeft).Bits());
    }
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_FillStrips)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_RedrawPanel)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.1);

// ---- The position timer during playback ----

std::vector<qint64>* gTicks = nullptr;
QElapsedTimer* gClock = nullptr;

void RecordTick()
{
    gTicks->push_back(gClock->nsecsElapsed());
}

/// Plays the sample for about `seconds` and prints the timer's intervals.
void ReportTimerJitter(int seconds)
{
    keld::SilentPrompt prompt;
    keld::audio::PlaybackEngine player(prompt);
    std::vector<qint64> ticks;
    QElapsedTimer clock;
    gTicks = &ticks;
    gClock = &clock;
    QObject::connect(&player, &keld::audio::PlaybackEngine::PositionChanged, &RecordTick);
    player.TakeFile(QString::fromStdString(gFixture.path));
    player.ResetPlayLength();
    clock.start();
    player.PlayFrom(0);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const bool playing = player.IsPlaying();
    loop.exec();
    const bool stillPlaying = player.IsPlaying();
    if (!stillPlaying) {
        // No output: a timer set as the player's (30 ms, precise), restarted at each tick as the player's is.
        ticks.clear();
        QTimer tick;
        tick.setInterval(30);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&tick] {
            tick.stop();
            RecordTick();
            tick.start();
        });
        tick.start();
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
    }
    player.StopPlayback();
    gTicks = nullptr;

    std::vector<double> intervals;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        intervals.push_back(static_cast<double>(ticks[i] - ticks[i - 1]) / 1e6);
    }
    std::printf("\nPosition timer (30 ms) over %d s, %s:\n", seconds,
                playing && stillPlaying ? "while the sample plays through the audio output"
                                        : "player stopped (the audio output could not play)");
    if (intervals.size() < 2) {
        std::printf("  too few ticks (%zu)\n", ticks.size());
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    double sum = 0;
    for (const double value : intervals) {
        sum += value;
    }
    const auto at = [&intervals](double fraction) {
        return intervals[static_cast<std::size_t>(fraction * static_cast<double>(intervals.size() - 1))];
    };
    std::printf("  ticks %zu, interval ms: mean %.3f  min %.3f  median %.3f  p95 %.3f  p99 %.3f  max %.3f\n",
                ticks.size(), sum / static_cast<double>(intervals.size()), intervals.front(), at(0.5), at(0.95),
                at(0.99), intervals.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!keld::bench::InitializeBenchmarks(argc, argv)) {
        return 2;
    }
    if (!SetUpFixture()) {
        TearDownFixture();
        return 1;
    }
    benchmark::AddCustomContext("fixture_bytes", std::to_string(gFixture.fileBytes));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* seconds = std::getenv("KELD_JITTER_SECONDS");
    ReportTimerJitter(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 5);
    TearDownFixture();
    return 0;
}
