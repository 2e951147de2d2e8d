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
    MMPanel1 = new QFrame(this);
    MMPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MMPanel1->setLineWidth(2);
    MMPanel1->setGeometry(0, 0, 301, 45);
    MMGauge1 = new QProgressBar(MMPanel1);
    MMGauge1->setGeometry(8, 10, 213, 25);
    MMGauge1->setRange(0, 100);
    MMGauge1->setTextVisible(true);
    MMGauge1->setAlignment(Qt::AlignCenter);
    SpeedButton1 = new QPushButton(QStringLiteral("キャンセル"), MMPanel1);
    SpeedButton1->setGeometry(228, 10, 65, 25);
    SpeedButton1->setEnabled(false);
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(500);
    connect(DelayTimer, &QTimer::timeout, this, &ProgressWindow::DelayTimerTimer);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void ProgressWindow::SetProgress(int percent)
{
    MMGauge1->setValue(std::clamp(percent, 0, 100));
    if (percent >= 100) {
        hide();
    }
}

void ProgressWindow::Begin(std::string_view captionUtf8)
{
    const QString caption = QString::fromUtf8(captionUtf8.data(), static_cast<qsizetype>(captionUtf8.size()));
    MMGauge1->setFormat(caption + QStringLiteral("%p%"));
    DelayTimer->stop();  // a new operation keeps the window: the last one's delayed hide is off
    SetProgress(0);
    show();
    raise();
    repaint();
}

void ProgressWindow::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    SpeedButton1->setEnabled(false);
    QWidget::showEvent(event);
}

void ProgressWindow::DelayTimerTimer()
{
    DelayTimer->stop();
    hide();
    if (mainWindow_) {
        ProgressHiddenEvent event;
        QCoreApplication::sendEvent(mainWindow_, &event);
    }
}

}  // namespace keld::ui
