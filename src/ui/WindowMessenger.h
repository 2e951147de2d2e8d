// Finding a running program's window by its title, sending it messages, and
// handing a file to a program. A window that can be found listens on a local
// socket named after its title in the user's private runtime folder, and takes
// messages only from processes of the same user; a sender talks only to a
// window of its own user.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <string>

#include "model/FileSystem.h"
#include "model/ProgressSink.h"
#include "model/UserPrompt.h"

class QSocketNotifier;

namespace keld::ui {

/// Kinds of message a window takes.
enum class WindowMessage : char {
    Activate = 'A',  ///< come to the front
    CopyData = 'D',  ///< a path (UTF-8) handed over
};

/// The path a CopyData message carries: its UTF-8 text up to the first NUL
/// (a sender may end it with one, as the platform's messages did). Every
/// program that takes a path message reads it so.
QString MessagePath(const QByteArray& payload);

/// The most bytes a message may carry: the platform's path limit.
inline constexpr int kMaxMessageBytes = 4096;

/// Connections a window server lets wait to be taken, and connections it
/// reads at once; a connection beyond them is closed at once.
inline constexpr int kMaxPendingConnections = 16;
inline constexpr int kMaxOpenConnections = 32;

/// The user's private runtime folder, the first of these that is a real
/// folder (not a link) owned by this user with mode 0700:
/// - XDG_RUNTIME_DIR, when set (it is never created or changed);
/// - "keld-<uid>" in the temporary folder (QDir::tempPath()), made 0700 when missing;
/// - "keld-<uid>" in the user's cache folder, made 0700 when missing.
/// A folder that exists but fails the checks is not used. "" when none
/// qualifies (the reasons go to the log): nothing then listens or sends,
/// and there is never a fall-back to a shared folder.
QString PrivateRuntimeFolder();

/// The socket path of the window titled `title` in PrivateRuntimeFolder(),
/// or "" when there is no private runtime folder.
QString WindowSocketPath(const QString& title);

/// Whether a window titled `title` answers, run by this user (a window of
/// another user counts as none).
bool FindWindowByTitle(const QString& title);

/// Sends one message to the window titled `title`; false when there is none
/// (or it is run by another user: it is sent nothing) or it did not take the
/// message in time.
bool SendToWindow(const QString& title, WindowMessage kind, const QByteArray& payload = {});

/// The window titles of an edition's converter and viewer ("" for an
/// edition that does not exist).
QString ConverterTitle(int edition);
QString ViewerTitle(int edition);

/// Hands `file` to `program`: as a message to the window titled `title` when
/// `title` is not empty and such a window answers, otherwise by starting
/// `program` with `file` as its one argument (a name without a folder is
/// looked for beside this program first, then on the search path). Every
/// problem is reported through `prompt`.
void OpenWithApplication(const QString& program, const QString& file, const QString& title, UserPrompt& prompt);

/// Hands `file` to the running window titled `title` as `OpenWithApplication`
/// does, but never starts a program: false, with nothing said or sent, when
/// no such window answers. A missing `file` is reported through `prompt`
/// instead of being sent.
bool HandToRunningWindow(const QString& file, const QString& title, UserPrompt& prompt);

/// Tells a running viewer of the edition which folder changed.
class ViewerMessenger final : public ViewerNotifier {
public:
    void NotifyViewer(int edition, const std::string& folderPath) override;
};

/// Makes a window findable by its title and receives its messages. Messages
/// longer than kMaxMessageBytes, of an unknown kind, or incomplete are
/// dropped, and so are connections from other users. When kMaxOpenConnections
/// are being read, a new connection takes the place of the oldest one, which
/// is read once more and dropped when its message is still not whole (slow
/// clients cannot keep a real sender out). A connection that fails to be
/// taken (no descriptors left) leaves the socket listening under its name,
/// and a name that was lost (its socket file or folder removed) is taken again.
class WindowServer : public QObject {
    Q_OBJECT

public:
    explicit WindowServer(QObject* parent = nullptr);
    /// Stops listening and removes the socket file (when it is still this server's).
    ~WindowServer() override;

    /// Starts listening under `title`; false when the name cannot be taken
    /// (there is no private runtime folder, or another window answers on it).
    bool Listen(const QString& title);

    /// Whether the socket listens under its name now.
    bool IsListening() const;

signals:
    void MessageReceived(keld::ui::WindowMessage kind, const QByteArray& payload);

private:
    class Connection;

    bool Bind();
    void Close(bool removeName);
    void Accept();
    void Read(Connection& connection);
    void Drop(Connection& connection);
    void Watch();

    QString title_;
    QString path_;
    UniqueFd listener_;
    quint64 device_ = 0;  // the socket file this server made, to tell it from a replacement
    quint64 inode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer watch_;
    int open_ = 0;                     // connections being read: their descriptors are open
    std::deque<Connection*> reading_;  // the connections being read, oldest first
};

}  // namespace keld::ui
