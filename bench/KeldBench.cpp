// Benchmarks of the two hot paths of the keld tool, each next to a baseline
// measured in the same run:
//
//   BM_ReadFile            baseline: the whole file read into memory
//   BM_BuildEnergyFromFile the energy data built while the data chunk is read
//                          piece by piece (BuildEnergyDataFromFile)
//   BM_EnergyFromFile      keld energy's work: the summary load, then the same
//   BM_ReadAndBuildEnergy  the whole file read into memory, then BuildEnergyData
//   BM_BuildEnergyInMemory BuildEnergyData alone over the data chunk in memory
//
//   BM_StatOpenClose       baseline: stat() + open() + close() of the file
//   BM_ReadFirst4K         baseline: open(), read of the first 4096 bytes, close()
//   BM_LoadSummary         LoadKeldFile (create, CheckFile, all summary reads)
//
//   BM_MeasureSpan1Thread  the delivery check's whole measurement (SpanMeter:
//   BM_MeasureSpan2Threads loudness, peaks, silence, curve) over the data
//                          chunk in memory, on one thread and on two
//
// (The save is measured as whole processes: bench/targets/save.sh.)
//
// The fixture is a 60-second stereo 48 kHz 16-bit sample (59 s commercial
// plus half a second of lead-in and tail), written once per run into a
// private temporary folder and read once so that the page cache is warm.
// All timings are wall-clock time. Each benchmark is repeated (15 times by
// default, in random order); compare the medians (bench/compare.sh does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "BenchSample.h"
#include "audio/EnergyData.h"
#include "check/SpanMeasure.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/UserPrompt.h"

namespace {

/// The sample file shared by all benchmarks.
struct Fixture {
    std::filesystem::path folder;
    std::string path;
    std::uint64_t fileBytes = 0;
    std::uint64_t dataPosition = 0;  ///< byte offset of the data chunk's samples
    std::uint64_t dataBytes = 0;     ///< size of the data chunk in bytes
    std::uint16_t channels = 0;
    std::vector<std::uint8_t> contents;  ///< the whole file, for the in-memory benchmark
};

Fixture gFixture;

/// The data chunk of `bytes` as keld energy takes it: clamped to the file.
std::span<const std::uint8_t> DataChunk(const std::vector<std::uint8_t>& bytes, std::uint64_t position,
                                        std::uint64_t size)
{
    const std::uint64_t start = std::min<std::uint64_t>(position, bytes.size());
    const std::uint64_t count = std::min<std::uint64_t>(size, bytes.size() - start);
    return std::span<const std::uint8_t>(bytes).subspan(start, count);
}

/// Frames in `bytes` of 16-bit PCM, as keld energy counts them.
std::int32_t FramesOf(std::uint64_t bytes, std::uint16_t channels)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes / (2U * channels), INT32_MAX));
}

/// Name of the file system that holds `folder`, for the report.
std::string FileSystemName(const std::string& folder)
{
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) {
        return "unknown";
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case TMPFS_MAGIC:
        return "tmpfs (memory)";
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
        return "ext2/3/4";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlay";
    default:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "f_type 0x%lx", static_cast<unsigned long>(info.f_type));
    return text;
}

/// Writes the sample into a fresh private temporary folder, loads its summary
/// once and reads it once (warming the page cache). False with a message on stderr.
bool SetUpFixture()
{
    if (!keld::bench::WriteSampleFolder("keld_bench", gFixture.folder, gFixture.path)) {
        return false;
    }

    keld::SilentPrompt prompt;
    std::string reason;
    const auto file = keld::LoadKeldFile(gFixture.path, prompt, &reason);
    if (!file) {
        std::cerr << "error: cannot load the sample: " << reason << '\n';
        return false;
    }
    gFixture.dataPosition = file->Summary.DataPosition;
    gFixture.dataBytes = file->Summary.DataSize;
    gFixture.channels = file->Summary.Format.Channels;
    if (!keld::ReadWholeFile(gFixture.path, gFixture.contents)) {
        std::cerr << "error: cannot read the sample\n";
        return false;
    }
    gFixture.fileBytes = gFixture.contents.size();

    // The benchmarks are only meaningful on 60 s of stereo audio that gives
    // one record per block.
    constexpr std::uint64_t kSixtySecondsBytes = 60ULL * 48000 * 4;
    const auto samples = DataChunk(gFixture.contents, gFixture.dataPosition, gFixture.dataBytes);
    if (gFixture.channels != 2 || samples.size() != kSixtySecondsBytes
        || keld::BuildEnergyData("sample60.wav", 2, FramesOf(samples.size(), 2), samples).size()
               != keld::kEnergyHeaderSize + kSixtySecondsBytes / keld::kEnergyFramesPerBlock) {
        std::cerr << "error: the sample is not 60 s of stereo audio (" << gFixture.channels << " channels, "
                  << samples.size() << " data bytes)\n";
        return false;
    }

    return true;
}

void TearDownFixture()
{
    keld::bench::RemoveBenchFolder(gFixture.folder);
}

// ---- Target 1: energy data against a plain read ----

void BM_ReadFile(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;  // fresh each time, as in keld energy
        if (!keld::ReadWholeFile(gFixture.path, bytes)) {
            state.SkipWithError("cannot read the sample");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

/// The energy data built from the file, the data chunk's place known beforehand.
void BM_BuildEnergyFromFile(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::uint8_t> energy;
        if (!keld::BuildEnergyDataFromFile(gFixture.path, gFixture.dataPosition, gFixture.dataBytes, "sample60.wav",
                                           gFixture.channels, energy)) {
            state.SkipWithError("cannot read the sample");
            break;
        }
        benchmark::DoNotOptimize(energy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

/// What keld energy does before writing its output.
void BM_EnergyFromFile(benchmark::State& state)
{
    for (auto _ : state) {
        keld::SilentPrompt prompt;
        const auto file = keld::LoadKeldFile(gFixture.path, prompt);
        std::vector<std::uint8_t> energy;
        if (!file
            || !keld::BuildEnergyDataFromFile(gFixture.path, file->Summary.DataPosition, file->Summary.DataSize,
                                              file->Summary.FileName, file->Summary.Format.Channels, energy)) {
            state.SkipWithError("cannot read the sample");
            break;
        }
        benchmark::DoNotOptimize(energy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

/// The read and the build, with the data chunk's place known beforehand.
void BM_ReadAndBuildEnergy(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        if (!keld::ReadWholeFile(gFixture.path, bytes)) {
            state.SkipWithError("cannot read the sample");
            break;
        }
        const auto samples = DataChunk(bytes, gFixture.dataPosition, gFixture.dataBytes);
        const auto energy = keld::BuildEnergyData("sample60.wav", gFixture.channels,
                                                  FramesOf(samples.size(), gFixture.channels), samples);
        benchmark::DoNotOptimize(energy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

/// BuildEnergyData alone, over samples already in memory.
void BM_BuildEnergyInMemory(benchmark::State& state)
{
    const auto samples = DataChunk(gFixture.contents, gFixture.dataPosition, gFixture.dataBytes);
    for (auto _ : state) {
        const auto energy = keld::BuildEnergyData("sample60.wav", gFixture.channels,
                                                  FramesOf(samples.size(), gFixture.channels), samples);
        benchmark::DoNotOptimize(energy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}

// ---- Target 2: the summary load against touching the file ----

void BM_StatOpenClose(benchmark::State& state)
{
    for (auto _ : state) {
        struct stat info {};
        const int statResult = ::stat(gFixture.path.c_str(), &info);
        const int fd = ::open(gFixture.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (statResult != 0 || fd < 0) {
            state.SkipWithError("cannot open the sample");
            break;
        }
        benchmark::DoNotOptimize(info.st_size);
        ::close(fd);
    }
}

void BM_ReadFirst4K(benchmark::State& state)
{
    std::uint8_t buffer[4096];
    for (auto _ : state) {
        const int fd = ::open(gFixture.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer)) {
            state.SkipWithError("cannot read the sample");
            if (fd >= 0) {
                ::close(fd);
            }
            break;
        }
        benchmark::DoNotOptimize(buffer);
        ::close(fd);
    }
}

void BM_LoadSummary(benchmark::State& state)
{
    for (auto _ : state) {
        keld::SilentPrompt prompt;
        const auto file = keld::LoadKeldFile(gFixture.path, prompt);
        if (!file) {
            state.SkipWithError("cannot load the sample");
            break;
        }
        benchmark::DoNotOptimize(file->Summary.DataPosition);
    }
}

// ---- The delivery check's measurement of a 60 s stereo file in memory ----

void RunSpanMeter(benchmark::State& state, unsigned threads)
{
    const auto bytes = DataChunk(gFixture.contents, gFixture.dataPosition, gFixture.dataBytes);
    keld::WaveFormat format;
    format.FormatTag = 1;
    format.Channels = gFixture.channels;
    format.SamplesPerSec = 48000;
    format.BitsPerSample = 16;
    format.BlockAlign = static_cast<std::uint16_t>(2 * gFixture.channels);
    format.AvgBytesPerSec = 48000U * format.BlockAlign;
    const std::uint64_t frames = bytes.size() / format.BlockAlign;
    for (auto _ : state) {
        keld::check::SpanMeter meter(format, 0, frames, -60.0, threads);
        meter.FeedBytes(bytes);
        benchmark::DoNotOptimize(meter.Measurement().loudness.truePeak);
    }
}

void BM_MeasureSpan1Thread(benchmark::State& state)
{
    RunSpanMeter(state, 1);
}

void BM_MeasureSpan2Threads(benchmark::State& state)
{
    RunSpanMeter(state, 2);
}

// ---- Target 3: the save against cp + sync of the same file ----

// The millisecond-scale benchmarks run at least 0.2 s per repetition, the
// microsecond-scale ones 0.05 s; the repetitions come from the command line
// (main sets a default).
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_BuildEnergyFromFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_EnergyFromFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_ReadAndBuildEnergy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_BuildEnergyInMemory)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_StatOpenClose)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.05);
BENCHMARK(BM_ReadFirst4K)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.05);
BENCHMARK(BM_LoadSummary)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.05);
BENCHMARK(BM_MeasureSpan1Thread)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_MeasureSpan2Threads)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);

}  // namespace

int main(int argc, char** argv)
{
    if (!keld::bench::InitializeBenchmarks(argc, argv)) {
        return 2;
    }
    if (!SetUpFixture()) {
        TearDownFixture();
        return 1;
    }
    benchmark::AddCustomContext("fixture_bytes", std::to_string(gFixture.fileBytes));
    benchmark::AddCustomContext("fixture_data_bytes", std::to_string(gFixture.dataBytes));
    benchmark::AddCustomContext("fixture_file_system", FileSystemName(gFixture.folder.string()));
    benchmark::AddCustomContext("working_file_system", FileSystemName(keld::TemporaryFolder()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TearDownFixture();
    return 0;
}
