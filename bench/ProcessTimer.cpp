// keld_proctime: times whole processes, as a user pays for them. Runs each
// command in turn (interleaved, round after round, so a drift of the machine
// falls on every command alike) and prints one line per command:
//   NAME MEDIAN_US MIN_US MAX_US MEDIAN_MAXRSS_KIB
// or "NAME error" when a run did not exit with 0 (its exit code goes to stderr).
// Usage: keld_proctime [--runs N] [--warmup N] [--cold PATH]...
//                      --cmd NAME PROGRAM ARGS... [--cmd NAME PROGRAM ARGS...]...
// --cold PATH drops PATH from the page cache before every run (a folder: each
// regular file in it), so the runs read it from the disk. The commands' own
// output goes to /dev/null.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> micros;
    std::vector<long> maxRssKib;
    bool failed = false;
};

void DropFromCache(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void DropPathFromCache(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        DropFromCache(path);
        return;
    }
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = path + "/" + entry->d_name;
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            DropFromCache(file);
        }
    }
    ::closedir(folder);
}

/// Runs `command` once; false when it could not be started or did not exit with 0.
bool RunOnce(Command& command, bool record)
{
    std::vector<char*> argv;
    for (std::string& item : command.argv) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "keld_proctime: %s: %s %d\n", command.name.c_str(),
                     WIFEXITED(status) ? "exit code" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return false;
    }
    if (record) {
        command.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        command.maxRssKib.push_back(usage.ru_maxrss);
    }
    return true;
}

template <typename T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: keld_proctime [--runs N] [--warmup N] [--cold PATH]... --cmd NAME PROGRAM ARGS... "
                 "[--cmd NAME PROGRAM ARGS...]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    int warmup = 2;
    std::vector<std::string> cold;
    std::vector<Command> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string item = argv[i];
        if (!commands.empty() && item != "--cmd") {
            commands.back().argv.push_back(item);
        } else if (item == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (item == "--warmup" && i + 1 < argc) {
            warmup = std::max(0, std::atoi(argv[++i]));
        } else if (item == "--cold" && i + 1 < argc) {
            cold.emplace_back(argv[++i]);
        } else if (item == "--cmd" && i + 1 < argc) {
            commands.push_back(Command{argv[++i], {}, {}, {}});
        } else {
            return Usage();
        }
    }
    if (commands.empty()
        || std::any_of(commands.begin(), commands.end(), [](const Command& c) { return c.argv.empty(); })) {
        return Usage();
    }
    for (int round = 0; round < warmup + runs; ++round) {
        for (Command& command : commands) {
            if (command.failed) {
                continue;
            }
            for (const std::string& path : cold) {
                DropPathFromCache(path);
            }
            command.failed = !RunOnce(command, round >= warmup);
        }
    }
    int exitCode = 0;
    for (const Command& command : commands) {
        if (command.failed) {
            std::printf("%s error\n", command.name.c_str());
            exitCode = 1;
            continue;
        }
        const auto [low, high] = std::minmax_element(command.micros.begin(), command.micros.end());
        std::printf("%s %.1f %.1f %.1f %ld\n", command.name.c_str(), Median(command.micros), *low, *high,
                    Median(command.maxRssKib));
    }
    return exitCode;
}
