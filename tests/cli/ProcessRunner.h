// Runs a program with an argument vector (no shell) and captures what it
// writes to stdout and stderr and how it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

/// How a program is started besides its arguments.
struct ProcessOptions {
    /// Variables set (or replaced) in the program's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    /// User and group to run as, with no supplementary groups (needs root).
    std::optional<std::pair<uid_t, gid_t>> user;
    /// Largest file size the program may write (RLIMIT_FSIZE). SIGXFSZ is
    /// ignored, so a write past the limit fails with EFBIG as on a full disk.
    std::optional<std::uint64_t> fileSizeLimit;
    /// Largest number of file descriptors the program may hold (RLIMIT_NOFILE);
    /// its standard input, output and error take the first three, and it is
    /// started with no other descriptor open.
    std::optional<std::uint64_t> openFileLimit;
    /// Seconds after which the program is ended by SIGALRM: a guard for a
    /// program that might wait forever, so that a test can tell it hung.
    std::optional<unsigned> hangLimitSeconds;
};

/// A started program. Its output is collected by `Wait`; a program that is
/// never waited for is killed and reaped when this goes.
class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    /// False when the program could not be started (see `Wait().startError`).
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    /// Reads stdout and stderr to their end and waits for the program to end.
    ProcessResult Wait();

private:
    friend ChildProcess StartProgram(const std::string&, const std::vector<std::string>&, const ProcessOptions&);
    ChildProcess() = default;

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string startError_;
};

/// Starts `program` (a path, or a name looked up in PATH) with `arguments`,
/// stdin from /dev/null.
ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

/// Runs `program` and waits for it to end.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

/// The path of the keld binary of this build.
std::string KeldBinary();

/// Runs the keld binary of this build.
ProcessResult RunKeld(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

}  // namespace keld::test
