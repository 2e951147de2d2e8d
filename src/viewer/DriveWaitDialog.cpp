#include "viewer/DriveWaitDialog.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/UiLook.h"

namespace keld::viewer {

namespace {
constexpr int kPollMilliseconds = 2000;
}

DriveWaitDialog::DriveWaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("ドライブ状態の確認"));
    setFixedSize(457, 125);
    setFont(ui::TextFont(12));
    setModal(true);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 441, 73);

    Label1 =
        new QLabel(QStringLiteral("指定ドライブの準備が出来ていない、または、ドライブにアクセスできません。"), this);
    Label1->setFont(ui::TextFont(13));
    Label1->adjustSize();
    Label1->move(24, 24);
    Label2 = new QLabel(
        QStringLiteral("ディスクを挿入するか、フォルダー指定ボタンにより別のドライブを指定してください。"), this);
    Label2->setFont(ui::TextFont(12));
    Label2->adjustSize();
    Label2->move(24, 56);

    Folder = new QPushButton(QStringLiteral("フォルダー指定"), this);
    Folder->setGeometry(175, 92, 98, 25);
    Folder->setDefault(true);
    connect(Folder, &QPushButton::clicked, this, [this] { done(kCancel); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(kPollMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &DriveWaitDialog::Timer1Timer);
}

void DriveWaitDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    Timer1->start();
}

void DriveWaitDialog::Timer1Timer()
{
    Timer1->stop();
    if (ready_ && ready_()) {
        done(kDriveReady);
    } else {
        Timer1->start();
    }
}

void DriveWaitDialog::done(int result)
{
    Timer1->stop();
    QDialog::done(result);
}

}  // namespace keld::viewer
