// Message boxes for the model's and the windows' messages.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/UserPrompt.h"

namespace keld::ui {

/// Shows each message in a modal message box over `parent` with the
/// application's title as caption: warning, error, question (Yes/No),
/// information, or a plain box.
class QtUserPrompt final : public UserPrompt {
public:
    explicit QtUserPrompt(QWidget* parent = nullptr) : parent_(parent) {}

    void SetParent(QWidget* parent) { parent_ = parent; }
    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace keld::ui
