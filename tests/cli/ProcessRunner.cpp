#include "ProcessRunner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

extern char** environ;

namespace keld::test {

namespace {

/// A pipe whose ends are closed when it goes.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead()
    {
        if (fds[0] >= 0) {
            ::close(fds[0]);
            fds[0] = -1;
        }
    }
    void CloseWrite()
    {
        if (fds[1] >= 0) {
            ::close(fds[1]);
            fds[1] = -1;
        }
    }
};

/// Reads both pipes until each reaches its end, so that neither fills up
/// while the other is waited on.
void Drain(Pipe& outPipe, Pipe& errPipe, std::string& out, std::string& err)
{
    std::array<pollfd, 2> fds{{{outPipe.fds[0], POLLIN, 0}, {errPipe.fds[0], POLLIN, 0}}};
    std::array<std::string*, 2> targets{&out, &err};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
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

}  // namespace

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

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    ProcessResult result;
    Pipe outPipe;
    Pipe errPipe;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe.fds[1], STDERR_FILENO);

    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp looks a bare name up in PATH and runs a path as it is.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    outPipe.CloseWrite();
    errPipe.CloseWrite();
    if (spawned != 0) {
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;

    Drain(outPipe, errPipe, result.out, result.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = -WTERMSIG(status);
    }
    return result;
}

ProcessResult RunKeld(const std::vector<std::string>& arguments)
{
    ProcessResult result = RunProgram(KELD_BINARY, arguments);
    if (!result.started) {
        throw std::runtime_error(std::string("cannot start " KELD_BINARY ": ") + result.startError);
    }
    return result;
}

}  // namespace keld::test
