/*
 * Implements the shared test helpers. TempDir ties a private temporary folder to an object's
 * lifetime. RecordingPrompt logs each message and replays scripted answers. A single chunk walker
 * splits RIFF bytes into identifier, size field, position and the data actually present. TopChunks
 * and SubChunks differ only in the offset where that walk starts, and Ids condenses its result for
 * comparisons. The file helpers throw runtime_error when a path cannot be opened, read or written.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace keld::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so afterwards `pattern` holds the created
    // folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "keld-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Owner rights are added first so that remove_all can clear a folder a test made unreadable.
    // Errors are swallowed so the destructor does not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

UserPrompt::Answer RecordingPrompt::Show(Kind kind, std::string_view textUtf8, Buttons buttons)
{
    messages.push_back({kind, std::string(textUtf8)});
    // An Ok-only message is answered Ok without using up a scripted answer.
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    if (answers.empty()) {
        return Answer::No;
    }
    const Answer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

namespace {

std::vector<ParsedChunk> Walk(const Bytes& bytes, std::size_t position)
{
    std::vector<ParsedChunk> chunks;
    // The walk stops once fewer than 8 bytes remain for a header. A shorter tail is ignored.
    while (position + 8 <= bytes.size()) {
        ParsedChunk chunk;
        chunk.id.assign(reinterpret_cast<const char*>(&bytes[position]), 4);
        // The size is read little-endian: bytes 10 00 00 00 give 16. The top byte is widened
        // before its shift so the shift does not overflow int.
        chunk.size =
            static_cast<std::uint32_t>(bytes[position + 4] | bytes[position + 5] << 8 | bytes[position + 6] << 16)
            | static_cast<std::uint32_t>(bytes[position + 7]) << 24;
        chunk.headerPos = position;
        // The data is cut at the end of the buffer when the size field claims more than remains.
        // `size` still keeps the field as written.
        const std::size_t end = std::min<std::size_t>(bytes.size(), position + 8 + std::size_t{chunk.size});
        chunk.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
        chunks.push_back(std::move(chunk));
        // The walk advances by the header, the declared size and a pad byte for odd sizes: size 5
        // moves 14 bytes. A size that lies therefore decides where the next header is read.
        position += 8 + std::size_t{chunks.back().size} + (chunks.back().size & 1U);
    }
    return chunks;
}

}  // namespace

std::vector<ParsedChunk> TopChunks(const Bytes& file)
{
    // Offset 12 skips "RIFF", its size and the form type.
    return Walk(file, 12);
}

std::vector<ParsedChunk> SubChunks(const Bytes& listData)
{
    // Offset 4 skips the list type.
    return Walk(listData, 4);
}

std::vector<std::string> Ids(const std::vector<ParsedChunk>& chunks)
{
    std::vector<std::string> ids;
    for (const ParsedChunk& chunk : chunks) {
        // A LIST with at least 4 data bytes shows as, for example, "LIST:adtl". A shorter one
        // stays "LIST".
        ids.push_back(chunk.id == "LIST" && chunk.data.size() >= 4
                          ? "LIST:" + std::string(chunk.data.begin(), chunk.data.begin() + 4)
                          : chunk.id);
    }
    return ids;
}

std::uint32_t ReadLE32Of(const Bytes& bytes, std::size_t offset)
{
    // at() throws out_of_range when any of the four bytes lies past the end.
    return static_cast<std::uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16)
           | static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The check comes after the write, so a failed open and a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The names are sorted because directory_iterator gives no set order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace keld::test
