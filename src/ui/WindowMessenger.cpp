#include "ui/WindowMessenger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace keld::ui {

namespace {

constexpr int kConnectMilliseconds = 1000;
constexpr int kMessageMilliseconds = 5000;     // a connection that sends no whole message in time is dropped
constexpr int kHeaderBytes = 5;                // u32 little-endian payload length, one kind byte
constexpr int kRetryMilliseconds = 100;        // pause after a connection could not be taken
constexpr int kConnectRetryMilliseconds = 10;  // pause before connecting again to a server with a full queue
constexpr int kWatchMilliseconds = 2000;       // how often a server checks that its name is still its own

bool KnownKind(char kind)
{
    return kind == static_cast<char>(WindowMessage::Activate) || kind == static_cast<char>(WindowMessage::CopyData);
}

/// Whether the process at the other end of the connected local socket `fd`
/// runs as this user (for a client: the process that made the server listen).
bool SameUser(int fd)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

/// The address of the socket file `name`; false when the name is too long for one.
bool SocketAddress(const QByteArray& name, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

/// Waits until `fd` is ready for `events` (or fails or hangs up); false when
/// `deadline` passed first.
bool WaitUntilReady(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(deadline.remainingTime()));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

/// Connects the non-blocking socket `fd` to `address` within kConnectMilliseconds:
/// a server whose queue of waiting connections is full is tried again until
/// then, and counts as not answering when it stays full.
bool ConnectInTime(int fd, const sockaddr_un& address)
{
    const QDeadlineTimer deadline(kConnectMilliseconds);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            // The connection goes on by itself: its outcome is known once the socket is writable.
            int error = 0;
            socklen_t length = sizeof error;
            return WaitUntilReady(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                   && error == 0;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || deadline.hasExpired()) {
            return false;
        }
        // A full queue makes no event to wait for: a short pause, then again.
        ::poll(nullptr, 0, static_cast<int>(std::min<qint64>(kConnectRetryMilliseconds, deadline.remainingTime())));
    }
}

/// A connection to the window socket `path`, or none when no server of this
/// user answers there in time. A server of another user is dropped unspoken to.
UniqueFd ConnectToWindow(const QString& path)
{
    sockaddr_un address{};
    if (path.isEmpty() || !SocketAddress(QFile::encodeName(path), address)) {
        return {};
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || !ConnectInTime(fd.Get(), address) || !SameUser(fd.Get())) {
        return {};
    }
    return fd;
}

/// Whether a server of this user answers on the window socket `path`.
bool Answers(const QString& path)
{
    return ConnectToWindow(path).Valid();
}

/// Writes all of `bytes` to the non-blocking socket `fd` within
/// kConnectMilliseconds; false when it could not (a server that closed
/// early raises no SIGPIPE: the write just fails).
bool WriteInTime(int fd, const QByteArray& bytes)
{
    const QDeadlineTimer deadline(kConnectMilliseconds);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written), MSG_NOSIGNAL);
        if (n >= 0) {
            written += static_cast<qsizetype>(n);
        } else if (errno != EINTR
                   && ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitUntilReady(fd, POLLOUT, deadline))) {
            return false;
        }
    }
    return true;
}

/// Why `folder` is not a private folder of this user (a real folder, not a
/// link, owned by this user, mode 0700), or "" when it is one.
QString NotPrivate(const QString& folder)
{
    return QString::fromLocal8Bit(PrivateFolderProblem(QFile::encodeName(folder).toStdString()));
}

/// Makes `folder` (mode 0700) when it is missing; why it is not a private
/// folder of this user afterwards, or "".
QString MakePrivate(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return NotPrivate(folder);
}

/// Why `program` cannot be started, as the message the user sees, or "".
/// `resolved` receives the program file to start.
QString ProgramProblem(const QString& program, QString& resolved)
{
    if (!program.contains(QLatin1Char('/'))) {
        resolved = QStandardPaths::findExecutable(program, {QCoreApplication::applicationDirPath()});
        if (resolved.isEmpty()) {
            resolved = QStandardPaths::findExecutable(program);
        }
        return resolved.isEmpty() ? QStringLiteral("指定したファイルが見つかりません。") : QString();
    }
    resolved = program;
    const QFileInfo info(program);
    if (!info.absoluteDir().exists()) {
        return QStringLiteral("指定したパスが見つかりません。");
    }
    if (!info.exists()) {
        return QStringLiteral("指定したファイルが見つかりません。");
    }
    if (!info.isFile() || !info.isExecutable()) {
        return QStringLiteral("この実行ファイルは起動できません。\n(Win32アプリケーションではありません。).");
    }
    return {};
}

void Tell(UserPrompt& prompt, const QString& text)
{
    prompt.Show(UserPrompt::Kind::Plain, text.toStdString(), UserPrompt::Buttons::Ok);
}

}  // namespace

QString MessagePath(const QByteArray& payload)
{
    const qsizetype end = payload.indexOf('\0');
    return QString::fromUtf8(end < 0 ? payload : payload.left(end));
}

QString ConverterTitle(int edition)
{
    switch (edition) {
    case 1:
        return QStringLiteral("ケルドデスク　ポストプロダクション仕様");
    case 2:
        return QStringLiteral("ケルドデスク　広告会社仕様");
    case 3:
        return QStringLiteral("ケルドデスク　放送局仕様");
    default:
        return {};
    }
}

QString ViewerTitle(int edition)
{
    switch (edition) {
    case 1:
        return QStringLiteral("ケルドシェルフ ポストプロダクション仕様");
    case 2:
        return QStringLiteral("ケルドシェルフ 広告会社仕様");
    case 3:
        return QStringLiteral("ケルドシェルフ 放送局仕様");
    default:
        return {};
    }
}

void OpenWithApplication(const QString& program, const QString& file, const QString& title, UserPrompt& prompt)
{
    if (!QFileInfo::exists(file)) {
        Tell(prompt, QStringLiteral("表示するファイルが見つかりません。"));
        return;
    }
    if (program.isEmpty()) {
        Tell(prompt, QStringLiteral(
                         "アプリケーションが登録されていません。\nアプリケーションを登録して再度 やり直して下さい。"));
        return;
    }
    if (HandToRunningWindow(file, title, prompt)) {
        return;
    }
    QString resolved;
    const QString problem = ProgramProblem(program, resolved);
    if (!problem.isEmpty()) {
        Tell(prompt, problem);
        return;
    }
    if (!QProcess::startDetached(resolved, {file})) {
        Tell(prompt, QStringLiteral("WinExec エラー"));
    }
}

bool HandToRunningWindow(const QString& file, const QString& title, UserPrompt& prompt)
{
    if (title.isEmpty() || !FindWindowByTitle(title)) {
        return false;
    }
    if (!QFileInfo::exists(file)) {
        Tell(prompt, QStringLiteral("表示するファイルが見つかりません。"));
        return true;
    }
    SendToWindow(title, WindowMessage::Activate);
    SendToWindow(title, WindowMessage::CopyData, file.toUtf8());
    return true;
}

void ViewerMessenger::NotifyViewer(int edition, const std::string& folderPath)
{
    const QString title = ViewerTitle(edition);
    if (!title.isEmpty()) {
        SendToWindow(title, WindowMessage::CopyData, QByteArray::fromStdString(folderPath));
    }
}

QString PrivateRuntimeFolder()
{
    QStringList refused;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString problem = QDir::isAbsolutePath(runtime) ? NotPrivate(runtime) : QStringLiteral("not absolute");
        if (problem.isEmpty()) {
            return runtime;
        }
        refused << QStringLiteral("XDG_RUNTIME_DIR %1: %2").arg(runtime, problem);
    }
    // The folder's own name keeps it apart from other users' folders; the
    // checks keep a folder someone else made (or a link) from being used.
    const QString name = QStringLiteral("keld-%1").arg(::geteuid());
    const auto privateFolderIn = [&](const QString& parent) {
        const QString folder = QDir(parent).filePath(name);
        const QString problem = MakePrivate(folder);
        if (problem.isEmpty()) {
            return folder;
        }
        refused << QStringLiteral("%1: %2").arg(folder, problem);
        return QString();
    };
    QString folder = privateFolderIn(QDir::tempPath());
    if (folder.isEmpty()) {
        // Next the user's own cache folder, where nobody else can make the folder first.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (!cache.isEmpty() && QDir().mkpath(cache)) {
            folder = privateFolderIn(cache);
        }
    }
    if (folder.isEmpty()) {
        qWarning().noquote() << QStringLiteral("No private runtime folder (%1): the window messages are off.")
                                    .arg(refused.join(QStringLiteral("; ")));
    }
    return folder;
}

QString WindowSocketPath(const QString& title)
{
    const QString folder = PrivateRuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(title);
}

bool FindWindowByTitle(const QString& title)
{
    return Answers(WindowSocketPath(title));
}

bool SendToWindow(const QString& title, WindowMessage kind, const QByteArray& payload)
{
    if (payload.size() > kMaxMessageBytes) {
        return false;
    }
    const UniqueFd fd = ConnectToWindow(WindowSocketPath(title));
    if (!fd) {
        return false;
    }
    QByteArray frame(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame[4] = static_cast<char>(kind);
    frame += payload;
    // Once written, the frame stays readable by the server after this end closes.
    return WriteInTime(fd.Get(), frame);
}

/// A connection a window server took and reads until its one message is
/// whole: the descriptor (non-blocking, of a process of this user), what it
/// sent so far, and the time it is given to send the rest.
class WindowServer::Connection final : public QObject {
public:
    Connection(UniqueFd descriptor, QObject* parent)
        : QObject(parent), fd(std::move(descriptor)), notifier(static_cast<qintptr>(fd.Get()), QSocketNotifier::Read)
    {
        frame.reserve(kHeaderBytes);
        deadline.setSingleShot(true);
        deadline.start(kMessageMilliseconds);
    }

    UniqueFd fd;  // closed when the connection is dropped, before this goes
    QSocketNotifier notifier;
    QTimer deadline;
    QByteArray frame;
};

WindowServer::WindowServer(QObject* parent) : QObject(parent)
{
    watch_.setInterval(kWatchMilliseconds);
    connect(&watch_, &QTimer::timeout, this, &WindowServer::Watch);
}

WindowServer::~WindowServer()
{
    Close(true);
}

bool WindowServer::Listen(const QString& title)
{
    Close(true);
    watch_.stop();
    title_ = title;
    path_ = WindowSocketPath(title);
    if (path_.isEmpty() || !Bind()) {
        path_.clear();
        return false;
    }
    watch_.start();
    return true;
}

bool WindowServer::IsListening() const
{
    return listener_.Valid();
}

bool WindowServer::Bind()
{
    const QByteArray name = QFile::encodeName(path_);
    sockaddr_un address{};
    if (!SocketAddress(name, address)) {
        qWarning().noquote() << QStringLiteral("The window socket path is too long: %1").arg(path_);
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);  // the socket file's mode on Linux; the folder is private anyway
    const auto bindName = [&] {
        return ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    bool bound = bindName();
    // A socket left by a program that ended abnormally: take the name over
    // when nobody answers on it.
    if (!bound && errno == EADDRINUSE && !Answers(path_)) {
        ::unlink(name.constData());
        bound = bindName();
    }
    struct stat status {};
    if (!bound || ::listen(fd.Get(), kMaxPendingConnections) != 0 || ::lstat(name.constData(), &status) != 0) {
        if (bound) {
            ::unlink(name.constData());
        }
        return false;
    }
    listener_ = std::move(fd);
    device_ = static_cast<quint64>(status.st_dev);
    inode_ = static_cast<quint64>(status.st_ino);
    notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_.Get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WindowServer::Accept);
    return true;
}

void WindowServer::Close(bool removeName)
{
    delete notifier_;
    notifier_ = nullptr;
    if (!listener_) {
        return;
    }
    listener_.Reset();
    // The name is given up only while it is still this server's socket.
    const QByteArray name = QFile::encodeName(path_);
    struct stat status {};
    if (removeName && ::lstat(name.constData(), &status) == 0 && static_cast<quint64>(status.st_dev) == device_
        && static_cast<quint64>(status.st_ino) == inode_) {
        ::unlink(name.constData());
    }
}

void WindowServer::Accept()
{
    // A bounded batch per wake-up, so that a flood cannot hold the event loop.
    for (int taken = 0; listener_ && taken < kMaxPendingConnections; ++taken) {
        UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // No descriptor (or memory) left to take the connection: the
                // socket keeps listening under its name and is read again after
                // a pause, instead of spinning on the connection that waits.
                notifier_->setEnabled(false);
                QTimer::singleShot(kRetryMilliseconds, notifier_,
                                   [notifier = notifier_] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!SameUser(fd.Get())) {
            continue;
        }
        if (open_ >= kMaxOpenConnections && !reading_.empty()) {
            // Every place is taken: the oldest connection gives way, once what
            // it sent by now is read (it may have become whole meanwhile).
            Connection& oldest = *reading_.front();
            Read(oldest);
            Drop(oldest);
        }
        auto* connection = new Connection(std::move(fd), this);
        ++open_;
        reading_.push_back(connection);
        connect(&connection->notifier, &QSocketNotifier::activated, this, [this, connection] { Read(*connection); });
        connect(&connection->deadline, &QTimer::timeout, this, [this, connection] { Drop(*connection); });
    }
}

void WindowServer::Read(Connection& connection)
{
    // One message per connection: the header, then exactly its payload,
    // however it is cut into pieces on the way.
    if (!connection.fd) {
        return;  // dropped while this was on its way
    }
    QByteArray& frame = connection.frame;
    for (;;) {
        qsizetype wanted = kHeaderBytes;
        if (frame.size() >= kHeaderBytes) {
            const auto length = qFromLittleEndian<quint32>(frame.constData());
            if (length > static_cast<quint32>(kMaxMessageBytes) || !KnownKind(frame[4])) {
                Drop(connection);
                return;
            }
            wanted += static_cast<qsizetype>(length);
            if (frame.size() == wanted) {
                break;
            }
        }
        const qsizetype had = frame.size();
        frame.resize(wanted);
        const ssize_t n = ::read(connection.fd.Get(), frame.data() + had, static_cast<std::size_t>(wanted - had));
        frame.resize(had + std::max<qsizetype>(n, 0));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the rest comes later
        }
        if (n <= 0) {
            Drop(connection);  // ended (or failed) before its whole message
            return;
        }
    }
    const char kind = frame[4];
    const QByteArray payload = frame.mid(kHeaderBytes);
    Drop(connection);
    // Handled from the event loop, apart from the connection: the receiver
    // may ask the user something before it returns.
    QMetaObject::invokeMethod(
        this, [this, kind, payload] { emit MessageReceived(static_cast<WindowMessage>(kind), payload); },
        Qt::QueuedConnection);
}

void WindowServer::Drop(Connection& connection)
{
    if (!connection.fd) {
        return;  // dropped already, and going
    }
    connection.notifier.setEnabled(false);
    connection.deadline.stop();
    connection.fd.Reset();
    --open_;
    reading_.erase(std::find(reading_.begin(), reading_.end(), &connection));
    // Deleted from the event loop: this may run from its own notifier or timer.
    connection.deleteLater();
}

void WindowServer::Watch()
{
    struct stat status {};
    if (listener_ && ::lstat(QFile::encodeName(path_).constData(), &status) == 0
        && static_cast<quint64>(status.st_dev) == device_ && static_cast<quint64>(status.st_ino) == inode_) {
        return;
    }
    // The name was lost (the socket file removed or replaced): listen under it
    // again (the private folder is made again if it went too), unless another
    // window of this user answers there now.
    Close(false);
    path_ = WindowSocketPath(title_);
    if (!path_.isEmpty() && Bind()) {
        qWarning().noquote() << QStringLiteral("The window socket was lost and is listening again: %1").arg(path_);
    }
}

}  // namespace keld::ui
