// Starting the converter: the single-instance check, the splash, the parts
// and the main window, then the event loop.
#pragma once

#include <functional>

#include "converter/ConverterWindow.h"
#include "model/UserPrompt.h"

namespace keld::converter {

/// What a start may replace. The program itself replaces nothing.
struct ConverterStart {
    /// Receives every message box (start-up, window, player) instead of the screen.
    UserPrompt* prompt = nullptr;
    int splashMilliseconds = kSplashMilliseconds;
    /// Whether Shift or Ctrl is held as the "already running" message closes.
    std::function<bool()> shiftOrControlHeld;
};

/// Runs the converter with the command line `argc`/`argv` (an optional file
/// to open) and returns the process's exit code.
int RunConverter(int argc, char** argv, const ConverterStart& start = {});

}  // namespace keld::converter
