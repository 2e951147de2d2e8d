/*
 * A modal, fixed-size dialog that tests the drive with a test the caller supplies, every two
 * seconds, once the dialog is shown. It ends with kDriveReady when the test passes, or with
 * kCancel from the folder button or the close button. Every ending goes through done, which stops
 * the timer.
 */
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

    Border = new QFrame(this);
    Border->setFrameShape(QFrame::Box);
    Border->setFrameShadow(QFrame::Sunken);
    Border->setGeometry(8, 8, 441, 73);

    MessageLabel =
        new QLabel(QStringLiteral("指定ドライブの準備が出来ていない、または、ドライブにアクセスできません。"), this);
    MessageLabel->setFont(ui::TextFont(13));
    MessageLabel->adjustSize();
    MessageLabel->move(24, 24);
    HintLabel = new QLabel(
        QStringLiteral("ディスクを挿入するか、フォルダー指定ボタンにより別のドライブを指定してください。"), this);
    HintLabel->setFont(ui::TextFont(12));
    HintLabel->adjustSize();
    HintLabel->move(24, 56);

    Folder = new QPushButton(QStringLiteral("フォルダー指定"), this);
    Folder->setGeometry(175, 92, 98, 25);
    Folder->setDefault(true);
    // Ending through done rather than setting a result directly stops the poll timer as well.
    connect(Folder, &QPushButton::clicked, this, [this] { done(kCancel); });

    PollTimer = new QTimer(this);
    PollTimer->setInterval(kPollMilliseconds);
    connect(PollTimer, &QTimer::timeout, this, &DriveWaitDialog::PollDrive);
}

void DriveWaitDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the primary screen's free area after the base class has shown it; left where
        // it is when there is no primary screen.
        move(screen->availableGeometry().center() - rect().center());
    }
    // Polling starts only on show, so a dialog that is built but never shown never tests the
    // drive.
    PollTimer->start();
}

void DriveWaitDialog::PollDrive()
{
    // The timer is stopped while the test runs and restarted afterwards, so the next test comes a
    // full interval after this one ends. With no test set, it keeps polling until the dialog is
    // closed.
    PollTimer->stop();
    if (ready_ && ready_()) {
        done(kDriveReady);
    } else {
        PollTimer->start();
    }
}

void DriveWaitDialog::done(int result)
{
    // Every ending passes here, the close button included, so no poll fires after the dialog has
    // closed.
    PollTimer->stop();
    QDialog::done(result);
}

}  // namespace keld::viewer
