// The progress window: a borderless bar shown while a file's audio is loaded
// and while a file is written. It does no work itself.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "model/ProgressSink.h"

class QFrame;
class QProgressBar;
class QPushButton;

namespace keld::ui {

/// Event sent to the main window when the delay timer has hidden the
/// progress window (it is handled before the tick ends).
class ProgressHiddenEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 410);
    ProgressHiddenEvent() : QEvent(kType) {}
};

class ProgressWindow : public QWidget, public ProgressSink {
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    /// Sets the bar; 100 or more also hides the window.
    void SetProgress(int percent) override;
    /// Sets the caption, shows the window on top at 0 % and paints it at once.
    void Begin(std::string_view captionUtf8) override;
    void Hide() override { hide(); }
    void ProcessEvents() override;
    void StartDelayTimer() override { DelayTimer->start(); }

    /// Where the delay timer's tick sends ProgressHiddenEvent (the main window).
    void SetMainWindow(QObject* mainWindow) { mainWindow_ = mainWindow; }

    QFrame* Box;
    QProgressBar* PercentBar;
    QPushButton* CancelButton;
    QTimer* DelayTimer;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void HideAfterDelay();

    QPointer<QObject> mainWindow_;
};

}  // namespace keld::ui
