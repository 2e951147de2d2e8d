// The drive watchdog, the delayed rescan, the converter's report and eject.
#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "CursorScope.h"
#include "FileSystem.h"
#include "TDriveState.h"
#include "TKELDMainMO.h"

namespace keld::viewer {

using ui::CursorScope;

// Fills WatchList, not SignatureList, so the watchdog can compare this light scan with the last
// full scan.
std::optional<std::vector<std::string>> TKELDMainMO::ScanSignatures(const QString& path)
{
    CursorScope wait(Qt::WaitCursor);
    WatchList.clear();
    if (!path.isEmpty()) {
        DriveRoot = drive_->RootOf(path);
        // An unready drive or a missing folder returns nullopt and leaves WatchList empty.
        if (!IsDriveReady(DriveRoot)) {
            return std::nullopt;
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> list = scan::ScanSignatures(QFile::encodeName(path).toStdString());
    if (list) {
        WatchList = *list;
    }
    return list;
}

void TKELDMainMO::WatchDogTimerTimer()
{
    CursorScope cross(Qt::CrossCursor);
    // The timer is paused during the tick, since the dialogs and scans below may outlast its
    // interval, and restarted at the end.
    WatchDogTimer->stop();
    bool ready = true;
    if (!FolderPath.isEmpty()) {
        DriveRoot = drive_->RootOf(FolderPath);
        ready = IsDriveReady(DriveRoot);
    }
    if (!ready) {
        const int result = parts_.driveState != nullptr ? parts_.driveState->exec() : TDriveState::kCancel;
        // If the drive stays unavailable, the folder choice starts at the file-system root. If the
        // drive came back but the folder is gone, it starts at that drive's root.
        if (result != TDriveState::kDriveReady) {
            FolderPath = QStringLiteral("/");  // the root of the file system
            SelectFolder();
        } else if (!QFileInfo(FolderPath).isDir()) {
            FolderPath = DriveRoot;  // the root of the same drive
            SelectFolder();
        }
        // After a drive problem, a full rescan follows either way.
        ScanFolder(FolderPath);
        ShowList();
    } else {
        try {
            if (ScanSignatures(FolderPath)) {
                // A change since the last full scan, or a pending converter report, starts the
                // delay timer, and DelayTimerTimer then rescans once.
                const bool changed = scan::FolderChanged(SignatureList, WatchList);
                if (changed || NotifyPending) {
                    DelayTimer->start();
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
    // The pending report is cleared because this full rescan answers it.
    NotifyPending = false;
    ScanFolder(FolderPath);
    ShowList();
}

void TKELDMainMO::WMCopyData(const QByteArray& text)
{
    // Only the bytes before the first NUL, if there is one, form the path.
    const qsizetype end = text.indexOf('\0');
    const QString folder = QString::fromUtf8(end < 0 ? text : text.left(end));
    // The report counts only when it names the listed folder, ignoring case.
    if (SameNameNoCase(QFile::encodeName(folder).toStdString(), QFile::encodeName(FolderPath).toStdString())) {
        NotifyPending = true;
    }
}

void TKELDMainMO::EjectCommand()
{
    // The watchdog is paused while the eject runs, so it cannot react to the drive in the middle
    // of it.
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
        // Other drive types are left alone without a message.
        break;
    }
    WatchDogTimer->start();
}

}  // namespace keld::viewer
