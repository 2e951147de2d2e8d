// Fonts and colours shared by the windows of both programs.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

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

/// The captions of one page, drawn by one transparent widget that covers its
/// parent (whatever its size) and lets the pointer through: cheaper to build than a label per
/// caption, and drawn as such labels would be (text font, 12 px, the
/// parent's window text colour unless one is given).
class CaptionLayer : public QWidget {
public:
    explicit CaptionLayer(QWidget* parent);
    /// Adds a caption whose text box has its top left corner at `x`,`y`.
    void Add(const QString& text, int x, int y, const std::optional<QColor>& colour = std::nullopt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Caption {
        QString text;
        QPoint topLeft;
        std::optional<QColor> colour;
        QRect box;  ///< where it draws, known from its first painting on
    };
    std::vector<Caption> captions_;
};

}  // namespace keld::ui
