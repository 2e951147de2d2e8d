/*
 * A widget drawn entirely from pictures that behaves as a push button. Its tag picks the picture
 * list: tag_ / 100 is the group passed to lists_, so tag 305 draws from group 3. A mouse press, or
 * Space, Return or Enter with focus, shows the pressed picture, and the matching release emits
 * Released with the tag. While Busy() is true, neither the press picture nor the signal happens. A
 * disabled button is drawn grey and faded, and a focused one gets a dotted highlight frame.
 */
#include "ui/ImageButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/PictureList.h"

namespace keld::ui {

ImageButton::ImageButton(PictureListOfGroup lists, QWidget* parent) : QWidget(parent), lists_(std::move(lists))
{
    setMouseTracking(true);  // moves without a button held show the normal picture
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was (the fields being typed in)
}

void ImageButton::SetTag(int tag)
{
    tag_ = tag;
    ShowNormal();
}

void ImageButton::ShowPicture(int index)
{
    // The list is looked up again on every call, so a new tag takes effect at once. A lists_ that
    // is empty leaves nothing to draw.
    list_ = lists_ ? lists_(tag_ / 100) : nullptr;
    pictureIndex_ = index;
    const QSize size = list_ != nullptr ? list_->Size(index) : QSize();
    // A picture with no size keeps the button's current size.
    if (!size.isEmpty()) {
        setFixedSize(size);
    }
    update();
}

void ImageButton::paintEvent(QPaintEvent* /*event*/)
{
    if (list_ == nullptr) {
        return;
    }
    const QImage& picture = list_->Picture(pictureIndex_);
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (isEnabled()) {
        painter.drawImage(QPoint(0, 0), picture);
    } else {
        // Greyed out and faded: plainly not available.
        QImage grey = picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
        // The grayscale conversion loses the alpha channel, so the original transparency is put
        // back before drawing.
        grey.setAlphaChannel(picture.convertToFormat(QImage::Format_Alpha8));
        painter.setOpacity(0.4);
        painter.drawImage(QPoint(0, 0), grey);
        painter.setOpacity(1.0);
    }
    if (hasFocus()) {
        // The frame is inset by one pixel, so the one-pixel pen stays inside the widget.
        QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void ImageButton::mousePressEvent(QMouseEvent* /*event*/)
{
    if (!Busy()) {
        ShowPressed();
    }
}

void ImageButton::mouseMoveEvent(QMouseEvent* /*event*/)
{
    ShowNormal();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    if (!Busy()) {
        emit Released(tag_);
    }
}

bool ImageButton::IsActivationKey(const QKeyEvent* event)
{
    const int key = event->key();
    // Only the keypad modifier is allowed, because keypad Enter carries it. Shift+Space and
    // similar presses go to the base class.
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
           && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    if (!IsActivationKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Auto-repeats are ignored, so holding the key down gives one press and, on release, one
    // Released signal.
    if (!event->isAutoRepeat() && !Busy()) {
        ShowPressed();
    }
}

void ImageButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!IsActivationKey(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && !Busy()) {
        emit Released(tag_);
    }
}

void ImageButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled() && tag_ != 0) {
            ShowNormal();  // a button disabled while pressed does not stay pressed
        }
        update();
    }
}

void ImageButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ImageButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace keld::ui
