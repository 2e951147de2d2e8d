#include "PictureList.h"

namespace keld::ui {

void PictureList::Append(const QImage& picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_ARGB32_Premultiplied)
        pictures_.append(picture);
    else
        pictures_.append(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

const QImage& PictureList::Picture(int index) const
{
    static const QImage none;
    if (index < 0 || index >= Count())
        return none;
    return pictures_[index];
}

int PictureList::Count() const
{
    return static_cast<int>(pictures_.size());
}

}  // namespace keld::ui
