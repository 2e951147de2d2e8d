// Shared pieces of the tests: a private temporary folder, a prompt that
// records messages, reading files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "KeldFileBuilder.h"
#include "model/UserPrompt.h"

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

/// One chunk of a file as the tests look at it.
struct ParsedChunk {
    std::string id;
    Bytes data;          ///< the data bytes present in the file (at most the size field)
    std::uint32_t size;  ///< the size field
    std::uint64_t headerPos;
};

/// The sub-chunks of the RIFF chunk of `file` in order, walking to the end of
/// the file (not just the RIFF size).
std::vector<ParsedChunk> TopChunks(const Bytes& file);
/// The sub-chunks of a LIST chunk's data (after its type).
std::vector<ParsedChunk> SubChunks(const Bytes& listData);
/// The identifiers of `chunks`, LIST chunks as "LIST:type".
std::vector<std::string> Ids(const std::vector<ParsedChunk>& chunks);

/// The little-endian 32-bit number at `offset` of `bytes`.
std::uint32_t ReadLE32Of(const Bytes& bytes, std::size_t offset);

Bytes ReadFileBytes(const std::string& path);
/// The names in `folder`, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

/// The temporary folder of this process (TMPDIR) is `folder` while this lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder)
    {
        if (const char* saved = std::getenv("TMPDIR")) {
            saved_ = saved;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() { saved_ ? ::setenv("TMPDIR", saved_->c_str(), 1) : ::unsetenv("TMPDIR"); }
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace keld::test
