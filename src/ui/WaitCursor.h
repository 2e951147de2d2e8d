// The hourglass while a command works.
#pragma once

#include <QApplication>
#include <QCursor>

namespace keld::ui {

/// Shows the hourglass until the end of the scope, whichever way it ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace keld::ui
