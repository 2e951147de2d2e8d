// The drive watchdog, the delayed rescan, the converter's report and eject.
#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "TDriveState.h"
#include "TKELDMainMO.h"

namespace keld::viewer {

namespace {

constexpr int kDelayMilliseconds = 2000;

/// Whether `a` and `b` are equal with ASCII letters compared without case.
bool SameAsciiNoCase(const QString& a, const QString& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a.at(i).unicode()) != lower(b.at(i).unicode())) {
            return false;
        }
    }
    return true;
}

class CursorScope {
public:
    explicit CursorScope(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~CursorScope() { QApplication::restoreOverrideCursor(); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;
};

}  // namespace

std::optional<std::vector<std::string>> TKELDMainMO::ScanSignatures(const QString& path)
{
    CursorScope wait(Qt::WaitCursor);
    WatchList.clear();
    if (!path.isEmpty()) {
        DriveRoot = drive_->RootOf(path);
        if (!IsDriveReady(DriveRoot)) {
            return std::nullopt;
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> list = viewer::ScanSignatures(QFile::encodeName(path).toStdString());
    if (list) {
        WatchList = *list;
    }
    return list;
}

void TKELDMainMO::WatchDogTimerTimer()
{
    CursorScope cross(Qt::CrossCursor);
    WatchDogTimer->stop();
    bool ready = true;
    if (!FolderPath.isEmpty()) {
        DriveRoot = drive_->RootOf(FolderPath);
        ready = IsDriveReady(DriveRoot);
    }
    if (!ready) {
        const int result = parts_.driveState != nullptr ? parts_.driveState->exec() : TDriveState::kCancel;
        if (result != TDriveState::kDriveReady) {
            FolderPath = QStringLiteral("/");  // the root of the file system
            SelectFolder();
        } else if (!QFileInfo(FolderPath).isDir()) {
            FolderPath = DriveRoot;  // the root of the same drive
            SelectFolder();
        }
        ScanFolder(FolderPath);
        ShowList();
    } else {
        try {
            if (ScanSignatures(FolderPath)) {
                const bool changed = FolderChanged(SignatureList, WatchList);
                if (changed || NotifyPending) {
                    DelayTimer->start(kDelayMilliseconds);
                }
            }
        } catch (...) {
            // A failure of the check ends it; the next tick tries again.
        }
    }
    WatchDogTimer->start();
}

void TKELDMainMO::DelayTimerTimer()
{
    DelayTimer->stop();
    NotifyPending = false;
    ScanFolder(FolderPath);
    ShowList();
}

void TKELDMainMO::WMCopyData(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\0');
    const QString folder = QString::fromUtf8(end < 0 ? text : text.left(end));
    if (SameAsciiNoCase(folder, FolderPath)) {
        NotifyPending = true;
    }
}

void TKELDMainMO::EjectCommand()
{
    WatchDogTimer->stop();
    const QString root = drive_->RootOf(FolderPath);
    switch (drive_->TypeOf(root)) {
    case ui::DriveType::Removable:
        if (!drive_->Eject(root)) {
            Tell(UserPrompt::Kind::Warning, kEjectRefused);
        }
        break;
    case ui::DriveType::Fixed:
        Tell(UserPrompt::Kind::Warning, kFixedDisk);
        break;
    case ui::DriveType::Other:
        break;
    }
    WatchDogTimer->start();
}

}  // namespace keld::viewer
