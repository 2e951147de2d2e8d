// Ends the program on SIGTERM, SIGINT or SIGHUP, so that a program ended by
// its session still gives up its single-instance lock and window name:
// while the event loop runs, the signal ends the loop; before it runs (the
// program still starting, perhaps held up on a file), the signal ends the
// program at once, after removing the files it must not leave behind.
#pragma once

#include <QString>

namespace keld::ui {

/// Installs the handlers; call once, after the application object exists.
/// Until `RunEventLoop` runs the loop, a signal ends the program at once
/// with exit status 128 + the signal, after removing the files given to
/// `RemoveLockOnEarlyEnd`; after that it makes the loop end.
void QuitOnTerminationSignals();

/// Runs the application's event loop (QCoreApplication::exec) and returns
/// its exit code; a termination signal ends it.
int RunEventLoop();

/// Removes the lock file `path` (a QLockFile's) if a termination signal ends
/// the program before its event loop runs while the lock names this process
/// as its owner. Given before the lock is taken, so that no signal comes
/// between the two. Up to four locks.
void RemoveLockOnEarlyEnd(const QString& path);

/// Leaves the lock at `path` alone again (its owner removes it itself).
void KeepLockOnEarlyEnd(const QString& path);

}  // namespace keld::ui
