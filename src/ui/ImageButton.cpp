#include "ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "PictureList.h"

namespace keld::ui {

ImageButton::ImageButton(PictureListOfGroup lists, QWidget* parent) : QWidget(parent), lists_(std::move(lists))
{
    setMouseTracking(true);  // moves without a button held show the normal picture
    setAttribute(Qt::WA_NoSystemBackground);
}

void ImageButton::SetTag(int tag)
{
    tag_ = tag;
    ShowNormal();
}

void ImageButton::ShowPicture(int index)
{
    const PictureList* list = lists_ ? lists_(tag_ / 100) : nullptr;
    pictureIndex_ = index;
    picture_ = list != nullptr ? list->Picture(index) : QImage();
    if (!picture_.isNull()) {
        setFixedSize(picture_.size() / picture_.devicePixelRatio());
    }
    update();
}

void ImageButton::paintEvent(QPaintEvent* /*event*/)
{
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), picture_);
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

}  // namespace keld::ui
