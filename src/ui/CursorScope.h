// A mouse cursor shown while a command works.
#pragma once

#include <QApplication>
#include <QCursor>

namespace keld::ui {

/// Shows `shape` (the hourglass unless told otherwise) until the end of the
/// scope, whichever way it ends.
class CursorScope {
public:
    explicit CursorScope(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(QCursor(shape)); }
    ~CursorScope() { QApplication::restoreOverrideCursor(); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;
};

}  // namespace keld::ui
