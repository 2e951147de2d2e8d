#include "audio/PixelImage.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace keld::audio {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000U;
constexpr std::uint32_t kRgbBits = 0x00FFFFFFU;

/// A line's ends in pixel coordinates.
struct LineEnds {
    double x1;
    double y1;
    double x2;
    double y2;
};

/// Cuts the ends of `line` back to the box [xmin, xmax] x [ymin, ymax],
/// horizontally first; false when the line misses the box. The cut ends are
/// computed in floating point, so that far-away ends cannot overflow the
/// fixed-point walk.
bool CutToBox(LineEnds& line, double xmin, double xmax, double ymin, double ymax)
{
    auto& [x1, y1, x2, y2] = line;
    if (x1 < xmin) {
        if (x2 <= xmin) {
            return false;
        }
        y1 += (y2 - y1) / (x2 - x1) * (xmin - x1);
        x1 = xmin;
    } else if (x1 > xmax) {
        if (x2 >= xmax) {
            return false;
        }
        y1 += (y2 - y1) / (x2 - x1) * (xmax - x1);
        x1 = xmax;
    }
    if (x2 < xmin) {
        y2 += (y2 - y1) / (x2 - x1) * (xmin - x2);
        x2 = xmin;
    } else if (x2 > xmax) {
        y2 += (y2 - y1) / (x2 - x1) * (xmax - x2);
        x2 = xmax;
    }
    if (y1 < ymin) {
        if (y2 <= ymin) {
            return false;
        }
        x1 += (x2 - x1) / (y2 - y1) * (ymin - y1);
        y1 = ymin;
    } else if (y1 > ymax) {
        if (y2 >= ymax) {
            return false;
        }
        x1 += (x2 - x1) / (y2 - y1) * (ymax - y1);
        y1 = ymax;
    }
    if (y2 < ymin) {
        x2 += (x2 - x1) / (y2 - y1) * (ymin - y2);
        y2 = ymin;
    } else if (y2 > ymax) {
        x2 += (x2 - x1) / (y2 - y1) * (ymax - y2);
        y2 = ymax;
    }
    return true;
}

/// 26.6 fixed point of a coordinate (truncated).
int Fixed26Dot6(double value)
{
    return static_cast<int>(value * 64.0);
}

/// Walks a line given in 26.6 fixed point from (`a1`, `b1`) to (`a2`, `b2`)
/// along its longer axis a, extended by half a pixel at both ends, and calls
/// `plot(a, b)` once for each pixel centre of a it passes; b is followed in
/// 16.16 fixed point and truncated.
template <typename Plot>
void WalkMajorAxis(int a1, int b1, int a2, int b2, Plot plot)
{
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const std::int64_t step = std::int64_t{b2 - b1} * 65536 / (a2 - a1);
    std::int64_t b = std::int64_t{b1} * 1024 - (step >> 1);
    a1 -= 32;
    a2 += 32;
    int a = (a1 + 32) >> 6;
    const int end = (a2 + 32) >> 6;
    if (a == end) {
        return;
    }
    const int round = step > 0 ? 32 : 0;
    b += ((std::int64_t{a} * 64 + round - a1) * step) >> 6;
    for (; a < end; ++a, b += step) {
        plot(a, static_cast<int>(b >> 16));
    }
}

}  // namespace

PixelImage::PixelImage(int width, int height, std::uint32_t rgb)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kOpaque | rgb);
}

void PixelImage::Fill(std::uint32_t rgb)
{
    std::fill(pixels_.begin(), pixels_.end(), kOpaque | rgb);
}

void PixelImage::FillRect(int left, int top, int right, int bottom, std::uint32_t rgb)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            pixels_[Index(x, y)] = kOpaque | rgb;
        }
    }
}

void PixelImage::Plot(int x, int y, std::uint32_t pixel)
{
    if (x >= 0 && x < width_ && y >= 0 && y < height_) {
        pixels_[Index(x, y)] = pixel;
    }
}

void PixelImage::DrawLine(int x1, int y1, int x2, int y2, std::uint32_t rgb)
{
    const std::uint32_t pixel = kOpaque | rgb;
    if (x1 == x2 && y1 == y2) {
        Plot(x1, y1, pixel);
        return;
    }
    LineEnds line{double(x1), double(y1), double(x2), double(y2)};
    if (!CutToBox(line, -1.0, width_ + 1.0, -1.0, height_ + 1.0)) {
        return;
    }
    const int fx1 = Fixed26Dot6(line.x1);
    const int fy1 = Fixed26Dot6(line.y1);
    const int fx2 = Fixed26Dot6(line.x2);
    const int fy2 = Fixed26Dot6(line.y2);
    const int dx = std::abs(fx2 - fx1);
    const int dy = std::abs(fy2 - fy1);
    if (dx < dy) {
        WalkMajorAxis(fy1, fx1, fy2, fx2, [this, pixel](int y, int x) { Plot(x, y, pixel); });
    } else if (dx != 0) {
        WalkMajorAxis(fx1, fy1, fx2, fy2, [this, pixel](int x, int y) { Plot(x, y, pixel); });
    }
}

void PixelImage::XorColumn(int x, std::uint32_t rgb)
{
    if (x < 0 || x >= width_) {
        return;
    }
    for (int y = 0; y < height_; ++y) {
        pixels_[Index(x, y)] ^= rgb & kRgbBits;
    }
}

void PixelImage::Draw(int x, int y, const PixelImage& source)
{
    const int left = std::max(x, 0);
    const int right = std::min(x + source.width_, width_);
    for (int row = std::max(y, 0); row < std::min(y + source.height_, height_); ++row) {
        for (int column = left; column < right; ++column) {
            pixels_[Index(column, row)] = source.Pixel(column - x, row - y);
        }
    }
}

}  // namespace keld::audio
