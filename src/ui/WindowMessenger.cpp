#include "WindowMessenger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace keld::ui {

namespace {

constexpr int kConnectMilliseconds = 1000;
constexpr int kMessageMilliseconds = 5000;  // a connection that sends no whole message in time is dropped
constexpr int kHeaderBytes = 5;  // u32 little-endian payload length, one kind byte

bool KnownKind(char kind)
{
    return kind == static_cast<char>(WindowMessage::Activate) || kind == static_cast<char>(WindowMessage::CopyData);
}

/// Whether the process at the other end of `socket` runs as this user.
bool SameUser(const QLocalSocket& socket)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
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
        Tell(prompt, QStringLiteral("アプリケーションが登録されていません。\nアプリケーションを登録して再度 やり直して下さい。"));
        return;
    }
    if (!title.isEmpty() && FindWindowByTitle(title)) {
        SendToWindow(title, WindowMessage::Activate);
        SendToWindow(title, WindowMessage::CopyData, file.toUtf8());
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

void ViewerMessenger::NotifyViewer(int edition, const std::string& folderPath)
{
    const QString title = ViewerTitle(edition);
    if (!title.isEmpty()) {
        SendToWindow(title, WindowMessage::CopyData, QByteArray::fromStdString(folderPath));
    }
}

QString WindowSocketPath(const QString& title)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(title);
}

bool FindWindowByTitle(const QString& title)
{
    QLocalSocket socket;
    socket.connectToServer(WindowSocketPath(title));
    const bool found = socket.waitForConnected(kConnectMilliseconds);
    socket.abort();
    return found;
}

bool SendToWindow(const QString& title, WindowMessage kind, const QByteArray& payload)
{
    if (payload.size() > kMaxMessageBytes) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(WindowSocketPath(title));
    if (!socket.waitForConnected(kConnectMilliseconds)) {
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
    connect(&server_, &QLocalServer::newConnection, this, &WindowServer::Accept);
}

WindowServer::~WindowServer() = default;

bool WindowServer::Listen(const QString& title)
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = WindowSocketPath(title);
    if (server_.listen(path)) {
        return true;
    }
    // A socket left by a program that ended abnormally: take the name over
    // when nobody answers on it.
    if (server_.serverError() == QAbstractSocket::AddressInUseError && !FindWindowByTitle(title)) {
        QLocalServer::removeServer(path);
        return server_.listen(path);
    }
    return false;
}

void WindowServer::Accept()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kMessageMilliseconds, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One message per connection: the header, then exactly its payload.
            if (socket->bytesAvailable() < kHeaderBytes) {
                return;
            }
            QByteArray header = socket->peek(kHeaderBytes);
            const auto length = qFromLittleEndian<quint32>(header.constData());
            const char kind = header[4];
            if (length > static_cast<quint32>(kMaxMessageBytes) || !KnownKind(kind)) {
                socket->abort();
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
        });
    }
}

}  // namespace keld::ui
