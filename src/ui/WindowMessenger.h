// Finding a running program's window by its title, sending it messages, and
// handing a file to a program. A window that can be found listens on a local
// socket named after its title in the user's own runtime folder, and takes
// messages only from processes of the same user.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <string>

#include "ProgressSink.h"
#include "UserPrompt.h"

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

/// Tells a running viewer of the edition which folder changed.
class ViewerMessenger final : public ViewerNotifier {
public:
    void NotifyViewer(int edition, const std::string& folderPath) override;
};

/// Makes a window findable by its title and receives its messages. Messages
/// longer than kMaxMessageBytes, of an unknown kind, or incomplete are
/// dropped, and so are connections from other users.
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
