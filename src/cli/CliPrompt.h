// Messages of the model as lines on an error stream.
#pragma once

#include <ostream>

#include "UserPrompt.h"

namespace keld::cli {

/// Writes each message as one line "warning: TEXT", "error: TEXT",
/// "info: TEXT" or "confirm: TEXT" and answers questions with a fixed answer.
class CliPrompt final : public UserPrompt {
public:
    explicit CliPrompt(std::ostream& out, Answer answerToQuestions = Answer::No)
        : out_(out), answer_(answerToQuestions)
    {
    }

    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override;

private:
    std::ostream& out_;
    Answer answer_;
};

}  // namespace keld::cli
