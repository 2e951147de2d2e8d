// Energy data: 16-bit PCM condensed to the mean absolute amplitude of each
// channel over blocks of 384 sample frames, behind a 568-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

inline constexpr std::size_t kEnergyHeaderSize = 568;
inline constexpr std::uint32_t kEnergyFramesPerBlock = 384;

/// Receives a loading percentage.
using ProgressCallback = std::function<void(int percent)>;

/// Receives how many bytes of a file's samples have been read and fed so far,
/// and how many there are to read.
using PieceCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

/// The number of records (blocks of 384 frames) the energy data of `frames`
/// frames with `channels` channels holds: none for other channel counts than
/// 1 and 2.
std::size_t EnergyRecordCount(std::uint16_t channels, std::int32_t frames);

/// Builds energy data from samples that arrive piece by piece (as they are
/// read from a file): the same bytes and progress reports as
/// `BuildEnergyData` over all the pieces joined.
class EnergyBuilder {
public:
    /// `frames` is the number of frames that will be fed at most.
    EnergyBuilder(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                  ProgressCallback progress = {});

    /// Takes the next interleaved samples; pieces may end anywhere. Samples
    /// beyond `frames` frames are ignored.
    void Feed(std::span<const std::uint8_t> samples);

    /// Whether Feed still uses samples: records remain to be written.
    bool NeedsSamples() const { return doneBlocks_ < totalBlocks_; }

    /// The header and one record per whole block fed.
    std::vector<std::uint8_t> Finish();

private:
    void WriteBlocks(const std::uint8_t* samples, std::size_t blocks);

    std::vector<std::uint8_t> out_;
    ProgressCallback progress_;
    std::uint16_t channels_ = 0;
    std::size_t blockBytes_ = 0;   ///< bytes of one block of 384 frames (0: no records)
    std::size_t totalBlocks_ = 0;  ///< records to write at most
    std::size_t doneBlocks_ = 0;
    std::vector<std::uint8_t> partial_;  ///< the start of a block split between two pieces
};

/// Builds the energy data of the 16-bit PCM that lies at `position` (size
/// `size` bytes, clamped to the file) of the file `path`, reading it piece by
/// piece. False when the file cannot be read.
bool BuildEnergyDataFromFile(const std::string& path, std::uint64_t position, std::uint64_t size,
                             std::string_view sourceName, std::uint16_t channels, std::vector<std::uint8_t>& energy);

/// The same from the open file `fd`, read with pread in pieces of a fixed size
/// (the file offset stays where it is). `afterPiece` (may be empty) runs after
/// each piece has been fed. A file that gets shorter meanwhile ends the
/// samples where it ends. False when the file's size cannot be read or a read
/// fails; `energy` then holds what was built from the pieces before.
bool BuildEnergyDataFromDescriptor(int fd, std::uint64_t position, std::uint64_t size, std::string_view sourceName,
                                   std::uint16_t channels, std::vector<std::uint8_t>& energy,
                                   const PieceCallback& afterPiece = {});

/// Builds the energy data of `frames` frames of interleaved 16-bit signed
/// little-endian PCM with `channels` channels. `sourceName` is the source
/// file's name (a folder part is removed). Mono and stereo get one record per
/// whole block of 384 frames (2 or 4 bytes); other channel counts get the
/// header alone. Frames beyond what `samples` holds are not read. `progress`
/// (may be empty) receives 50 + 40 * j / N after block j, for j not a
/// multiple of 20.
std::vector<std::uint8_t> BuildEnergyData(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                                          std::span<const std::uint8_t> samples, const ProgressCallback& progress = {});

}  // namespace keld
