// An indexed list of pictures, as the windows' skin uses them: a button's
// normal and pressed pictures, lamps, backgrounds.
#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace keld::ui {

/// Pictures addressed by index, each kept as ARGB32 premultiplied, or as
/// RGB32 when it came so (an opaque picture, which a pixmap then shares
/// without a copy); a null picture stays null and marks an unused index.
///
/// A picture may be added as its drawing, which runs the first time the
/// picture is asked for: a program draws only the pictures it shows. Copies
/// of a list share its pictures, so each is drawn at most once however many
/// copies ask for it, from whichever thread asks first.
class PictureList {
public:
    using Drawing = std::function<QImage()>;

    /// Adds `picture` at index `Count()`, converted to ARGB32 premultiplied
    /// unless it is null or RGB32.
    void Append(const QImage& picture);
    /// Adds at index `Count()` the picture of `size` that `draw` makes
    /// (converted as by Append), drawn at the first Picture() of that index.
    void AppendDrawing(QSize size, Drawing draw);

    /// The picture at `index`, drawn now if it has not been; an index outside
    /// 0..Count()-1 gives a null image. The reference stays valid while this
    /// list or a copy of it exists.
    const QImage& Picture(int index) const;

    /// The size that the picture at `index` takes on the screen, known without
    /// drawing it; empty for a null picture or an index outside 0..Count()-1.
    QSize Size(int index) const;

    /// Number of indices, null pictures included.
    int Count() const;

private:
    struct Entry;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace keld::ui
