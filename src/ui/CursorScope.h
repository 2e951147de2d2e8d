// A mouse cursor shown while a command works.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace keld::ui {

/// Shows `shape` (the hourglass unless told otherwise) until the end of the
/// scope, whichever way it ends.
class CursorScope {
public:
    explicit CursorScope(Qt::CursorShape shape = Qt::WaitCursor) { QGuiApplication::setOverrideCursor(QCursor(shape)); }
    ~CursorScope() { QGuiApplication::restoreOverrideCursor(); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;
};

}  // namespace keld::ui
