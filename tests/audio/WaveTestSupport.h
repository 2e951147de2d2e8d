// What the waveform tests share: energy buffers built from record values, a
// player that records what the panel asks of it, and pixel helpers.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/EnergyData.h"
#include "audio/PanelPlayer.h"
#include "audio/PixelImageView.h"
#include "audio/WaveformRenderer.h"

namespace keld::audio::test {

/// Energy data of `channels` channels (the builder's header: 2 bytes per
/// value, 384 frames per block) followed by `values` in record order.
inline std::vector<std::uint8_t> Energy(std::uint16_t channels, const std::vector<std::uint16_t>& values)
{
    std::vector<std::uint8_t> energy = BuildEnergyData("test.wav", channels, 0, {});
    for (const std::uint16_t value : values) {
        energy.push_back(static_cast<std::uint8_t>(value & 0xFF));
        energy.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return energy;
}

/// `records` records of `channels` channels, every value `value`.
inline std::vector<std::uint8_t> FlatEnergy(std::uint16_t channels, std::size_t records, std::uint16_t value)
{
    return Energy(channels, std::vector<std::uint16_t>(records * channels, value));
}

inline std::uint32_t RecordBytes(const std::vector<std::uint8_t>& energy)
{
    return static_cast<std::uint32_t>(energy.size() - kEnergyHeaderSize);
}

/// 7503 stereo records of silence: BlockCount 7500, 60 s at 48 kHz.
inline constexpr std::size_t kMinuteRecords = 7503;
inline constexpr double kRate = 48000;

/// The rows of column `x` of `image` that have colour `rgb`.
inline std::vector<int> RowsOf(const QImage& image, int x, QRgb rgb)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) {
            rows.push_back(y);
        }
    }
    return rows;
}

/// first, first + 1, ..., last.
inline std::vector<int> Range(int first, int last)
{
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) {
        rows.push_back(y);
    }
    return rows;
}

inline QRgb Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

inline std::vector<int> RowsOf(const PixelImage& image, int x, QRgb rgb)
{
    return RowsOf(ImageView(image), x, rgb);
}

inline QRgb Rgb(const PixelImage& image, int x, int y)
{
    return Rgb(ImageView(image), x, y);
}

/// Records the panel's requests as lines ("StopPlayback", "ResetPlayLength",
/// "PlayFrom 1234", "SeekTo 1234").
class FakePanelPlayer final : public PanelPlayer {
public:
    void StopPlayback() override { calls.push_back("StopPlayback"); }
    void PlayFrom(int milliseconds) override { calls.push_back("PlayFrom " + std::to_string(milliseconds)); }
    void SeekTo(int milliseconds) override { calls.push_back("SeekTo " + std::to_string(milliseconds)); }
    void ResetPlayLength() override { calls.push_back("ResetPlayLength"); }
    bool IsPlaying() const override { return playing; }

    std::vector<std::string> calls;
    bool playing = false;
};

}  // namespace keld::audio::test
