// Shared pieces of the tests: a private temporary folder, a prompt that
// records messages, reading files.
#pragma once

#include <string>
#include <vector>

#include "KeldFileBuilder.h"
#include "UserPrompt.h"

namespace keld::test {

/// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The folder, without trailing separator.
    const std::string& Path() const { return path_; }
    /// `name` inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// Records every message; answers questions from a script (default No).
class RecordingPrompt final : public UserPrompt {
public:
    struct Message {
        Kind kind;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    Answer Show(Kind kind, std::string_view textUtf8, Buttons buttons) override;

    std::vector<Message> messages;
    std::vector<Answer> answers;  ///< answers to the next questions, in order
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace keld::test
