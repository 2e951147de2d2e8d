// A PixelImage seen as a QImage, for a window that shows it.
#pragma once

#include <QImage>

#include "audio/PixelImage.h"

namespace keld::audio {

/// An RGB32 QImage over the pixels of `image`, not a copy: valid while
/// `image` lives and keeps its size. A null QImage for an empty image.
inline QImage ImageView(const PixelImage& image)
{
    if (image.IsEmpty()) {
        return QImage();
    }
    return QImage(reinterpret_cast<const uchar*>(image.Bits()), image.Width(), image.Height(), image.BytesPerLine(),
                  QImage::Format_RGB32);
}

}  // namespace keld::audio
