#include "WindowMessenger.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

namespace keld::ui {

namespace {

constexpr int kConnectMilliseconds = 1000;
constexpr int kHeaderBytes = 5;  // u32 little-endian payload length, one kind byte

bool KnownKind(char kind)
{
    return kind == static_cast<char>(WindowMessage::Activate) || kind == static_cast<char>(WindowMessage::CopyData);
}

}  // namespace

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
            emit MessageReceived(static_cast<WindowMessage>(kind), payload);
        });
    }
}

}  // namespace keld::ui
