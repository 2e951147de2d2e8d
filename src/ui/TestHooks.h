// Settings that only tests use, read from the environment. Users never set
// them; without them every program behaves as it does for users.
//
//   KELD_TEST_SPLASH_MS       how long the splash stays (default 3000 ms)
//   KELD_TEST_PROMPT_LOG      append each message box to this file ("KIND: TEXT"
//                             lines) instead of showing it
//   KELD_TEST_PROMPT_ANSWER   "yes" or "no" (default): the answer to questions
//                             asked while KELD_TEST_PROMPT_LOG is set
//   KELD_TEST_MODIFIERS       "shift" or "ctrl": keys taken as held when the
//                             single-instance message is closed
#pragma once

#include <QString>

namespace keld::ui::testhooks {

/// Milliseconds the splash stays: KELD_TEST_SPLASH_MS or `normal`.
int SplashMilliseconds(int normal);

/// The file that receives message boxes instead of the screen, or "".
QString PromptLogFile();

/// The answer to a question when message boxes go to the log file.
bool PromptAnswersYes();

/// Whether Shift or Ctrl counts as held: KELD_TEST_MODIFIERS, else the keyboard.
bool ShiftOrControlHeld();

}  // namespace keld::ui::testhooks
