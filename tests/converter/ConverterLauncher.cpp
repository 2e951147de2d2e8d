// The converter as the tests start it as a process: the program's own start,
// with its message boxes written to a file and the held keys given.
//
//   KELD_TEST_PROMPT_LOG      append each message box to this file ("KIND: TEXT" lines)
//   KELD_TEST_PROMPT_ANSWER   "yes" or "no" (default): the answer to every question
//   KELD_TEST_MODIFIERS       "shift" or "ctrl": keys taken as held when the
//                             single-instance message closes (default: none)
//   KELD_TEST_SPLASH_MS       how long the splash stays (default 3000 ms)
#include <QFile>
#include <QString>

#include <optional>

#include "converter/ConverterApp.h"

namespace {

using keld::UserPrompt;

const char* KindName(UserPrompt::Kind kind)
{
    switch (kind) {
    case UserPrompt::Kind::Warning:
        return "warning";
    case UserPrompt::Kind::Error:
        return "error";
    case UserPrompt::Kind::Confirmation:
        return "confirm";
    case UserPrompt::Kind::Information:
        return "info";
    case UserPrompt::Kind::Plain:
        break;
    }
    return "plain";
}

class LogPrompt final : public UserPrompt {
public:
    LogPrompt(QString path, bool answerYes) : path_(std::move(path)), answerYes_(answerYes) {}

    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override
    {
        QFile file(path_);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(QByteArray(KindName(kind)) + ": "
                       + QByteArray(textUtf8.data(), static_cast<qsizetype>(textUtf8.size())) + "\n");
        }
        if (buttons == Buttons::Ok) {
            return Answer::Ok;
        }
        return answerYes_ ? Answer::Yes : Answer::No;
    }

private:
    QString path_;
    bool answerYes_;
};

}  // namespace

int main(int argc, char** argv)
{
    keld::converter::ConverterStart start;
    std::optional<LogPrompt> log;
    if (qEnvironmentVariableIsSet("KELD_TEST_PROMPT_LOG")) {
        const bool yes =
            qEnvironmentVariable("KELD_TEST_PROMPT_ANSWER").compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
        log.emplace(qEnvironmentVariable("KELD_TEST_PROMPT_LOG"), yes);
        start.prompt = &*log;
    }
    const QString keys = qEnvironmentVariable("KELD_TEST_MODIFIERS").toLower();
    const bool held = keys.contains(QStringLiteral("shift")) || keys.contains(QStringLiteral("ctrl"));
    start.shiftOrControlHeld = [held] {
        return held;
    };
    bool ok = false;
    const int splash = qEnvironmentVariableIntValue("KELD_TEST_SPLASH_MS", &ok);
    if (ok && splash >= 0) {
        start.splashMilliseconds = splash;
    }
    return keld::converter::RunConverter(argc, argv, start);
}
