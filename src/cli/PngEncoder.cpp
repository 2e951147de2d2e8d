/*
 * Turns a PixelImage into PNG bytes with libpng's simplified write API. The pixels are first
 * packed row by row into a tight 3-bytes-per-pixel RGB buffer. png_image_write_to_memory is then
 * called twice on that buffer: once with no output buffer to learn the size, and once to fill the
 * vector.
 */
#include "cli/PngEncoder.h"

#include <png.h>

#include <cstring>

namespace keld::cli {

bool EncodePng(const audio::PixelImage& image, std::vector<std::uint8_t>& png)
{
    if (image.IsEmpty()) {
        return false;
    }
    const auto width = static_cast<std::size_t>(image.Width());
    const auto height = static_cast<std::size_t>(image.Height());
    std::vector<std::uint8_t> rgb;
    rgb.reserve(width * height * 3);
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            // Red comes from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7, and
            // the top byte is ignored, so 0x80FF8000 becomes 255, 128, 0.
            const std::uint32_t pixel = image.Pixel(x, y);
            rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
            rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
            rgb.push_back(static_cast<std::uint8_t>(pixel));
        }
    }

    png_image description;
    std::memset(&description, 0, sizeof description);
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(width);
    description.height = static_cast<png_uint_32>(height);
    description.format = PNG_FORMAT_RGB;
    // The first call measures, the second one writes.
    png_alloc_size_t size = 0;
    // A row stride of 0 lets libpng derive the stride from the width and PNG_FORMAT_RGB, which
    // matches the packed buffer; a null buffer asks only for the size.
    if (png_image_write_to_memory(&description, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&description);
        return false;
    }
    png.resize(size);
    const bool written = png_image_write_to_memory(&description, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&description);
    // On failure the vector is emptied, so a caller never gets a partial PNG; on success it is
    // trimmed to the size the second call reports.
    png.resize(written ? size : 0);
    return written;
}

}  // namespace keld::cli
