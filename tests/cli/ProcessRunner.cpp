/*
 * Runs a program through fork and execve with stdin on /dev/null and stdout and stderr on pipes,
 * then collects both streams and how the program ended. StartProgram builds argv, envp and the
 * PATH candidates before fork, so the child only has to apply the ProcessOptions limits and user
 * in ExecChild and try each candidate. A third close-on-exec pipe carries errno back when the
 * child fails before exec; end-of-file on it means exec succeeded. ChildProcess owns the pid and
 * the two read ends: Wait drains both with poll before waitpid, and the destructor kills and reaps
 * a child that was never waited for.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <array>
#include <stdexcept>

extern char** environ;

namespace keld::test {

namespace {

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

/// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Gives up ownership without closing, so the destructor does nothing; StartProgram uses this
    // to hand the read ends over to ChildProcess.
    int Release()
    {
        const int value = fd;
        fd = -1;
        return value;
    }
};

/// A pipe whose ends are closed on exec in every child.
struct Pipe {
    Fd read;
    Fd write;
    Pipe()
    {
        int fds[2];
        // O_CLOEXEC keeps the pipe ends out of the executed program. Only the dup2 copies on the
        // standard descriptors survive exec. The status pipe's write end closing at exec is what
        // gives the parent end-of-file.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            Fail("pipe");
        }
        read.fd = fds[0];
        write.fd = fds[1];
    }
};

/// Reads both descriptors until each reaches its end, so that neither pipe
/// fills up while the other is waited on.
void Drain(int outFd, int errFd, std::string& out, std::string& err)
{
    // Slot 0 collects stdout and slot 1 stderr, matching `targets`. A timeout of -1 makes poll
    // wait as long as it takes.
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> targets{&out, &err};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A finished stream gets fd -1, which poll skips and reports with revents 0. So only
            // streams that are still open and ready are read.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // One read per ready stream per round. A hang-up also sets revents, so a closed stream
            // is read once more and returns 0.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

/// The paths to try for `program`: itself when it names a path, else each
/// folder of PATH in turn (as a shell would look it up).
std::vector<std::string> Candidates(const std::string& program)
{
    // A name with a slash is used as given and never searched for.
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> candidates;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = folders.find(':', begin);
        const std::string folder = folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty PATH entry stands for the current folder. For example, "/usr/bin::/bin" with
        // program "x" gives /usr/bin/x, ./x, /bin/x.
        candidates.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
        if (end == std::string::npos) {
            return candidates;
        }
        begin = end + 1;
    }
}

/// This process's environment with `overrides` set.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::string> variables;
    // An entry's name is the text before its first '='. Entries whose name an override uses are
    // dropped. Each override is then appended in the given order, so a key given twice appears
    // twice.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const auto& [key, value] : overrides) {
        variables.push_back(key + "=" + value);
    }
    return variables;
}

// The pointers point into `strings`, which must outlive them and must not be resized. The trailing
// null is the terminator that execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Writes errno to the status pipe and ends the child.
[[noreturn]] void ReportAndExit(int status)
{
    // Sends the raw int errno that StartProgram reads as exactly sizeof(int) bytes. _exit skips
    // the exit handlers and stdio buffers copied from the parent.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(status, &error, sizeof error);
    ::_exit(127);
}

/// In the child between fork and exec: only async-signal-safe calls. Reports
/// errno on `status` and ends when something fails.
[[noreturn]] void ExecChild(int devNull, int out, int err, int status, const ProcessOptions& options,
                            const std::vector<std::string>& candidates, char* const* argv, char* const* envp)
{
    auto fail = [status] {
        ReportAndExit(status);
    };
    // dup2 copies do not carry close-on-exec, so descriptors 0 to 2 survive exec while the pipe
    // ends they came from do not.
    if (::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
        fail();
    }
    if (options.fileSizeLimit) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // Soft and hard limits are set to the same value, so the program cannot raise its own
        // limit. An ignored SIGXFSZ stays ignored across exec.
        const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit), static_cast<rlim_t>(*options.fileSizeLimit)};
        if (::sigaction(SIGXFSZ, &ignore, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            fail();
        }
    }
    if (options.openFileLimit) {
        // Only the standard descriptors reach the program, so the limit counts
        // from them: anything this process inherited (from the test runner,
        // say) is closed on exec, as the pipes' other ends are.
        const rlimit limit{static_cast<rlim_t>(*options.openFileLimit), static_cast<rlim_t>(*options.openFileLimit)};
        // The descriptors are only marked close-on-exec, not closed here, because the status
        // pipe's write end must stay open until exec or until a failure is reported on it.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            fail();
        }
    }
    if (options.hangLimitSeconds) {
        ::alarm(*options.hangLimitSeconds);  // stays set across exec
    }
    if (options.user) {
        // Groups first: once the user is changed they can no longer be dropped.
        if (::setgroups(0, nullptr) != 0 || ::setgid(options.user->second) != 0 || ::setuid(options.user->first) != 0) {
            fail();
        }
    }
    // execve returns only on failure. ENOENT or ENOTDIR means only "not in this folder", so the
    // report keeps the last other error, or ENOENT if every candidate was absent. For example,
    // EACCES from /usr/bin/x and ENOENT elsewhere report EACCES.
    int error = ENOENT;
    for (const std::string& candidate : candidates) {
        ::execve(candidate.c_str(), argv, envp);
        if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
        }
    }
    errno = error;
    ReportAndExit(status);
}

}  // namespace

// Splits on LF. A last line without LF still counts, and an empty line between two LFs is kept.
// "a\n\nb" gives {"a", "", "b"}, "a\n" gives {"a"}, and an empty stderr gives no lines.
std::vector<std::string> ProcessResult::ErrLines() const
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < err.size()) {
        std::size_t end = err.find('\n', begin);
        if (end == std::string::npos) {
            end = err.size();
        }
        lines.push_back(err.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_(other.out_), err_(other.err_), startError_(std::move(other.startError_))
{
    // The moved-from object gets -1 everywhere, so its destructor neither kills nor closes, and
    // its Wait reports a program that never started.
    other.pid_ = -1;
    other.out_ = -1;
    other.err_ = -1;
}

ChildProcess::~ChildProcess()
{
    // SIGKILL cannot be caught, so the following waitpid ends and the child leaves no zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (const int fd : {out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

ProcessResult ChildProcess::Wait()
{
    ProcessResult result;
    // Covers a failed start, a moved-from object and a second Wait (pid_ is cleared below). All of
    // them return started false with startError_, which may be empty.
    if (pid_ <= 0) {
        result.startError = startError_;
        return result;
    }
    result.started = true;
    // Draining comes before waitpid: a child blocked writing to a full pipe would otherwise never
    // end.
    Drain(out_, err_, result.out, result.err);
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            Fail("waitpid");
        }
    }
    // Cleared so the destructor does not signal a reaped pid.
    pid_ = -1;
    if (WIFEXITED(status)) {
        // If the status shows neither an exit nor a signal, exitCode stays -1.
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A program killed by SIGKILL reports -9.
        result.exitCode = -WTERMSIG(status);
    }
    return result;
}

ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options)
{
    // argv[0] is the program exactly as given, path or bare name.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(argvStrings);
    std::vector<std::string> environment = Environment(options.environment);
    std::vector<char*> envp = Pointers(environment);
    // Every allocation happens before fork, so the child works only with ready memory.
    const std::vector<std::string> candidates = Candidates(program);

    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.fd < 0) {
        Fail("open /dev/null");
    }
    Pipe out;
    Pipe err;
    Pipe status;
    const pid_t pid = ::fork();
    if (pid < 0) {
        Fail("fork");
    }
    if (pid == 0) {
        // ExecChild never returns; the child either becomes the program or _exits with 127.
        ExecChild(devNull.fd, out.write.fd, err.write.fd, status.write.fd, options, candidates, argv.data(),
                  envp.data());
    }
    // The parent's copies of the write ends must go: otherwise Drain would never see end of file,
    // and the status read below would block for good after a successful exec.
    out.write.Close();
    err.write.Close();
    status.write.Close();

    ChildProcess child;
    child.pid_ = pid;
    child.out_ = out.read.Release();
    child.err_ = err.read.Release();
    // The status pipe closes on exec; an errno on it means the child never got there.
    int error = 0;
    ssize_t got = 0;
    // Reads 0 bytes when exec closed the write end, or sizeof(int) when ExecChild reported an
    // errno.
    while ((got = ::read(status.read.fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        // Wait reaps the child that ended with 127 and clears pid_, so Started() is false.
        // startError_ is set afterwards so that the caller's own Wait returns it.
        child.Wait();
        child.startError_ = std::strerror(error);
    }
    return child;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options)
{
    // After Wait the temporary has no pid left, so its destructor only has nothing to kill.
    return StartProgram(program, arguments, options).Wait();
}

std::string KeldBinary()
{
    // KELD_BINARY is a string literal macro, as the literal concatenation in RunKeld requires.
    return KELD_BINARY;
}

ProcessResult RunKeld(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    ProcessResult result = RunProgram(KELD_BINARY, arguments, options);
    // A failed start becomes an exception, so a test never mistakes it for the program ending with
    // code -1.
    if (!result.started) {
        throw std::runtime_error(std::string("cannot start " KELD_BINARY ": ") + result.startError);
    }
    return result;
}

}  // namespace keld::test
