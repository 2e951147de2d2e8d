// A plain picture for the waveform strips: rows of 32-bit pixels 0xFFRRGGBB,
// top row first, no padding between rows (the memory layout of an RGB32
// image, so that a window can show the pixels where they are). The drawing
// primitives are the few the strips need; each clips to the picture.
#pragma once

#include <cstdint>
#include <vector>

namespace keld::audio {

class PixelImage {
public:
    /// An empty picture (no pixels).
    PixelImage() = default;
    /// A `width` x `height` picture of `rgb`; empty when either is not positive.
    PixelImage(int width, int height, std::uint32_t rgb);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return pixels_.empty(); }
    const std::uint32_t* Bits() const { return pixels_.data(); }
    int BytesPerLine() const { return width_ * 4; }

    /// The pixel at (`x`, `y`), which must lie on the picture.
    std::uint32_t Pixel(int x, int y) const { return pixels_[Index(x, y)]; }

    /// Every pixel `rgb`.
    void Fill(std::uint32_t rgb);
    /// The pixels of columns [`left`, `right`) and rows [`top`, `bottom`), as
    /// far as they lie on the picture.
    void FillRect(int left, int top, int right, int bottom, std::uint32_t rgb);
    /// A one-pixel line from (`x1`, `y1`) to (`x2`, `y2`), both ends included,
    /// without antialiasing. Along the longer axis every row (or column) gets
    /// one pixel, chosen by a 16.16 fixed-point walk from the first end, so
    /// that a line that leaves the picture keeps the pixels it would have on it
    /// (lines are cut back to one pixel outside the picture first). A line of
    /// no length is one pixel.
    void DrawLine(int x1, int y1, int x2, int y2, std::uint32_t rgb);
    /// XORs `rgb` onto the pixels of column `x` (drawing it twice restores them).
    void XorColumn(int x, std::uint32_t rgb);
    /// Copies `source` with its top left corner at (`x`, `y`).
    void Draw(int x, int y, const PixelImage& source);

    bool operator==(const PixelImage&) const = default;

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    void Plot(int x, int y, std::uint32_t pixel);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace keld::audio
