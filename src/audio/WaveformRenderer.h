// The drawing of the waveform panel: two strip images, the left channel's and
// the right channel's, drawn from energy data. The panel shows these images
// as they are (they are its canvas); the keld command writes them to a PNG.
// Plain C++: the images are PixelImages, so that the keld command draws them
// without a GUI library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/EnergyData.h"
#include "audio/PixelImage.h"

namespace keld::audio {

/// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kStripBackground = 0xF4F4F4;
inline constexpr std::uint32_t kGuideLineColor = 0xC0C0C0;
inline constexpr std::uint32_t kWaveColor = 0x8A8A8A;
/// XORed onto the strips, so that drawing the cursor twice removes it.
inline constexpr std::uint32_t kCursorXor = 0xFFFF00;

/// Header fields of the energy data (little-endian u32).
inline constexpr std::size_t kEnergyChannelsAt = 556;
inline constexpr std::size_t kEnergyBytesPerValueAt = 560;
inline constexpr std::size_t kEnergyFramesPerBlockAt = 564;

class WaveformRenderer {
public:
    enum Strip : int { kLeft = 0, kRight = 1 };

    // ---- Data --------------------------------------------------------------
    std::vector<std::uint8_t> EnergyStream;                ///< header and records; empty before the first load
    std::array<std::uint8_t, kEnergyHeaderSize> Header{};  ///< the first 568 bytes (zero where missing)
    double SampleRate = 0;
    double FramesPerBlock = 0;
    std::uint32_t BlockCount = 0;
    double TotalScaled = 0;  ///< 1000 x FramesPerBlock x BlockCount

    // ---- Drawing state -------------------------------------------------------
    double PixelsPerBlock = 1.0;
    double ScrollScale = 0;  ///< left strip width / (0.1 x TotalScaled)
    int CursorX = 0;
    bool CursorHidden = true;  ///< no cursor on the images (nothing to erase)
    int ZoomFactor = 1;
    int VerticalScale = 1;                ///< 1..20
    std::vector<std::string> MarkerList;  ///< cue time texts; line i gets MarkerColor(i)

    /// Records drawn for `recordBytes` bytes of records: (bytes - 12) / (channels
    /// x bytesPerValue), 0 when bytes <= 12 or a record has no bytes. The last
    /// 12 bytes of records are never drawn.
    static std::uint32_t CountBlocks(std::uint32_t recordBytes, std::uint32_t channels, std::uint32_t bytesPerValue);

    /// Takes `energy` (header and records), `recordBytes` of which follow the
    /// header, played at `sampleRate`. Draws nothing; the cursor counts as
    /// hidden afterwards.
    void SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate);
    bool HasData() const { return !EnergyStream.empty(); }
    std::uint32_t Channels() const;
    std::uint32_t BytesPerValue() const;

    // ---- Images --------------------------------------------------------------
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    /// Sets the sizes of the two strips. A strip whose size changes gets a new
    /// image of the background colour (and the cursor counts as hidden); a
    /// size without area gives an empty image.
    void ResizeStrips(Size left, Size right);
    const PixelImage& Image(Strip strip) const { return images_[strip]; }
    /// Both strips in one image, the left channel's above the right one's.
    PixelImage Stacked() const;

    // ---- Drawing ---------------------------------------------------------------
    /// Background and the two guide lines at a quarter and three quarters of
    /// each strip's height.
    void ClearWaveform();
    /// The waveform of every record at horizontal zoom `zoom` (0 keeps
    /// PixelsPerBlock), then the markers. Nothing without data. Hides the cursor.
    void DrawWaveform(int zoom);
    /// Moves the cursor to `x`: erases the cursor at CursorX unless hidden,
    /// then XORs the vertical line at `x`.
    void DrawCursor(int x);

    /// Hundredths of a second of a time text "hh:mm:ss.cc" (characters 1-2,
    /// 4-5, 7-8, 10-11; a part that is no number counts 0).
    static int ParseMarkerTime(std::string_view text);
    /// Colour (0xRRGGBB) of marker line `line`: START, STANDBY, END, STOP;
    /// later lines keep the STOP colour.
    static std::uint32_t MarkerColor(int line);

private:
    std::uint16_t ValueAt(std::size_t offset) const;
    void DrawMarkers();
    void XorCursorLine(int x);

    std::array<PixelImage, 2> images_;
};

}  // namespace keld::audio
