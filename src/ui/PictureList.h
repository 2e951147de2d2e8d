// An indexed list of pictures, as the windows' skin uses them: a button's
// normal and pressed pictures, lamps, backgrounds.
#pragma once

#include <QImage>
#include <QList>

namespace keld::ui {

/// Pictures addressed by index, each kept as ARGB32 premultiplied (a null
/// picture stays null and marks an unused index).
class PictureList {
public:
    /// Adds `picture` at index `Count()`, converted to ARGB32 premultiplied
    /// unless it is null.
    void Append(const QImage& picture);

    /// The picture at `index`; an index outside 0..Count()-1 gives a null image.
    const QImage& Picture(int index) const;

    /// Number of indices, null pictures included.
    int Count() const;

private:
    QList<QImage> pictures_;
};

}  // namespace keld::ui
