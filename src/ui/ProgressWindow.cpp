/*
 * Builds a fixed 301 by 45 frameless tool window that stays on top: a sunken frame holding a
 * percent bar and a disabled cancel button, centred on the primary screen's free area. Callers
 * drive it through the ProgressSink methods. Begin shows it at 0 % and SetProgress moves the bar.
 * StartDelayTimer arranges a hide half a second later, and that hide sends the main window a
 * ProgressHiddenEvent.
 */
#include "ui/ProgressWindow.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace keld::ui {

ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFixedSize(301, 45);
    Box = new QFrame(this);
    Box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Box->setLineWidth(2);
    Box->setGeometry(0, 0, 301, 45);
    PercentBar = new QProgressBar(Box);
    PercentBar->setGeometry(8, 10, 213, 25);
    PercentBar->setRange(0, 100);
    PercentBar->setTextVisible(true);
    PercentBar->setAlignment(Qt::AlignCenter);
    CancelButton = new QPushButton(QStringLiteral("キャンセル"), Box);
    CancelButton->setGeometry(228, 10, 65, 25);
    CancelButton->setEnabled(false);
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(500);
    connect(DelayTimer, &QTimer::timeout, this, &ProgressWindow::HideAfterDelay);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void ProgressWindow::SetProgress(int percent)
{
    // The bar gets the clamped value but the hide test uses the raw one, so 150 shows 100 % and
    // hides the window.
    PercentBar->setValue(std::clamp(percent, 0, 100));
    if (percent >= 100) {
        hide();
    }
}

void ProgressWindow::Begin(std::string_view captionUtf8)
{
    const QString caption = QString::fromUtf8(captionUtf8.data(), static_cast<qsizetype>(captionUtf8.size()));
    // %p% is replaced by the bar's percentage, so a caption "Saving " at 40 reads "Saving 40%".
    PercentBar->setFormat(caption + QStringLiteral("%p%"));
    DelayTimer->stop();  // a new operation keeps the window: the last one's delayed hide is off
    SetProgress(0);
    show();
    raise();
    // repaint() paints now rather than at the next event-loop pass, so the window appears even
    // while the caller works without returning to the loop.
    repaint();
}

void ProgressWindow::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    // Every showing starts with cancel disabled, whatever an earlier operation left.
    CancelButton->setEnabled(false);
    QWidget::showEvent(event);
}

void ProgressWindow::HideAfterDelay()
{
    // Stopped at its first tick, so one StartDelayTimer gives one hide and one event.
    DelayTimer->stop();
    hide();
    if (mainWindow_) {
        ProgressHiddenEvent event;
        // sendEvent delivers synchronously, so the main window handles the event before this tick
        // returns.
        QCoreApplication::sendEvent(mainWindow_, &event);
    }
}

}  // namespace keld::ui
