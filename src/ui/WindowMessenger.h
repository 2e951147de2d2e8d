// Finding a running program's window by its title and sending it messages.
// A window that can be found listens on a local socket named after its title
// in the user's own runtime folder, so only the same user reaches it.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace keld::ui {

/// Kinds of message a window takes.
enum class WindowMessage : char {
    Activate = 'A',  ///< come to the front
    CopyData = 'D',  ///< a path (UTF-8) handed over
};

/// The most bytes a message may carry: the platform's path limit.
inline constexpr int kMaxMessageBytes = 4096;

/// The socket path of the window titled `title`.
QString WindowSocketPath(const QString& title);

/// Whether a window titled `title` answers.
bool FindWindowByTitle(const QString& title);

/// Sends one message to the window titled `title`; false when there is none
/// or it did not take the message in time.
bool SendToWindow(const QString& title, WindowMessage kind, const QByteArray& payload = {});

/// Makes a window findable by its title and receives its messages. Messages
/// longer than kMaxMessageBytes, of an unknown kind, or incomplete are dropped.
class WindowServer : public QObject {
    Q_OBJECT

public:
    explicit WindowServer(QObject* parent = nullptr);
    ~WindowServer() override;

    /// Starts listening under `title`; false when the name cannot be taken.
    bool Listen(const QString& title);

signals:
    void MessageReceived(keld::ui::WindowMessage kind, const QByteArray& payload);

private:
    void Accept();

    QLocalServer server_;
};

}  // namespace keld::ui
