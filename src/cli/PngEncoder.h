// PNG encoding of a waveform picture, for keld waveform.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/PixelImage.h"

namespace keld::cli {

/// Encodes `image` as an 8-bit RGB PNG (its pixels' alpha is dropped) into
/// `png`; false when the image is empty or the encoder fails.
bool EncodePng(const audio::PixelImage& image, std::vector<std::uint8_t>& png);

}  // namespace keld::cli
