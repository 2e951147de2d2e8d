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

/// Builds the energy data of `frames` frames of interleaved 16-bit signed
/// little-endian PCM with `channels` channels. `sourceName` is the source
/// file's name (a folder part is removed). Mono and stereo get one record per
/// whole block of 384 frames (2 or 4 bytes); other channel counts get the
/// header alone. Frames beyond what `samples` holds are not read. `progress`
/// (may be empty) receives 50 + 40 * j / N after block j, for j not a
/// multiple of 20.
std::vector<std::uint8_t> BuildEnergyData(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                                          std::span<const std::uint8_t> samples,
                                          const ProgressCallback& progress = {});

}  // namespace keld
