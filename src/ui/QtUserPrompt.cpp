#include "QtUserPrompt.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include "TestHooks.h"

namespace keld::ui {

namespace {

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

QMessageBox::Icon IconOf(UserPrompt::Kind kind)
{
    switch (kind) {
    case UserPrompt::Kind::Warning:
        return QMessageBox::Warning;
    case UserPrompt::Kind::Error:
        return QMessageBox::Critical;
    case UserPrompt::Kind::Confirmation:
        return QMessageBox::Question;
    case UserPrompt::Kind::Information:
        return QMessageBox::Information;
    case UserPrompt::Kind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

UserPrompt::Answer QtUserPrompt::Show(Kind kind, std::string_view textUtf8, Buttons buttons)
{
    const QString text = QString::fromUtf8(textUtf8.data(), static_cast<qsizetype>(textUtf8.size()));
    const QString log = testhooks::PromptLogFile();
    if (!log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(QStringLiteral("%1: %2\n").arg(QLatin1String(KindName(kind)), text).toUtf8());
        }
        if (buttons == Buttons::Ok) {
            return Answer::Ok;
        }
        return testhooks::PromptAnswersYes() ? Answer::Yes : Answer::No;
    }

    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent_);
    const int result = box.exec();
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

}  // namespace keld::ui
