// The splash: a borderless picture in the middle of the screen while a
// program starts.
#pragma once

#include <QLabel>
#include <QWidget>

#include "model/Edition.h"
#include "ui/PictureList.h"

namespace keld::ui {

class SplashWindow : public QWidget {
    Q_OBJECT

public:
    explicit SplashWindow(QWidget* parent = nullptr);

    /// Shows picture `index` of the splash pictures and sizes the window to it.
    void ShowPicture(int index);
    /// The edition of the program the splash belongs to (3: broadcast station).
    int Edition() const { return edition_; }
    void SetEdition(int edition) { edition_ = edition; }

    QLabel* TitleImage;
    PictureList SplashPictures;

private:
    int edition_ = kStationEdition;
};

}  // namespace keld::ui
