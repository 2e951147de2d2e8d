/*
 * Keeps each index in a shared Entry, so copied lists point at the same entries. Append stores the
 * converted image and spends the entry's once_flag at once. AppendDrawing stores only the size and
 * the function; Picture runs that function under call_once on the first request, converts the
 * result and drops the function. Size reads the stored size without drawing.
 */
#include "ui/PictureList.h"

#include <mutex>

namespace keld::ui {

namespace {

// A null picture, or one already premultiplied or RGB32, comes back as it is; any other format,
// ARGB32 for one, is converted.
QImage Premultiplied(const QImage& picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_ARGB32_Premultiplied
        || picture.format() == QImage::Format_RGB32) {
        return picture;
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

/// One index: its picture, or the drawing that makes it once.
struct PictureList::Entry {
    std::once_flag drawn;
    Drawing draw;
    QImage picture;
    QSize size;
};

void PictureList::Append(const QImage& picture)
{
    auto entry = std::make_shared<Entry>();
    entry->picture = Premultiplied(picture);
    entry->size = picture.isNull() ? QSize() : picture.deviceIndependentSize().toSize();
    // Spending the flag with an empty call means Picture never calls this entry's empty draw.
    std::call_once(entry->drawn, [] {});
    entries_.push_back(std::move(entry));
}

void PictureList::AppendDrawing(QSize size, Drawing draw)
{
    auto entry = std::make_shared<Entry>();
    entry->draw = std::move(draw);
    entry->size = size;
    entries_.push_back(std::move(entry));
}

const QImage& PictureList::Picture(int index) const
{
    static const QImage none;
    if (index < 0 || index >= Count()) {
        return none;
    }
    Entry& entry = *entries_[static_cast<std::size_t>(index)];
    std::call_once(entry.drawn, [&entry] {
        entry.picture = Premultiplied(entry.draw());
        entry.draw = nullptr;
    });
    return entry.picture;
}

QSize PictureList::Size(int index) const
{
    return index < 0 || index >= Count() ? QSize() : entries_[static_cast<std::size_t>(index)]->size;
}

int PictureList::Count() const
{
    return static_cast<int>(entries_.size());
}

}  // namespace keld::ui
