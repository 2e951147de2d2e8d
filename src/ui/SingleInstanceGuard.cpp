#include "ui/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "ui/TerminationSignals.h"
#include "ui/WindowMessenger.h"

namespace keld::ui {

namespace {

constexpr std::string_view kAlreadyRunning = "アプリケーションは既に起動しています。";
constexpr std::string_view kEndedAbnormally = "アプリケーションが不正に終了した可能性があります。再起動してください。";
constexpr std::string_view kCannotStart = "プログラムを起動することができません。";

}  // namespace

namespace {

bool ShiftOrControlOnKeyboard()
{
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return (held & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString programName, QString title, UserPrompt& prompt,
                                         std::function<bool()> shiftOrControlHeld)
    : programName_(std::move(programName)),
      title_(std::move(title)),
      prompt_(prompt),
      shiftOrControlHeld_(shiftOrControlHeld ? std::move(shiftOrControlHeld) : ShiftOrControlOnKeyboard)
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (!heldPath_.isEmpty()) {
        KeepLockOnEarlyEnd(heldPath_);  // the lock goes with the guard now
    }
}

QString SingleInstanceGuard::LockPath() const
{
    const QString folder = PrivateRuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(programName_ + QStringLiteral(".lock"));
}

SingleInstanceGuard::Outcome SingleInstanceGuard::Start()
{
    const QString path = LockPath();
    if (path.isEmpty()) {
        // No private folder for the lock: never a lock (or a window name) in a shared one.
        prompt_.Show(UserPrompt::Kind::Plain, kCannotStart, UserPrompt::Buttons::Ok);
        return Outcome::Fail;
    }
    const bool lockExisted = QFileInfo::exists(path);
    lock_ = std::make_unique<QLockFile>(path);
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
    // A signal that ends the program before its event loop runs takes the
    // lock away too, once it is this program's.
    RemoveLockOnEarlyEnd(path);
    heldPath_ = path;
    const bool locked = lock_->tryLock(0);

    if (!lockExisted) {
        if (locked) {
            return Outcome::Run;
        }
        prompt_.Show(UserPrompt::Kind::Plain, kCannotStart, UserPrompt::Buttons::Ok);
        lock_.reset();
        return Outcome::Fail;
    }

    if (!locked && FindWindowByTitle(title_)) {
        prompt_.Show(UserPrompt::Kind::Plain, kAlreadyRunning, UserPrompt::Buttons::Ok);
        SendToWindow(title_, WindowMessage::Activate);
        lock_.reset();
        if (!shiftOrControlHeld_()) {
            return Outcome::Quit;
        }
        QFile::remove(path);  // a forced start takes the other copy's lock away once
        return Outcome::Run;
    }

    // The lock was left behind (its owner is gone, or has no window).
    prompt_.Show(UserPrompt::Kind::Plain, kEndedAbnormally, UserPrompt::Buttons::Ok);
    if (!locked) {
        lock_.reset();
    }
    return Outcome::Run;
}

}  // namespace keld::ui
