// A command drawn from pictures: the normal picture, and the pressed one
// while it is held. Its tag picks both the picture list (hundreds digit) and
// the pictures (tag mod 100 is the normal one, the next index the pressed).
// It takes the keyboard focus by Tab (a dotted frame shows it), where Space,
// Enter and Return work as a press and a release of the mouse. Disabled, it
// shows its picture greyed out and takes no input.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace keld::ui {

class PictureList;

/// Gives the picture list of a tag's group (the hundreds digit), or null.
using PictureListOfGroup = std::function<const PictureList*(int group)>;

class ImageButton : public QWidget {
    Q_OBJECT

public:
    ImageButton(PictureListOfGroup lists, QWidget* parent = nullptr);

    int Tag() const { return tag_; }
    /// Sets the tag and shows the normal picture.
    void SetTag(int tag);
    /// While this returns true, presses and releases do nothing.
    void SetBusyTest(std::function<bool()> busy) { busy_ = std::move(busy); }

    /// Shows picture `index` of the tag's list; the button takes its size at
    /// once, and the picture is drawn when the button is first painted.
    void ShowPicture(int index);
    void ShowNormal() { ShowPicture(tag_ % 100); }
    void ShowPressed() { ShowPicture(tag_ % 100 + 1); }
    /// The index of the picture shown (-1 before any).
    int PictureIndex() const { return pictureIndex_; }

signals:
    /// A release over or away from the button, when not busy.
    void Released(int tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool Busy() const { return busy_ && busy_(); }
    static bool IsActivationKey(const QKeyEvent* event);

    PictureListOfGroup lists_;
    std::function<bool()> busy_;
    int tag_ = 0;
    int pictureIndex_ = -1;
    const PictureList* list_ = nullptr;  ///< the list of the picture shown
};

}  // namespace keld::ui
