// The messages between the programs under attack: the window sockets and the
// single-instance lock live only in a private folder of the user, nothing is
// sent to a window of another user, and a flood of connections does not
// switch a window's socket off.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "WaitFor.h"
#include "ui/SingleInstanceGuard.h"
#include "ui/WindowMessenger.h"

namespace keld::ui {
namespace {

using keld::test::RecordingPrompt;
using keld::test::StaysTrue;
using keld::test::WaitFor;

constexpr uid_t kOtherUser = 65534;  // "nobody"
const std::string kCannotStart = "プログラムを起動することができません。";

QString Title(const char* name)
{
    return QStringLiteral("keld-attack-%1-%2").arg(QString::fromLatin1(name)).arg(QCoreApplication::applicationPid());
}

/// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    void Set(const char* name, const QString& value)
    {
        Save(name);
        qputenv(name, value.toUtf8());
    }
    void Unset(const char* name)
    {
        Save(name);
        qunsetenv(name);
    }

private:
    void Save(const char* name)
    {
        for (const auto& saved : saved_) {
            if (std::strcmp(saved.first, name) == 0) {
                return;
            }
        }
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

/// Makes `path` a folder with exactly `mode`.
bool MakeFolder(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0;
}

bool GiveTo(const QString& path, uid_t user)
{
    return ::lchown(QFile::encodeName(path).constData(), user, static_cast<gid_t>(user)) == 0;
}

/// Why `folder` is not a real folder of this user with mode 0700, or "".
std::string NotPrivate(const QString& folder)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        return "missing";
    }
    if (!S_ISDIR(status.st_mode)) {
        return "not a folder (or a link)";
    }
    if (status.st_uid != ::geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid);
    }
    if ((status.st_mode & 07777) != 0700) {
        return QStringLiteral("mode %1").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')).toStdString();
    }
    return {};
}

/// A window's messages, as they arrive.
struct Listener {
    explicit Listener(const QString& title)
    {
        QObject::connect(&server, &WindowServer::MessageReceived,
                         [this](WindowMessage, const QByteArray& payload) { received.push_back(payload); });
        listening = server.Listen(title);
    }
    WindowServer server;
    std::vector<QByteArray> received;
    bool listening = false;
};

// --- Item 4: the runtime folder --------------------------------------------

/// A scene for the runtime folder: under `base`, "tmp" is the temporary
/// folder (TMPDIR, shared like /tmp), "cache" the user's cache folder
/// (XDG_CACHE_HOME) and "run" a candidate XDG_RUNTIME_DIR.
class RuntimeFolder : public ::testing::Test {
public:  // the cases of the table arrange the scene through a reference
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        ASSERT_TRUE(MakeFolder(Tmp(), 01777));
        environment.Set("TMPDIR", Tmp());
        environment.Set("XDG_CACHE_HOME", Cache());
        environment.Unset("XDG_RUNTIME_DIR");
    }

    QString Tmp() const { return base.filePath(QStringLiteral("tmp")); }
    QString Cache() const { return base.filePath(QStringLiteral("cache")); }
    QString Run() const { return base.filePath(QStringLiteral("run")); }
    static QString OwnName() { return QStringLiteral("keld-%1").arg(::geteuid()); }
    /// The program's own fall-back folders: in the temporary folder, then in the cache folder.
    QString TmpFallback() const { return QDir(Tmp()).filePath(OwnName()); }
    QString CacheFallback() const { return QDir(Cache()).filePath(OwnName()); }
    /// A private folder of the user elsewhere, for links to point at.
    QString Real() const { return base.filePath(QStringLiteral("real")); }

    QTemporaryDir base;
    ScopedEnvironment environment;
};

/// One runtime-folder case: how the scene is arranged, and the folder the
/// window sockets must go to.
struct RuntimeCase {
    const char* name;
    bool needsRoot;  // it makes a folder of another user
    bool (*arrange)(RuntimeFolder&);
    enum Expected { XdgRuntimeDir, TmpFallback, CacheFallback } expected;
};

void PrintTo(const RuntimeCase& c, std::ostream* os)
{
    *os << c.name;
}

const RuntimeCase kRuntimeCases[] = {
    {"XdgRuntimeDirUnset", false, [](RuntimeFolder&) { return true; }, RuntimeCase::TmpFallback},
    {"XdgRuntimeDirWithMode0755", false,
     [](RuntimeFolder& f) {
         f.environment.Set("XDG_RUNTIME_DIR", f.Run());
         return MakeFolder(f.Run(), 0755);
     },
     RuntimeCase::TmpFallback},
    {"XdgRuntimeDirASymlinkToAPrivateFolder", false,
     [](RuntimeFolder& f) {
         f.environment.Set("XDG_RUNTIME_DIR", f.Run());
         return MakeFolder(f.Real(), 0700) && QFile::link(f.Real(), f.Run());
     },
     RuntimeCase::TmpFallback},
    {"XdgRuntimeDirOwnedByAnotherUser", true,
     [](RuntimeFolder& f) {
         f.environment.Set("XDG_RUNTIME_DIR", f.Run());
         return MakeFolder(f.Run(), 0700) && GiveTo(f.Run(), kOtherUser);
     },
     RuntimeCase::TmpFallback},
    {"QtFallbackRuntimeFolderMadeFirstByAnotherUser", true,
     [](RuntimeFolder& f) {
         // The attack as reported: Qt's own /tmp/runtime-$USER taken first.
         const passwd* user = ::getpwuid(::geteuid());
         const QString qtFolder =
             QDir(f.Tmp()).filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user ? user->pw_name : ""));
         return MakeFolder(qtFolder, 0700) && GiveTo(qtFolder, kOtherUser);
     },
     RuntimeCase::TmpFallback},
    {"FallbackFolderMadeFirstWithMode0755", false, [](RuntimeFolder& f) { return MakeFolder(f.TmpFallback(), 0755); },
     RuntimeCase::CacheFallback},
    {"FallbackFolderMadeFirstAsASymlinkToAPrivateFolder", false,
     [](RuntimeFolder& f) { return MakeFolder(f.Real(), 0700) && QFile::link(f.Real(), f.TmpFallback()); },
     RuntimeCase::CacheFallback},
    {"FallbackFolderMadeFirstByAnotherUser", true,
     [](RuntimeFolder& f) { return MakeFolder(f.TmpFallback(), 0700) && GiveTo(f.TmpFallback(), kOtherUser); },
     RuntimeCase::CacheFallback},
    {"FallbackFolderMadeByAnEarlierStart", false, [](RuntimeFolder& f) { return MakeFolder(f.TmpFallback(), 0700); },
     RuntimeCase::TmpFallback},
    {"XdgRuntimeDirAPrivateFolderOfTheUser", false,
     [](RuntimeFolder& f) {
         f.environment.Set("XDG_RUNTIME_DIR", f.Run());
         return MakeFolder(f.Run(), 0700);
     },
     RuntimeCase::XdgRuntimeDir},
};

class RuntimeFolderCase : public RuntimeFolder, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeFolderCase, shouldPutTheWindowSocketsAndTheLockOnlyInAPrivateFolderOfTheUser)
{
    const RuntimeCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder of another user";
    }
    ASSERT_TRUE(c.arrange(*this));
    const QString expected = c.expected == RuntimeCase::XdgRuntimeDir ? Run()
                             : c.expected == RuntimeCase::TmpFallback ? TmpFallback()
                                                                      : CacheFallback();
    const QString title = Title("runtime");

    const QString path = WindowSocketPath(title);
    const QString folder = QFileInfo(path).path();
    EXPECT_EQ(folder.toStdString(), expected.toStdString());
    EXPECT_EQ(NotPrivate(folder), "");
    EXPECT_NE(folder.toStdString(), Tmp().toStdString()) << "never in the shared temporary folder itself";
    EXPECT_NE(folder.toStdString(), "/tmp");

    RecordingPrompt prompt;
    SingleInstanceGuard guard(QStringLiteral("keld-attack-program"), title, prompt);
    EXPECT_EQ(QFileInfo(guard.LockPath()).path().toStdString(), folder.toStdString());

    Listener listener(title);
    EXPECT_TRUE(listener.listening);
    EXPECT_TRUE(QFileInfo(path).exists());
    EXPECT_TRUE(FindWindowByTitle(title));
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeFolderCase, ::testing::ValuesIn(kRuntimeCases),
                         [](const ::testing::TestParamInfo<RuntimeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RuntimeFolder, shouldNeitherListenNorSendNorLockWithoutAPrivateFolder)
{
    ASSERT_TRUE(MakeFolder(TmpFallback(), 0755));
    ASSERT_TRUE(MakeFolder(Cache(), 0700) && MakeFolder(CacheFallback(), 0755));
    const QString title = Title("nowhere");

    EXPECT_EQ(WindowSocketPath(title).toStdString(), "");
    WindowServer server;
    EXPECT_FALSE(server.Listen(title));
    EXPECT_FALSE(FindWindowByTitle(title));
    EXPECT_FALSE(SendToWindow(title, WindowMessage::CopyData, "/home/someone/cm.wav"));

    RecordingPrompt prompt;
    SingleInstanceGuard guard(QStringLiteral("keld-attack-program"), title, prompt);
    EXPECT_EQ(guard.Start(), SingleInstanceGuard::Outcome::Fail);
    ASSERT_EQ(prompt.messages.size(), 1U);
    EXPECT_EQ(prompt.messages[0].text, kCannotStart);
    EXPECT_EQ(prompt.messages[0].kind, UserPrompt::Kind::Plain);

    // Nothing was left in the shared folder, nor in the refused ones.
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    };
    EXPECT_EQ(entries(Tmp()).join(u' ').toStdString(), OwnName().toStdString());
    EXPECT_EQ(entries(TmpFallback()).join(u' ').toStdString(), "");
    EXPECT_EQ(entries(CacheFallback()).join(u' ').toStdString(), "");
}

// --- Item 4: a window of another user ---------------------------------------

/// A socket server run by another user (a child process that drops to
/// kOtherUser), bound at `path` in a folder that user can write. For each
/// connection it reports how many bytes it was sent.
class ForeignServer {
public:
    explicit ForeignServer(const QByteArray& path)
    {
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, path.constData(),
                    std::min(static_cast<std::size_t>(path.size()), sizeof address_.sun_path - 1));
        if (::pipe2(report_, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            Serve();  // only system calls from here on: the parent has threads
        }
        ::close(report_[1]);
    }
    ForeignServer(const ForeignServer&) = delete;
    ForeignServer& operator=(const ForeignServer&) = delete;
    ~ForeignServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(report_[0]);
    }

    /// Waits for the next report: -1 for "listening", else the bytes one connection sent.
    std::optional<int> Next(int milliseconds)
    {
        pollfd wait{report_[0], POLLIN, 0};
        int value = 0;
        if (::poll(&wait, 1, milliseconds) != 1 || ::read(report_[0], &value, sizeof value) != sizeof value) {
            return std::nullopt;
        }
        return value;
    }

private:
    [[noreturn]] void Serve()
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(kOtherUser)) != 0
            || ::setuid(kOtherUser) != 0) {
            ::_exit(2);
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0
            || ::listen(listener, 8) != 0) {
            ::_exit(3);
        }
        int value = -1;
        (void)!::write(report_[1], &value, sizeof value);
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            char buffer[4096];
            int total = 0;
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
                total += static_cast<int>(n);
            }
            ::close(connection);
            (void)!::write(report_[1], &total, sizeof total);
        }
    }

    sockaddr_un address_{};
    int report_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST(WindowOfAnotherUser, shouldNotBeFoundNorSentAnything)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a window server as another user";
    }
    const QString title = Title("other-user");
    const QString path = WindowSocketPath(title);
    ASSERT_FALSE(path.isEmpty());
    QTemporaryDir theirs;  // a folder the other user can write
    ASSERT_TRUE(theirs.isValid());
    ASSERT_TRUE(GiveTo(theirs.path(), kOtherUser));
    const QByteArray bound = QFile::encodeName(theirs.filePath(QStringLiteral("s")));

    ForeignServer server(bound);
    ASSERT_EQ(server.Next(5000), -1) << "the other user's server listens";
    // Its socket stands where this user's window would be.
    ASSERT_EQ(::rename(bound.constData(), QFile::encodeName(path).constData()), 0);

    EXPECT_FALSE(FindWindowByTitle(title));
    EXPECT_FALSE(SendToWindow(title, WindowMessage::CopyData, "/home/user/secret cm.wav"));
    // Both connections reached it, and it was sent nothing on either.
    EXPECT_EQ(server.Next(5000), 0);
    EXPECT_EQ(server.Next(5000), 0);
    QFile::remove(path);
}

// --- Item 6: a flood of connections ------------------------------------------

/// The highest descriptor open in this process.
int HighestDescriptor()
{
    int highest = 2;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            highest = std::max(highest, std::atoi(entry->d_name));
        }
        ::closedir(folder);
    }
    return highest;
}

/// Lowers this process's descriptor limit for a while.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int count)
    {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = std::min(static_cast<rlim_t>(count), old_.rlim_cur);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() { Restore(); }
    bool Lowered() const { return lowered_; }
    void Restore()
    {
        if (lowered_) {
            ::setrlimit(RLIMIT_NOFILE, &old_);
            lowered_ = false;
        }
    }

private:
    rlimit old_{};
    bool lowered_ = false;
};

/// A child process that opens `count` connections to the socket `path`,
/// reports how many it made, and holds them until it is stopped.
class ConnectionFlood {
public:
    ConnectionFlood(const QByteArray& path, int count) : count_(count)
    {
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, path.constData(),
                    std::min(static_cast<std::size_t>(path.size()), sizeof address_.sun_path - 1));
        ok_ = ::pipe2(report_, O_CLOEXEC | O_NONBLOCK) == 0;
    }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;
    ~ConnectionFlood()
    {
        Stop();
        ::close(report_[0]);
        ::close(report_[1]);
    }

    bool Start()
    {
        if (!ok_) {
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            Flood();  // only system calls from here on: the parent has threads
        }
        return pid_ > 0;
    }

    /// The connections made, once the child tried them all.
    std::optional<int> Made()
    {
        int made = 0;
        if (!made_ && ::read(report_[0], &made, sizeof made) == sizeof made) {
            made_ = made;
        }
        return made_;
    }

    /// Ends the child: all its connections close at once.
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    [[noreturn]] void Flood()
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const time_t end = now.tv_sec + 20;
        int made = 0;
        for (int i = 0; i < count_; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                break;
            }
            for (;;) {
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0) {
                    ++made;
                    break;
                }
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                if (errno != EAGAIN || now.tv_sec > end) {
                    ::close(fd);
                    break;
                }
                const timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
        }
        (void)!::write(report_[1], &made, sizeof made);
        for (;;) {
            ::pause();
        }
    }

    sockaddr_un address_{};
    int count_;
    int report_[2] = {-1, -1};
    bool ok_ = false;
    pid_t pid_ = -1;
    std::optional<int> made_;
};

/// Whether a socket (and not something else) stands at `path`.
bool SocketFileAt(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

/// Whether the window at `title` still takes a message: one is sent and arrives whole.
void ExpectAMessageArrives(const QString& title, Listener& listener)
{
    const QByteArray payload = "/after the flood/cm.wav";
    const std::size_t before = listener.received.size();
    EXPECT_TRUE(SendToWindow(title, WindowMessage::CopyData, payload));
    ASSERT_TRUE(WaitFor([&] { return listener.received.size() > before; }, 5000));
    EXPECT_EQ(listener.received.back(), payload);
}

TEST(WindowServerFlood, shouldKeepItsSocketThroughManyConnectionsAtOnce)
{
    const QString title = Title("flood");
    Listener listener(title);
    ASSERT_TRUE(listener.listening);
    const QString path = WindowSocketPath(title);

    {
        // Few descriptors for the window's process: far fewer than the flood.
        DescriptorLimit limit(HighestDescriptor() + 1 + 150);
        ASSERT_TRUE(limit.Lowered());
        ConnectionFlood flood(QFile::encodeName(path), 1200);
        ASSERT_TRUE(flood.Start());
        ASSERT_TRUE(WaitFor([&] { return flood.Made().has_value(); }, 30000));
        EXPECT_GT(*flood.Made(), 0);
        EXPECT_TRUE(StaysTrue([&] { return SocketFileAt(path); }, 100))
            << "the socket file is still there while the connections are held";
        flood.Stop();
    }
    EXPECT_TRUE(StaysTrue([&] { return SocketFileAt(path); }, 200));
    EXPECT_TRUE(FindWindowByTitle(title));
    ExpectAMessageArrives(title, listener);
}

TEST(WindowServerFlood, shouldKeepListeningWhenAConnectionCannotBeTaken)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks need descriptors as well: with none left
    // they stall, and the test would test them.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    const QString title = Title("no-descriptors");
    Listener listener(title);
    ASSERT_TRUE(listener.listening);
    const QString path = WindowSocketPath(title);

    ConnectionFlood flood(QFile::encodeName(path), 5);
    DescriptorLimit limit(HighestDescriptor() + 1 + 16);
    ASSERT_TRUE(limit.Lowered());
    // Every descriptor this process may have is taken: taking a connection fails.
    std::vector<int> taken;
    taken.reserve(64);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken.push_back(fd);
    }
    ASSERT_TRUE(flood.Start());
    ASSERT_TRUE(WaitFor([&] { return flood.Made().has_value(); }, 30000));
    EXPECT_EQ(*flood.Made(), 5);
    EXPECT_TRUE(StaysTrue([&] { return SocketFileAt(path); }, 300));  // the window tries to take them, and fails

    for (const int fd : taken) {
        ::close(fd);
    }
    limit.Restore();
    EXPECT_TRUE(StaysTrue([&] { return SocketFileAt(path); }, 300));  // now it takes them
    flood.Stop();
    EXPECT_TRUE(StaysTrue([&] { return SocketFileAt(path); }, 200));
    EXPECT_TRUE(FindWindowByTitle(title));
    ExpectAMessageArrives(title, listener);
}

TEST(WindowServerFlood, shouldTakeItsNameAgainWhenTheSocketFileIsRemoved)
{
    const QString title = Title("removed");
    Listener listener(title);
    ASSERT_TRUE(listener.listening);
    const QString path = WindowSocketPath(title);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(WaitFor([&] { return SocketFileAt(path); }, 10000));
    ExpectAMessageArrives(title, listener);
}

}  // namespace
}  // namespace keld::ui
