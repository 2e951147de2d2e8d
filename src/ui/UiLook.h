// Fonts and colours shared by the windows of both programs.
#pragma once

#include <QColor>
#include <QFont>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace keld::ui {

inline const QColor kReadOnlyField{225, 225, 225};  ///< background of fields the station cannot change
inline const QColor kPageColour{237, 237, 237};     ///< background of the pages and list rows
inline const QColor kEditableField{255, 255, 255};

/// The Japanese UI font at `pixels` (the designed face, else an installed Japanese one).
QFont TextFont(int pixels, bool bold = false);
/// The font of the tab labels.
QFont TabFont();

/// Makes a field read-only on grey or editable on white, with the field font (15 px).
void StyleField(QLineEdit* field, bool editable);
void StyleField(QPlainTextEdit* field, bool editable);

/// A transparent caption label at `x`,`y` in the text font (12 px).
QWidget* Caption(QWidget* parent, const QString& text, int x, int y, int width = -1);

}  // namespace keld::ui
