/*
 * Shows a splash picture in a frameless, always-on-top window. The constructor gets the splash
 * list and an empty label. ShowPicture fills the label, fixes the window to the picture's size and
 * centres it.
 */
#include "ui/SplashWindow.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "ui/SkinPictures.h"

namespace keld::ui {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      SplashPictures(MakeSplashPictures())
{
    TitleImage = new QLabel(this);
}

void SplashWindow::ShowPicture(int index)
{
    const QImage& picture = SplashPictures.Picture(index);
    TitleImage->setPixmap(QPixmap::fromImage(picture));
    TitleImage->setGeometry(0, 0, picture.width(), picture.height());
    setFixedSize(picture.size());
    // With no primary screen, the window keeps its place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

}  // namespace keld::ui
