/*
 * Helpers for the command tests that run keld or a peer tool as a child process and turn a failed
 * run into a test failure. MakeSample and InfoJson check with EXPECT, so the test goes on and the
 * path or parsed output is returned anyway. RunTool checks with ASSERT, which only leaves RunTool
 * itself, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The remaining helpers write text files,
 * choose the user whom permission bits restrict, and read little-endian words.
 */
#include "CliTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace keld::test {

std::string MakeSample(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"make-sample", path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = RunKeld(command);
    EXPECT_EQ(result.exitCode, 0) << "keld make-sample failed: " << result.err;
    return path;
}

Json InfoJson(const std::string& path)
{
    const ProcessResult result = RunKeld({"info", path, "--json"});
    EXPECT_EQ(result.exitCode, 0) << "keld info --json failed: " << result.err;
    return Json::parse(result.out);
}

std::string WriteText(const std::string& path, std::string_view text)
{
    WriteFileBytes(path, ToBytes(text));
    return path;
}

void RunTool(const std::string& tool, const std::string& package, const std::vector<std::string>& arguments,
             ProcessResult* result)
{
    ProcessResult run = RunProgram(tool, arguments);
    // On a start or exit failure, this returns before result is filled, so the caller's value
    // stays as it was.
    ASSERT_TRUE(run.started) << tool << " cannot be started (" << run.startError << "): install the Debian package "
                             << package << " (scripts/setup.sh --with-tests installs it)";
    ASSERT_EQ(run.exitCode, 0) << tool << " failed:\n" << run.err;
    if (result != nullptr) {
        *result = std::move(run);
    }
}

std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser()
{
    // Not running as root: keld runs as the tests' own user, and nothing needs changing.
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    // 65534 is used for both the user and the group.
    return std::pair<uid_t, gid_t>{65534, 65534};
}

std::uint32_t U32At(const Bytes& bytes, std::size_t offset)
{
    // offset + 4 past the end throws instead of reading out of bounds. For example, offset 8 of 10
    // bytes throws.
    if (offset + 4 > bytes.size()) {
        throw std::out_of_range("no u32 at " + std::to_string(offset));
    }
    // The lowest byte comes first, so bytes 01 02 03 04 read as 0x04030201.
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8
           | static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace keld::test
