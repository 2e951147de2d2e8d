// Runs the fuzz target once over each given file and over every file under
// each given folder (in name order), without libFuzzer: the corpus replay of
// the test suite, and a way to rerun a crash under a debugger.
//
// Usage: keld_fuzz_replay PATH...
// Exit status: 0 when every input ran, 1 when there was no input at all,
// 2 when a path cannot be read. A failing input ends the program (abort or
// sanitizer report); its name is the last one printed on stderr.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "model/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

/// Adds `path` (a file, or the regular files under a folder, sorted) to `files`.
bool CollectInputs(const fs::path& path, std::vector<fs::path>& files)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        return false;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            found.push_back(it->path());
        }
    }
    if (error) {
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!CollectInputs(argv[i], files)) {
            std::fprintf(stderr, "error: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    std::size_t ran = 0;
    for (const fs::path& file : files) {
        std::vector<std::uint8_t> bytes;
        if (!keld::ReadWholeFile(file.string(), bytes)) {
            std::fprintf(stderr, "error: cannot read %s\n", file.c_str());
            return 2;
        }
        std::fprintf(stderr, "running %s (%zu bytes)\n", file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++ran;
    }
    std::printf("ran %zu inputs\n", ran);
    return ran > 0 ? 0 : 1;
}
