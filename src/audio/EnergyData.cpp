#include "EnergyData.h"

#include <algorithm>
#include <cstring>

namespace keld {

namespace {

void PutU32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

/// |sample| of a little-endian 16-bit sample; |-32768| is 32768.
inline std::uint32_t AbsSample(const std::uint8_t* p)
{
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    return static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
}

}  // namespace

std::vector<std::uint8_t> BuildEnergyData(std::string_view sourceName, std::uint16_t channels, std::int32_t frames,
                                          std::span<const std::uint8_t> samples, const ProgressCallback& progress)
{
    std::vector<std::uint8_t> out(kEnergyHeaderSize, 0);
    std::memcpy(out.data(), "ENERGY FILE", 11);
    const std::size_t slash = sourceName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        sourceName.remove_prefix(slash + 1);
    }
    std::memcpy(out.data() + 32, sourceName.data(), std::min<std::size_t>(sourceName.size(), 511));
    PutU32(out.data() + 544, 1);
    std::memcpy(out.data() + 548, "line", 4);
    PutU32(out.data() + 552, 0);
    PutU32(out.data() + 556, channels);
    PutU32(out.data() + 560, 2);
    PutU32(out.data() + 564, kEnergyFramesPerBlock);

    if ((channels != 1 && channels != 2) || frames <= 0) {
        return out;
    }
    const std::size_t frameBytes = std::size_t{2} * channels;
    const std::size_t availableFrames = std::min<std::size_t>(static_cast<std::size_t>(frames), samples.size() / frameBytes);
    const std::size_t blocks = availableFrames / kEnergyFramesPerBlock;
    out.reserve(kEnergyHeaderSize + blocks * frameBytes);
    const std::size_t blockBytes = frameBytes * kEnergyFramesPerBlock;

    for (std::size_t j = 0; j < blocks; ++j) {
        const std::uint8_t* block = samples.data() + j * blockBytes;
        if (channels == 2) {
            std::uint32_t left = 0;
            std::uint32_t right = 0;
            for (std::size_t f = 0; f < kEnergyFramesPerBlock; ++f) {
                left += AbsSample(block + 4 * f);
                right += AbsSample(block + 4 * f + 2);
            }
            AppendU16(out, left / kEnergyFramesPerBlock);
            AppendU16(out, right / kEnergyFramesPerBlock);
        } else {
            std::uint32_t sum = 0;
            for (std::size_t f = 0; f < kEnergyFramesPerBlock; ++f) {
                sum += AbsSample(block + 2 * f);
            }
            AppendU16(out, sum / kEnergyFramesPerBlock);
        }
        if (progress && j % 20 != 0) {
            progress(static_cast<int>(50 + (j * 40) / blocks));
        }
    }
    return out;
}

}  // namespace keld
