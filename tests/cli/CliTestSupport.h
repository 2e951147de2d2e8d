// What the keld command tests share: sample files made by `keld make-sample`
// and the JSON that `keld info --json` prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "model/Messages.h"

namespace keld::test {

using Json = nlohmann::ordered_json;

/// Runs `keld make-sample PATH ARGUMENTS...` and returns PATH; the test fails
/// when the command does.
std::string MakeSample(const std::string& path, const std::vector<std::string>& arguments = {});

/// Runs `keld info PATH --json`, expects success and parses stdout.
Json InfoJson(const std::string& path);

/// Writes `text` to `path` and returns the path.
std::string WriteText(const std::string& path, std::string_view text);

/// The little-endian u32 at `offset` of `bytes`.
std::uint32_t U32At(const Bytes& bytes, std::size_t offset);

/// Runs the peer tool `tool` with `arguments` and stores what it printed in
/// `result` (when given). The test fails, naming the Debian `package` to
/// install, when the tool cannot be started, and with its messages when it fails.
/// Call inside ASSERT_NO_FATAL_FAILURE.
void RunTool(const std::string& tool, const std::string& package, const std::vector<std::string>& arguments,
             ProcessResult* result = nullptr);

/// Who keld runs as where permission bits must stop it: nobody (65534) when
/// the tests run as root (for whom they stop nothing), else the tests' own user
/// (nothing to set).
std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser();

/// The warning line that the model's text makes on stderr.
inline std::string WarningLine(std::string_view text)
{
    return "warning: " + std::string(text);
}

/// The error and information lines of the model's texts on stderr.
inline std::string ErrorLine(std::string_view text)
{
    return "error: " + std::string(text);
}

inline std::string InfoLine(std::string_view text)
{
    return "info: " + std::string(text);
}

}  // namespace keld::test
