// How the model asks the user something or tells the user something. The
// model never shows anything itself: each front end implements this
// interface its own way (message boxes, lines on stderr, a test recorder).
#pragma once

#include <string_view>

namespace keld {

class UserPrompt {
public:
    enum class Kind { Warning, Error, Confirmation, Information, Plain };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~UserPrompt() = default;

    /// Shows one message (UTF-8) and returns the user's answer: Ok for an Ok
    /// button, Yes or No for a Yes/No question.
    virtual Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) = 0;

    void Warning(std::string_view textUtf8) { Show(Kind::Warning, textUtf8, Buttons::Ok); }
    void Error(std::string_view textUtf8) { Show(Kind::Error, textUtf8, Buttons::Ok); }
    void Information(std::string_view textUtf8) { Show(Kind::Information, textUtf8, Buttons::Ok); }
    /// A Yes/No question of the given kind; true for Yes.
    bool Ask(Kind kind, std::string_view textUtf8) { return Show(kind, textUtf8, Buttons::YesNo) == Answer::Yes; }
};

/// A prompt that shows nothing and answers No to every question.
class SilentPrompt final : public UserPrompt {
public:
    Answer Show(Kind, std::string_view, Buttons buttons) override
    {
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
};

}  // namespace keld
