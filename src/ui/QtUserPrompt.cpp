#include "ui/QtUserPrompt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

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

/// Gives the text of `box` room for each of its lines and for the whole
/// caption, as far as the screen allows. Left alone, the box is at most 500
/// pixels wide (less on a small screen) and breaks a Japanese line anywhere,
/// also a few characters before its end, and a short text leaves the
/// caption too little room.
void MakeRoom(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
        return;
    }
    // The caption's font may be larger than the text's, and the frame puts
    // its buttons beside it.
    constexpr int kFrameButtonRoom = 120;
    const QFontMetrics text(label->font());
    int room = text.horizontalAdvance(box.windowTitle()) * 5 / 4 + kFrameButtonRoom;
    for (const QString& line : label->text().split(QLatin1Char('\n'))) {
        room = std::max(room, text.horizontalAdvance(line));
    }
    // Never wider than the box may grow on this screen (its icon and margins beside the text).
    constexpr int kBesideText = 120;
    const int screen = box.screen() != nullptr ? box.screen()->availableGeometry().width() : 1024;
    const int widest = (screen <= 1024 ? screen : std::min(screen - 480, 1000)) - kBesideText;
    label->setMinimumWidth(std::min(room, widest));
}

}  // namespace

UserPrompt::Answer QtUserPrompt::Show(Kind kind, std::string_view textUtf8, Buttons buttons)
{
    const QString text = QString::fromUtf8(textUtf8.data(), static_cast<qsizetype>(textUtf8.size()));
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent_);
    MakeRoom(box);
    const int result = box.exec();
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

}  // namespace keld::ui
