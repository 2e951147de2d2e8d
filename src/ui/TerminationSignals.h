// Ends the event loop on SIGTERM, SIGINT or SIGHUP, so that a program ended
// by its session still gives up its single-instance lock and window name.
#pragma once

namespace keld::ui {

/// Installs the handlers; call once, after the application object exists.
void QuitOnTerminationSignals();

}  // namespace keld::ui
