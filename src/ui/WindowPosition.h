// Where a main window stood when it was last closed, kept between runs as the
// text "X,Y" in a work value.
#pragma once

#include <QString>

class QWidget;

namespace keld::ui {

/// "X,Y": the desktop position of `window`'s top-left corner, its frame included.
QString PositionText(const QWidget& window);

/// Moves `window` to the position that `text` holds ("X,Y", as `PositionText`
/// gives it) when the left end of its title strip there lies on one of the
/// screens, so the user can always take hold of it. Nothing stored, a text of
/// another form or a place off every screen (a screen since removed) leave
/// the window where the platform puts it. True when the window was moved.
bool RestorePosition(QWidget& window, const QString& text);

}  // namespace keld::ui
