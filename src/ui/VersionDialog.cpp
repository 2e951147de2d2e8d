/*
 * The version window holds only a label at its top left. SetPicture shows the picture there and
 * fixes the dialog to the picture's size, so the user cannot resize it.
 */
#include "ui/VersionDialog.h"

#include <QPixmap>

namespace keld::ui {

VersionDialog::VersionDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    TitleImage = new QLabel(this);
}

void VersionDialog::SetPicture(const QImage& picture)
{
    TitleImage->setPixmap(QPixmap::fromImage(picture));
    TitleImage->setGeometry(0, 0, picture.width(), picture.height());
    setFixedSize(picture.size());
}

}  // namespace keld::ui
