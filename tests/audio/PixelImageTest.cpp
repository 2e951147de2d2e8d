// The pixel image's one-pixel lines: the strips were drawn with QPainter's
// aliased one-pixel pen before, and every line must keep its pixels, ends
// off the picture included.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <vector>

#include "audio/PixelImage.h"
#include "audio/PixelImageView.h"

namespace keld::audio::test {
namespace {

constexpr std::uint32_t kPaper = 0xF4F4F4;
constexpr std::uint32_t kInk = 0x8A8A8A;

QImage PaintedLine(int width, int height, int x1, int y1, int x2, int y2)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(kPaper));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(kInk), 1));
    painter.drawLine(x1, y1, x2, y2);
    return image;
}

TEST(PixelImage, shouldDrawEveryLineWithThePixelsOfAOnePixelQPainterPen)
{
    // Ends on, beside and far off an 11 x 9 picture, in every combination:
    // steep and shallow lines, both directions, ties, points and clipped ends.
    const std::vector<int> xs{-40, -1, 0, 1, 3, 5, 10, 11, 12, 57};
    const std::vector<int> ys{-300, -1, 0, 2, 4, 7, 8, 9, 11, 1000};
    int differing = 0;
    for (const int x1 : xs) {
        for (const int y1 : ys) {
            for (const int x2 : xs) {
                for (const int y2 : ys) {
                    PixelImage drawn(11, 9, kPaper);
                    drawn.DrawLine(x1, y1, x2, y2, kInk);
                    if (ImageView(drawn) != PaintedLine(11, 9, x1, y1, x2, y2) && differing++ < 5) {
                        ADD_FAILURE() << "line " << x1 << "," << y1 << " - " << x2 << "," << y2;
                    }
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(PixelImage, shouldXorAColumnAndCopyAPictureClippedToItself)
{
    PixelImage image(4, 3, kPaper);
    image.XorColumn(2, 0xFFFF00);
    image.XorColumn(4, 0xFFFF00);  // off the picture: nothing
    EXPECT_EQ(image.Pixel(2, 1), 0xFF000000U | (kPaper ^ 0xFFFF00U));
    EXPECT_EQ(image.Pixel(1, 1), 0xFF000000U | kPaper);

    PixelImage ink(3, 3, kInk);
    image.Draw(2, 1, ink);  // only columns 2-3 of rows 1-2 lie on the picture
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool covered = x >= 2 && y >= 1;
            EXPECT_EQ(image.Pixel(x, y) == (0xFF000000U | kInk), covered) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace keld::audio::test
