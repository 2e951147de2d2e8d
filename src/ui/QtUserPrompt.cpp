#include "QtUserPrompt.h"

#include <QApplication>
#include <QMessageBox>

namespace keld::ui {

namespace {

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
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent_);
    const int result = box.exec();
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

}  // namespace keld::ui
