#include "ui/TerminationSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "model/FileSystem.h"

namespace keld::ui {

namespace {

int gSignalSocket[2] = {-1, -1};

/// Set once the event loop is about to run: a signal then only asks it to end.
std::atomic<bool> gLoopRunning{false};

/// A lock removed by a signal that ends the program early. The path is
/// written before `used` is set, and read by the handler only after it saw
/// `used`: no lock, so that the handler may look at it.
struct RemovedFile {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
std::array<RemovedFile, 4> gRemoved;

/// Whether the lock file `path` names this process as its owner (a lock
/// file's first line is its owner's process id). Safe in a signal handler.
bool OwnLock(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    char text[24] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long long owner = 0;
    ssize_t at = 0;
    for (; at < got && text[at] >= '0' && text[at] <= '9' && owner < (1LL << 40); ++at) {
        owner = owner * 10 + (text[at] - '0');
    }
    return at > 0 && (at == got || text[at] == '\n') && owner == static_cast<long long>(::getpid());
}

void OnSignal(int signal)
{
    if (!gLoopRunning.load()) {
        // No loop to end: whatever the start waits on, the program ends here.
        for (RemovedFile& file : gRemoved) {
            if (file.used.load() && OwnLock(file.path)) {
                ::unlink(file.path);
            }
        }
        ::_exit(128 + signal);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalSocket[0], &byte, 1);
}

}  // namespace

void QuitOnTerminationSignals()
{
    if (gSignalSocket[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalSocket) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalSocket[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ReadFully(gSignalSocket[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);  // one handler at a time
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

int RunEventLoop()
{
    // A signal from here on is seen by the loop (its byte waits in the socket).
    gLoopRunning.store(true);
    return QCoreApplication::exec();
}

void RemoveLockOnEarlyEnd(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= PATH_MAX) {
        return;
    }
    for (RemovedFile& file : gRemoved) {
        if (!file.used.load()) {
            std::memcpy(file.path, name.constData(), static_cast<std::size_t>(name.size()) + 1);
            file.used.store(true);
            return;
        }
    }
}

void KeepLockOnEarlyEnd(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    for (RemovedFile& file : gRemoved) {
        if (file.used.load() && name == file.path) {
            file.used.store(false);
        }
    }
}

}  // namespace keld::ui
