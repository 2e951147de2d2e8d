/*
 * Condenses interleaved 16-bit PCM into energy data: a fixed header, then one little-endian
 * mean-amplitude value per channel for each whole block of 384 frames. EnergyBuilder holds the
 * output buffer, the count of blocks written against the most expected, and the bytes of a block
 * split between two pieces. Feed completes split blocks and hands runs of whole blocks to
 * WriteBlocks, which calls WriteRecords and reports progress; Finish hands the buffer back. The
 * file functions read a byte range with pread in fixed pieces into a builder, while
 * BuildEnergyData feeds one span at once.
 */
#include "audio/EnergyData.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "model/FileSystem.h"

// The summing loop is plain C++ that the compiler vectorises. Where the
// platform can pick a function version at load time (x86-64 ELF), it is also
// compiled for AVX2, which halves its cost; other machines run the baseline.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KELD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KELD_VECTOR_CLONES
#define KELD_VECTOR_CLONES
#endif

namespace keld {

namespace {

void PutU32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

void PutU16(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

/// |sample| of a little-endian 16-bit sample; |-32768| is 32768.
inline std::uint32_t AbsSample(const std::uint8_t* p)
{
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    // Negated in 32 bits, because 16 bits cannot hold 32768.
    return static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
}

/// Writes the records of `blocks` whole blocks of `channels` (1 or 2)
/// interleaved channels: per block and channel the mean of |sample| over
/// 384 frames, truncated, as a little-endian 16-bit value. Reads exactly
/// blocks * 384 * 2 * channels bytes of `samples`; writes blocks * 2 *
/// channels bytes of `records`. A sum is at most 384 * 32768 (fits 32 bits).
KELD_VECTOR_CLONES void WriteRecords(const std::uint8_t* samples, std::size_t blocks, unsigned channels,
                                     std::uint8_t* records)
{
    if (channels == 2) {
        for (std::size_t j = 0; j < blocks; ++j) {
            const std::uint8_t* block = samples + j * 4 * kEnergyFramesPerBlock;
            std::uint32_t left = 0;
            std::uint32_t right = 0;
            for (std::size_t f = 0; f < kEnergyFramesPerBlock; ++f) {
                left += AbsSample(block + 4 * f);
                right += AbsSample(block + 4 * f + 2);
            }
            // Truncating division: a left sum of 1000 gives 1000 / 384 = 2.
            PutU16(records + 4 * j, left / kEnergyFramesPerBlock);
            PutU16(records + 4 * j + 2, right / kEnergyFramesPerBlock);
        }
    } else {
        for (std::size_t j = 0; j < blocks; ++j) {
            const std::uint8_t* block = samples + j * 2 * kEnergyFramesPerBlock;
            std::uint32_t sum = 0;
            for (std::size_t f = 0; f < kEnergyFramesPerBlock; ++f) {
                sum += AbsSample(block + 2 * f);
            }
            PutU16(records + 2 * j, sum / kEnergyFramesPerBlock);
        }
    }
}

}  // namespace

std::size_t EnergyRecordCount(std::uint16_t channels, std::int32_t frames)
{
    // A frame count of zero or below, or any channel count other than 1 or 2, yields no records.
    if ((channels != 1 && channels != 2) || frames <= 0) {
        return 0;
    }
    // Whole blocks only: 1000 frames give 2 records, and the last 232 frames give none.
    return static_cast<std::size_t>(frames) / kEnergyFramesPerBlock;
}

EnergyBuilder::EnergyBuilder(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                             ProgressCallback progress)
    : out_(kEnergyHeaderSize, 0), progress_(std::move(progress)), channels_(channels)
{
    std::memcpy(out_.data(), "ENERGY FILE", 11);
    const std::size_t slash = sourceName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        sourceName.remove_prefix(slash + 1);
    }
    // out_ starts zero-filled and the name takes at most 511 bytes from offset 32, so byte 543
    // always stays 0 before the field at 544.
    std::memcpy(out_.data() + 32, sourceName.data(), std::min<std::size_t>(sourceName.size(), 511));
    PutU32(out_.data() + 544, 1);
    std::memcpy(out_.data() + 548, "line", 4);
    PutU32(out_.data() + 552, 0);
    PutU32(out_.data() + 556, channels);
    PutU32(out_.data() + 560, 2);
    PutU32(out_.data() + 564, kEnergyFramesPerBlock);

    // For other channel counts blockBytes_ stays 0, which makes Feed ignore all input and leaves
    // the header alone.
    if ((channels == 1 || channels == 2) && frames > 0) {
        // Example: stereo gives 2 * 2 * 384 = 1536 bytes per block.
        blockBytes_ = std::size_t{2} * channels * kEnergyFramesPerBlock;
        totalBlocks_ = EnergyRecordCount(channels, frames);
        out_.reserve(kEnergyHeaderSize + totalBlocks_ * 2 * channels);
    }
}

void EnergyBuilder::WriteBlocks(const std::uint8_t* samples, std::size_t blocks)
{
    const std::size_t recordBytes = std::size_t{2} * channels_;
    const std::size_t first = out_.size();
    out_.resize(first + blocks * recordBytes);
    // Without a listener all blocks go to WriteRecords in one call, so its loops run over many
    // blocks at once.
    if (!progress_) {
        WriteRecords(samples, blocks, channels_, out_.data() + first);
        doneBlocks_ += blocks;
        return;
    }
    // With a listener, block by block: block j is written before its report.
    for (std::size_t n = 0; n < blocks; ++n, ++doneBlocks_) {
        WriteRecords(samples + n * blockBytes_, 1, channels_, out_.data() + first + n * recordBytes);
        // doneBlocks_ is the index of the block just written; blocks 0, 20, 40 ... get no report.
        // With totalBlocks_ 100, block 21 reports 50 + 840 / 100 = 58.
        if (doneBlocks_ % 20 != 0) {
            progress_(static_cast<int>(50 + (doneBlocks_ * 40) / totalBlocks_));
        }
    }
}

void EnergyBuilder::Feed(std::span<const std::uint8_t> samples)
{
    if (blockBytes_ == 0) {
        return;
    }
    // Completes a block begun in an earlier piece. With 1536-byte blocks, 1000 bytes held and a
    // 2000-byte piece take 536, write one block and pass the remaining 1464 bytes on.
    if (!partial_.empty()) {
        const std::size_t take = std::min(blockBytes_ - partial_.size(), samples.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        if (partial_.size() < blockBytes_) {
            return;
        }
        // A block completed after every record is written is dropped.
        if (doneBlocks_ < totalBlocks_) {
            WriteBlocks(partial_.data(), 1);
        }
        partial_.clear();
    }
    // Never more blocks than remain, so totalBlocks_ caps the records however much is fed.
    const std::size_t whole = std::min(samples.size() / blockBytes_, totalBlocks_ - doneBlocks_);
    WriteBlocks(samples.data(), whole);
    samples = samples.subspan(whole * blockBytes_);
    // The tail shorter than a block is kept for the next piece only while records remain.
    if (doneBlocks_ < totalBlocks_) {
        partial_.assign(samples.begin(), samples.end());
    }
}

std::vector<std::uint8_t> EnergyBuilder::Finish()
{
    partial_.clear();
    return std::move(out_);
}

bool BuildEnergyDataFromFile(const std::string& path, std::uint64_t position, std::uint64_t size,
                             std::string_view sourceName, std::uint16_t channels, std::vector<std::uint8_t>& energy)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // When fd tests false the builder never runs, and energy keeps its old contents.
    return fd && BuildEnergyDataFromDescriptor(fd.Get(), position, size, sourceName, channels, energy);
}

bool BuildEnergyDataFromDescriptor(int fd, std::uint64_t position, std::uint64_t size, std::string_view sourceName,
                                   std::uint16_t channels, std::vector<std::uint8_t>& energy,
                                   const PieceCallback& afterPiece)
{
    struct stat info {};
    // If fstat fails, fileSize is 0, so start and end are both 0 and only the header is built
    // before false is returned.
    bool ok = ::fstat(fd, &info) == 0;
    const auto fileSize = ok ? static_cast<std::uint64_t>(info.st_size) : 0;
    const std::uint64_t start = std::min(position, fileSize);
    // end never passes the file: position 100 and size 1000 in a 600-byte file give start 100 and
    // end 600.
    const std::uint64_t end = start + std::min(size, fileSize - start);
    // Zero channels would divide by zero here; the builder then writes no records anyway.
    const std::uint64_t frameBytes = channels == 0 ? 1 : 2U * channels;
    EnergyBuilder builder(sourceName, channels,
                          static_cast<std::int32_t>(std::min<std::uint64_t>((end - start) / frameBytes, INT32_MAX)));
    // Pieces small enough to stay in the processor's cache between the read and the sums.
    std::vector<std::uint8_t> piece(std::size_t{1} << 17);
    // Once the builder holds every record, no further pieces are read.
    for (std::uint64_t at = start; ok && at < end && builder.NeedsSamples();) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at));
        const ssize_t got = PreadAll(fd, piece.data(), want, static_cast<off_t>(at));
        if (got <= 0) {
            ok = got == 0;  // the file got shorter: keep what was read
            break;
        }
        builder.Feed(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(got)));
        at += static_cast<std::uint64_t>(got);
        if (afterPiece) {
            // Counts are bytes from start, so done reaches end - start after the last piece.
            afterPiece(at - start, end - start);
        }
    }
    // Assigned on failure too, keeping the records built from earlier pieces.
    energy = builder.Finish();
    return ok;
}

std::vector<std::uint8_t> BuildEnergyData(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                                          std::span<const std::uint8_t> samples, const ProgressCallback& progress)
{
    EnergyBuilder builder(sourceName, channels, frames, progress);
    builder.Feed(samples);
    return builder.Finish();
}

}  // namespace keld
