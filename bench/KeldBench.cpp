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
//   BM_CopyAndSync         baseline: what `cp FILE COPY` followed by `sync COPY`
//                          does, in this process: the copy is truncated and
//                          filled the way cp fills it (clone, else
//                          copy_file_range, else read/write), then reopened
//                          and flushed to disk with fsync
//   BM_SaveKeldFile        what `keld set FILE -o SAVED` does: LoadKeldFile,
//                          BuildChunkMap, RefreshImages, WriteKeldFile onto a
//                          SAVED left by the previous save (so the old one is
//                          renamed to the backup name and removed)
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
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "BenchSample.h"
#include "EnergyData.h"
#include "FileSystem.h"
#include "TBWFChunck.h"
#include "UserPrompt.h"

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
    std::string copyPath;                ///< target of the copy baseline, beside the sample
    std::string savedPath;               ///< target of the save, beside the sample
    std::string copyTechnique;           ///< how the copy baseline fills its target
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

/// How `CopyLikeCp` filled the target.
enum class CopyTechnique { Failed, Clone, CopyFileRange, ReadWrite };

const char* TechniqueName(CopyTechnique technique)
{
    switch (technique) {
    case CopyTechnique::Clone:
        return "clone (FICLONE)";
    case CopyTechnique::CopyFileRange:
        return "copy_file_range";
    case CopyTechnique::ReadWrite:
        return "read/write";
    case CopyTechnique::Failed:
        break;
    }
    return "failed";
}

/// Copies the rest of `in` to `out` through a 128 KiB buffer (cp's block size); false on an error.
bool ReadWriteCopy(int in, int out)
{
    std::vector<char> buffer(std::size_t{128} << 10);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!keld::WriteAllTo(out, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

/// Copies `from` into `to` as cp does on Linux: `to` is opened for writing and
/// truncated (created when missing), cloned when the file system shares
/// extents, else filled by copy_file_range, else by read/write in 128 KiB
/// blocks. Returns the technique that worked, or Failed.
CopyTechnique CopyLikeCp(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return CopyTechnique::Failed;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return CopyTechnique::Failed;
    }
    CopyTechnique technique = CopyTechnique::Failed;
    if (::ioctl(out, FICLONE, in) == 0) {
        technique = CopyTechnique::Clone;
    } else {
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        technique = CopyTechnique::CopyFileRange;
        bool copied = false;
        for (;;) {
            const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (moved < 0 && errno == EINTR) {
                continue;
            }
            if (moved == 0) {
                copied = true;
                break;
            }
            if (moved < 0) {
                break;
            }
        }
        if (!copied) {
            // No in-kernel copy between these files: start again with plain reads.
            technique = ::lseek(in, 0, SEEK_SET) == 0 && ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0
                                && ReadWriteCopy(in, out)
                            ? CopyTechnique::ReadWrite
                            : CopyTechnique::Failed;
        }
    }
    const bool closed = ::close(out) == 0;
    ::close(in);
    return closed ? technique : CopyTechnique::Failed;
}

/// What `sync FILE` does: opens `path` read-only and flushes it to disk. False on failure.
bool SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

/// The `keld set FILE -o TARGET` save without field changes; 0 when saved, as WriteKeldFile.
int SaveLikeKeldSet(const std::string& path, const std::string& target)
{
    keld::SilentPrompt prompt;
    const auto file = keld::LoadKeldFile(path, prompt);
    if (!file) {
        return -1;
    }
    file->BuildChunkMap(file->FilePath());
    file->RefreshImages();
    return file->WriteKeldFile(target, file->FilePath(), 3);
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

    // The copy and the save each leave their target for the next iteration to
    // replace; make both once here, and check that the save writes what it must.
    gFixture.copyPath = (gFixture.folder / "copy.wav").string();
    gFixture.savedPath = (gFixture.folder / "saved.wav").string();
    const CopyTechnique technique = CopyLikeCp(gFixture.path, gFixture.copyPath);
    gFixture.copyTechnique = TechniqueName(technique);
    if (technique == CopyTechnique::Failed || !SyncFile(gFixture.copyPath)) {
        std::cerr << "error: cannot copy the sample\n";
        return false;
    }
    if (SaveLikeKeldSet(gFixture.path, gFixture.savedPath) != 0) {
        std::cerr << "error: cannot save the sample\n";
        return false;
    }
    std::vector<std::uint8_t> saved;
    const auto reloaded = keld::LoadKeldFile(gFixture.savedPath, prompt);
    if (!reloaded || !keld::ReadWholeFile(gFixture.savedPath, saved)
        || !std::ranges::equal(DataChunk(saved, reloaded->Summary.DataPosition, reloaded->Summary.DataSize), samples)
        || reloaded->Summary.CmRecord != file->Summary.CmRecord || reloaded->Summary.Bext != file->Summary.Bext) {
        std::cerr << "error: the saved sample does not hold the sample's audio and records\n";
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

// ---- Target 3: the save against cp + sync of the same file ----

void BM_CopyAndSync(benchmark::State& state)
{
    for (auto _ : state) {
        if (CopyLikeCp(gFixture.path, gFixture.copyPath) == CopyTechnique::Failed || !SyncFile(gFixture.copyPath)) {
            state.SkipWithError("cannot copy the sample");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

void BM_SaveKeldFile(benchmark::State& state)
{
    for (auto _ : state) {
        if (SaveLikeKeldSet(gFixture.path, gFixture.savedPath) != 0) {
            state.SkipWithError("cannot save the sample");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFixture.fileBytes));
}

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
BENCHMARK(BM_CopyAndSync)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_SaveKeldFile)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);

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
    benchmark::AddCustomContext("copy_baseline", gFixture.copyTechnique);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TearDownFixture();
    return 0;
}
