// Messages of the model as lines on an error stream.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/KeldFile.h"
#include "model/UserPrompt.h"

namespace keld::cli {

/// Writes each message as one line "warning: TEXT", "error: TEXT",
/// "info: TEXT" or "confirm: TEXT" and answers questions with a fixed answer.
class CliPrompt final : public UserPrompt {
public:
    explicit CliPrompt(std::ostream& out, Answer answerToQuestions = Answer::No) : out_(out), answer_(answerToQuestions)
    {
    }

    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override;

private:
    std::ostream& out_;
    Answer answer_;
};

/// Loads `path` as the converter does. When it cannot be opened, says why on
/// `err` (a file refused by the checks has had its warning already); null then.
std::unique_ptr<KeldFile> LoadOrReport(const std::string& path, UserPrompt& prompt, std::ostream& err);

/// Builds the energy data of the loaded `file` (read from `path`); false, with
/// the reason on `err`, when its audio is not 16-bit PCM or cannot be read.
bool EnergyOrReport(const KeldFile& file, const std::string& path, std::vector<std::uint8_t>& energy,
                    std::ostream& err);

}  // namespace keld::cli
