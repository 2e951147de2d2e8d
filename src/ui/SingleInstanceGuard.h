// One running copy of a program per user. The guard is a lock file named
// after the program's file name in the user's private runtime folder (see
// PrivateRuntimeFolder); the running copy's window is found by its title (see
// WindowMessenger).
#pragma once

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

#include "model/UserPrompt.h"

namespace keld::ui {

class SingleInstanceGuard {
public:
    enum class Outcome {
        Run,   ///< go on starting
        Quit,  ///< another copy runs: end with exit code 0
        Fail,  ///< the guard cannot be made: end with exit code -1
    };

    /// `programName` names the lock (the executable's file name); `title` is
    /// the title of the running copy's main window.
    /// `shiftOrControlHeld` tells whether Shift or Ctrl is held as the
    /// "already running" message closes (default: asks the keyboard).
    SingleInstanceGuard(QString programName, QString title, UserPrompt& prompt,
                        std::function<bool()> shiftOrControlHeld = {});
    /// Gives the lock up (the lock of a forced start was taken from the other copy).
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    /// The start-up check:
    /// - no lock: take it and run;
    /// - a lock and the window answers: "アプリケーションは既に起動しています。",
    ///   the window comes to the front; with Shift or Ctrl held as the message
    ///   closes the other copy's lock is removed and this copy runs, else it quits;
    /// - a lock and no window answers (a copy ended abnormally):
    ///   "アプリケーションが不正に終了した可能性があります。再起動してください。" and run;
    /// - the lock cannot be made, or there is no private runtime folder to
    ///   make it in: "プログラムを起動することができません。" and fail.
    Outcome Start();

    /// The path of the lock file ("" when there is no private runtime folder).
    QString LockPath() const;

private:
    QString programName_;
    QString title_;
    UserPrompt& prompt_;
    std::function<bool()> shiftOrControlHeld_;
    std::unique_ptr<QLockFile> lock_;
    QString heldPath_;  ///< the lock's path as given to RemoveLockOnEarlyEnd
};

}  // namespace keld::ui
