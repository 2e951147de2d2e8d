// The tags of the viewer window's picture buttons. A tag picks the picture
// list by its hundreds digit (4: the viewer's pictures) and the pictures by
// the rest: tag mod 100 is the normal picture, the next index the pressed
// one. A released button runs the command of its tag.
#pragma once

namespace keld::viewer {

enum class ViewerButton : int {
    Folder = 402,      ///< choose the folder to list
    ExportList = 404,  ///< write the list as CSV
    Exit = 408,
    Eject = 410,  ///< eject the removable disk
};

/// The tag's number as the buttons carry it.
constexpr int TagNumber(ViewerButton button)
{
    return static_cast<int>(button);
}

}  // namespace keld::viewer
