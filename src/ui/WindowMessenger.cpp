#include "WindowMessenger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace keld::ui {

namespace {

constexpr int kConnectMilliseconds = 1000;
constexpr int kMessageMilliseconds = 5000;  // a connection that sends no whole message in time is dropped
constexpr int kHeaderBytes = 5;             // u32 little-endian payload length, one kind byte
constexpr int kRetryMilliseconds = 100;     // pause after a connection could not be taken
constexpr int kWatchMilliseconds = 2000;    // how often a server checks that its name is still its own

bool KnownKind(char kind)
{
    return kind == static_cast<char>(WindowMessage::Activate) || kind == static_cast<char>(WindowMessage::CopyData);
}

/// Whether the process at the other end of the connected local socket `descriptor`
/// runs as this user (for a client: the process that made the server listen).
bool SameUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    const auto fd = static_cast<int>(descriptor);
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

/// Connects `socket` to the window socket `path`: true when a server of this
/// user answers there. A server of another user is dropped unspoken to.
bool ConnectToWindow(QLocalSocket& socket, const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMilliseconds)) {
        return false;
    }
    if (!SameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

/// Whether a server of this user answers on the window socket `path`.
bool Answers(const QString& path)
{
    QLocalSocket socket;
    const bool found = ConnectToWindow(socket, path);
    socket.abort();
    return found;
}

/// Why `folder` is not a private folder of this user (a real folder, not a
/// link, owned by this user, mode 0700), or "" when it is one.
QString NotPrivate(const QString& folder)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        return QStringLiteral("a symbolic link");
    }
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("not a folder");
    }
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("owned by uid %1").arg(status.st_uid);
    }
    if ((status.st_mode & 07777) != S_IRWXU) {
        return QStringLiteral("mode %1, not 0700").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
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
    QLocalSocket socket;
    if (!ConnectToWindow(socket, WindowSocketPath(title))) {
        return false;
    }
    QByteArray frame(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame[4] = static_cast<char>(kind);
    frame += payload;
    socket.write(frame);
    const bool sent = socket.waitForBytesWritten(kConnectMilliseconds);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kConnectMilliseconds);
    }
    return sent;
}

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
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        qWarning().noquote() << QStringLiteral("The window socket path is too long: %1").arg(path_);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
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
        if (open_ >= kMaxOpenConnections || !SameUser(fd.Get())) {
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd.Get())) {
            delete socket;
            continue;
        }
        static_cast<void>(fd.Release());  // the socket closes it
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kMessageMilliseconds, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void WindowServer::Read(QLocalSocket* socket)
{
    // One message per connection: the header, then exactly its payload.
    if (socket->bytesAvailable() < kHeaderBytes) {
        return;
    }
    QByteArray header = socket->peek(kHeaderBytes);
    const auto length = qFromLittleEndian<quint32>(header.constData());
    const char kind = header[4];
    if (length > static_cast<quint32>(kMaxMessageBytes) || !KnownKind(kind)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < kHeaderBytes + static_cast<qint64>(length)) {
        return;
    }
    socket->read(kHeaderBytes);
    const QByteArray payload = socket->read(static_cast<qint64>(length));
    socket->disconnectFromServer();
    // Handled from the event loop, apart from the socket: the receiver
    // may ask the user something before it returns.
    QMetaObject::invokeMethod(
        this, [this, kind, payload] { emit MessageReceived(static_cast<WindowMessage>(kind), payload); },
        Qt::QueuedConnection);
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
