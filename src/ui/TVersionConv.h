// The version window: one picture, shown modally from the title strip.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>

namespace keld::ui {

class TVersionConv : public QDialog {
    Q_OBJECT

public:
    explicit TVersionConv(QWidget* parent = nullptr);

    /// Shows `picture` and sizes the window to it.
    void SetPicture(const QImage& picture);

    QLabel* TitleImage;
};

}  // namespace keld::ui
