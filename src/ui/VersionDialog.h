// The version window: one picture, shown modally from the title strip.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>

namespace keld::ui {

class VersionDialog : public QDialog {
    Q_OBJECT

public:
    explicit VersionDialog(QWidget* parent = nullptr);

    /// Shows `picture` and sizes the window to it.
    void SetPicture(const QImage& picture);

    QLabel* TitleImage;
};

}  // namespace keld::ui
