// Runs a program with an argument vector (no shell) and captures what it
// writes to stdout and stderr and how it ends.
#pragma once

#include <string>
#include <vector>

namespace keld::test {

struct ProcessResult {
    /// False when the program could not be started; `startError` tells why.
    bool started = false;
    std::string startError;
    /// The exit status, or -SIGNAL when a signal ended the program.
    int exitCode = -1;
    std::string out;
    std::string err;

    /// The lines of stderr, without their line ends.
    std::vector<std::string> ErrLines() const;
};

/// Runs `program` (a path, or a name looked up in PATH) with `arguments`,
/// stdin from /dev/null, and waits for it to end.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments);

/// Runs the keld binary of this build.
ProcessResult RunKeld(const std::vector<std::string>& arguments);

}  // namespace keld::test
