// Linked into a program beside its own main(): ends the process with exit
// code 0 as soon as the first window of the class KELD_PROBE_WINDOW (a
// compile definition, e.g. "keld::ui::SplashWindow") has been painted, so
// that timing the whole process times its start up to that first paint.
//
// It changes nothing the program does before then, except that the process
// gets a runtime folder of its own (XDG_RUNTIME_DIR, removed as it ends):
// runs side by side or one after another never find each other's lock or
// window, and nothing is left behind.
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

/// The process's own runtime folder.
std::string runtimeFolder;

void RemoveRuntimeFolder()
{
    QDir(QString::fromStdString(runtimeFolder)).removeRecursively();
}

class FirstPaintWatcher final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            // The window is painted and flushed inside the handling of these:
            // handled here, the painting has ended when the call returns.
            if (!delivering_ && IsTarget(watched)) {
                delivering_ = true;
                const bool handled = watched->event(event);
                delivering_ = false;
                if (painted_) {
                    Finish();
                }
                return handled;
            }
            break;
        case QEvent::Paint:
            painted_ = painted_ || IsTarget(watched);
            break;
        default:
            // Painted outside those (QWidget::repaint()): done at the next event after the painting.
            if (painted_ && !delivering_) {
                Finish();
            }
            break;
        }
        return false;
    }

private:
    static bool IsTarget(QObject* watched)
    {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            return widget->window()->inherits(KELD_PROBE_WINDOW);
        }
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            for (QWidget* topLevel : QApplication::topLevelWidgets()) {
                if (topLevel->windowHandle() == window) {
                    return topLevel->inherits(KELD_PROBE_WINDOW);
                }
            }
        }
        return false;
    }

    [[noreturn]] void Finish()
    {
        RemoveRuntimeFolder();
        std::fflush(nullptr);
        ::_exit(0);
    }

    bool delivering_ = false;
    bool painted_ = false;
};

void WatchForFirstPaint()
{
    runtimeFolder = QDir::tempPath().toStdString() + "/keld-probe-XXXXXX";
    if (::mkdtemp(runtimeFolder.data()) == nullptr) {
        std::perror("mkdtemp");
        ::_exit(1);
    }
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
    std::atexit(RemoveRuntimeFolder);  // a program that ends before it paints leaves nothing either
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForFirstPaint)
