/*
 * Reads the test settings from the environment; each function falls back to the user's behaviour
 * when its variable is unset.
 */
#include "TestHooks.h"

#include <QGuiApplication>

namespace keld::ui::testhooks {

int SplashMilliseconds(int normal)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("KELD_TEST_SPLASH_MS", &ok);
    // A missing, non-numeric or negative value gives `normal`: "0" gives 0, and "-5" gives
    // `normal`.
    return ok && value >= 0 ? value : normal;
}

QString PromptLogFile()
{
    return qEnvironmentVariable("KELD_TEST_PROMPT_LOG");
}

bool PromptAnswersYes()
{
    return qEnvironmentVariable("KELD_TEST_PROMPT_ANSWER").compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

bool ShiftOrControlHeld()
{
    // Once set, the variable alone decides, even when it names neither key: "alt" gives false
    // whatever is held.
    if (qEnvironmentVariableIsSet("KELD_TEST_MODIFIERS")) {
        const QString keys = qEnvironmentVariable("KELD_TEST_MODIFIERS").toLower();
        return keys.contains(QStringLiteral("shift")) || keys.contains(QStringLiteral("ctrl"));
    }
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return (held & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
}

}  // namespace keld::ui::testhooks
