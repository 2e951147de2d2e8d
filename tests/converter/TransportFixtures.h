// A file for the playback controls of the converter window: 16 s of 48 kHz
// 16-bit stereo with its cues at 2 s (START), 4 s (STANDBY), 15 s (END) and
// at its end (STOP).
#pragma once

#include <string>

#include "KeldFileBuilder.h"

namespace keld::converter::fixture {

inline constexpr int kRate = 48000;
inline constexpr int kFileMs = 16000;
inline constexpr int kStartMs = 2000;
inline constexpr int kStandbyMs = 4000;
inline constexpr int kEndMs = 15000;

inline std::uint32_t Frames(int milliseconds)
{
    return static_cast<std::uint32_t>(milliseconds) * (kRate / 1000);
}

/// Writes the file to `path` (with `bits` bits per sample) and returns `path`.
inline std::string WritePlayable(const std::string& path, std::uint16_t bits = 16)
{
    keld::test::KeldFileBuilder builder;
    builder.Fmt(2, kRate, bits);
    if (bits == 16) {
        builder.Data(Frames(kFileMs));
    } else {
        builder.DataBytes(keld::test::Bytes(std::size_t{Frames(kFileMs)} * 2 * bits / 8, 1));
    }
    return builder.CmcdChunk({{"CMLength", "11"}, {"CreationDate", "2004/07/01"}})
        .Marks(Frames(kStartMs), Frames(kStandbyMs), Frames(kEndMs), Frames(kFileMs))
        .WriteTo(path);
}

}  // namespace keld::converter::fixture
