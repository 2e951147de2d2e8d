#include "audio/WaveformRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace keld::audio {

namespace {

/// Records at the end of the energy data that are not drawn (mono: six),
/// and one more for the part of a record that the audio does not fill.
constexpr double kUndrawnRecords = 7.0;

std::uint32_t U32At(const std::array<std::uint8_t, kEnergyHeaderSize>& header, std::size_t offset)
{
    return static_cast<std::uint32_t>(header[offset]) | static_cast<std::uint32_t>(header[offset + 1]) << 8
           | static_cast<std::uint32_t>(header[offset + 2]) << 16
           | static_cast<std::uint32_t>(header[offset + 3]) << 24;
}

/// The column of a position that may lie far outside a strip: truncated, and
/// kept within a range that the line drawing handles (such columns are off
/// the strip either way).
int Column(double x)
{
    constexpr double kFar = 1 << 24;
    return static_cast<int>(std::clamp(x, -kFar, kFar));
}

}  // namespace

std::uint32_t WaveformRenderer::CountBlocks(std::uint32_t recordBytes, std::uint32_t channels,
                                            std::uint32_t bytesPerValue)
{
    const std::uint64_t record = std::uint64_t{channels} * bytesPerValue;
    if (recordBytes <= 12 || record == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>((recordBytes - 12U) / record);
}

void WaveformRenderer::SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate)
{
    EnergyStream = std::move(energy);
    Header.fill(0);
    std::copy_n(EnergyStream.begin(), std::min(EnergyStream.size(), Header.size()), Header.begin());
    SampleRate = sampleRate;
    BlockCount = CountBlocks(recordBytes, Channels(), BytesPerValue());
    FramesPerBlock = U32At(Header, kEnergyFramesPerBlockAt);
    TotalScaled = 1000.0 * FramesPerBlock * BlockCount;
    CursorHidden = true;
}

std::uint32_t WaveformRenderer::Channels() const
{
    return U32At(Header, kEnergyChannelsAt);
}

std::uint32_t WaveformRenderer::BytesPerValue() const
{
    return U32At(Header, kEnergyBytesPerValueAt);
}

std::uint16_t WaveformRenderer::ValueAt(std::size_t offset) const
{
    // A record byte count larger than the data leaves the missing values 0.
    const std::size_t at = kEnergyHeaderSize + offset;
    if (at + 2 > EnergyStream.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(EnergyStream[at] | EnergyStream[at + 1] << 8);
}

void WaveformRenderer::ResizeStrips(Size left, Size right)
{
    const std::array<Size, 2> sizes{left, right};
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const Size now{images_[i].Width(), images_[i].Height()};
        const bool empty = sizes[i].width <= 0 || sizes[i].height <= 0;
        if (now == sizes[i] || (empty && images_[i].IsEmpty())) {
            continue;
        }
        images_[i] = PixelImage(sizes[i].width, sizes[i].height, kStripBackground);
        CursorHidden = true;
    }
}

PixelImage WaveformRenderer::Stacked() const
{
    const PixelImage& left = images_[kLeft];
    const PixelImage& right = images_[kRight];
    PixelImage both(std::max(left.Width(), right.Width()), left.Height() + right.Height(), kStripBackground);
    both.Draw(0, 0, left);
    both.Draw(0, left.Height(), right);
    return both;
}

void WaveformRenderer::ClearWaveform()
{
    for (PixelImage& image : images_) {
        image.Fill(kStripBackground);
        const int quarter = image.Height() / 4;
        image.DrawLine(0, quarter, image.Width(), quarter, kGuideLineColor);
        image.DrawLine(0, 3 * quarter, image.Width(), 3 * quarter, kGuideLineColor);
    }
}

void WaveformRenderer::DrawWaveform(int zoom)
{
    if (!HasData() || TotalScaled == 0) {
        return;
    }
    CursorHidden = true;
    ZoomFactor = zoom;
    const double width = images_[kLeft].Width();
    if (zoom != 0) {
        PixelsPerBlock = width / BlockCount / zoom;
        if (PixelsPerBlock == 0) {
            PixelsPerBlock = 1.0;
        }
    }
    ScrollScale = width / (0.1 * TotalScaled);

    // One zigzag per strip: for the first record of each pixel column a
    // stroke from the value to its mirror image, joined to the one before.
    const std::uint32_t valueBytes = BytesPerValue();
    const std::size_t recordBytes = std::size_t{Channels()} * valueBytes;
    const bool stereo = Channels() >= 2;
    const auto scale = static_cast<std::uint32_t>(VerticalScale);
    const int heightL = images_[kLeft].Height();
    const int heightR = images_[kRight].Height();
    struct Point {
        int x;
        int y;
    };
    std::array<Point, 2> pen{Point{0, heightL / 2}, Point{0, heightR / 2}};
    const auto lineTo = [this, &pen](Strip strip, int x, int y) {
        images_[strip].DrawLine(pen[strip].x, pen[strip].y, x, y, kWaveColor);
        pen[strip] = Point{x, y};
    };
    int last = -1;
    for (std::uint32_t p = 0; p < BlockCount; ++p) {
        const int x = Column(p * PixelsPerBlock);
        if (x == last) {
            continue;
        }
        last = x;
        const std::size_t record = std::size_t{p} * recordBytes;
        const std::uint32_t valueL = ValueAt(record);
        const std::uint32_t valueR = stereo ? ValueAt(record + valueBytes) : valueL;
        // Unsigned 32-bit arithmetic; a value beyond the strip is clipped.
        const auto yL = static_cast<int>(static_cast<std::uint32_t>(heightL) * (valueL * scale + 32768U) / 65535U);
        const auto yR = static_cast<int>(static_cast<std::uint32_t>(heightR) * (valueR * scale + 32768U) / 65535U);
        lineTo(kLeft, x, yL);
        lineTo(kLeft, x, heightL - yL);
        lineTo(kRight, x, yR);
        lineTo(kRight, x, heightR - yR);
    }
    DrawMarkers();
}

void WaveformRenderer::DrawMarkers()
{
    const int width = images_[kLeft].Width();
    const double seconds = BlockCount * FramesPerBlock / SampleRate;
    // The records left undrawn at the end of the data (at most six, and the
    // part of one that the data does not fill) lie right of the strip; a cue
    // among them, as a rule the STOP cue at the very end, is drawn at the
    // strip's right edge. Only a cue further out is not drawn.
    const double undrawn = kUndrawnRecords * FramesPerBlock / SampleRate * width / seconds;
    for (std::size_t i = 0; i < MarkerList.size(); ++i) {
        const double at = ParseMarkerTime(MarkerList[i]) * 0.01 * width / seconds;
        if (std::isnan(at) || at >= width + std::max(2.0, undrawn)) {
            continue;  // right of the strip (the line is two pixels wide, left of x)
        }
        const int x = std::clamp(Column(at), 2, std::max(width, 2));
        const std::uint32_t color = MarkerColor(static_cast<int>(std::min<std::size_t>(i, 3)));
        for (PixelImage& image : images_) {
            // Columns x - 1 and x, between row 2 and the row two short of the
            // bottom (on a strip lower than four rows these cross).
            const int bottom = image.Height() - 2;
            image.FillRect(x - 1, std::min(2, bottom), x + 1, std::max(2, bottom), color);
        }
    }
}

void WaveformRenderer::XorCursorLine(int x)
{
    for (PixelImage& image : images_) {
        image.XorColumn(x, kCursorXor);
    }
}

void WaveformRenderer::DrawCursor(int x)
{
    if (!CursorHidden) {
        XorCursorLine(CursorX);
    }
    CursorHidden = false;
    XorCursorLine(x);
    CursorX = x;
}

int WaveformRenderer::ParseMarkerTime(std::string_view text)
{
    // A part is a decimal number, signed or not, with blanks around it allowed.
    const auto part = [text](std::size_t from) {
        std::string_view digits = from < text.size() ? text.substr(from, 2) : std::string_view();
        const auto blank = [](char c) {
            return std::isspace(static_cast<unsigned char>(c)) != 0;
        };
        while (!digits.empty() && blank(digits.front())) {
            digits.remove_prefix(1);
        }
        while (!digits.empty() && blank(digits.back())) {
            digits.remove_suffix(1);
        }
        int sign = 1;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            sign = digits.front() == '-' ? -1 : 1;
            digits.remove_prefix(1);
        }
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return 0;
            }
            value = value * 10 + (c - '0');
        }
        return digits.empty() ? 0 : sign * value;
    };
    return ((part(0) * 60 + part(3)) * 60 + part(6)) * 100 + part(9);
}

std::uint32_t WaveformRenderer::MarkerColor(int line)
{
    static constexpr std::array<std::uint32_t, 4> kColors{0xF1E86C, 0xF49DF8, 0x6EC9F2, 0x9BF26E};
    return kColors[static_cast<std::size_t>(std::clamp(line, 0, 3))];
}

}  // namespace keld::audio
