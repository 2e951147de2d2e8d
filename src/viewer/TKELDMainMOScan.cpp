// Which folder the viewer lists, the drive test, and the window's side of a scan.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Cp932.h"
#include "CursorScope.h"
#include "TDriveState.h"
#include "TKELDMainMO.h"
#include "WorkSettings.h"

namespace keld::viewer {

namespace {

using ui::CursorScope;
using scan::kMaxListedFiles;
using scan::ScanFiles;
using scan::ScanOutcome;

using settings::WorkSlot;

QString WithSlash(const QString& path)
{
    // Adds a trailing slash unless one is already there. An empty path stays empty; "/mnt/mo"
    // becomes "/mnt/mo/".
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool IsFolder(const QString& path)
{
    // An empty path never counts as a folder.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

std::string Native(const QString& path)
{
    // The path in the local file-name encoding, as the scan functions take it.
    return QFile::encodeName(path).toStdString();
}

}  // namespace

bool TKELDMainMO::IsDriveReady(const QString& root)
{
    return drive_->IsReady(root);
}

void TKELDMainMO::SelectFolder()
{
    // With no folder yet, the drive counts as ready. An unready drive is reported, and the dialog
    // then opens with no folder preselected.
    bool ready = true;
    if (!FolderPath.isEmpty()) {
        ready = IsDriveReady(drive_->RootOf(FolderPath));
        if (!ready) {
            Tell(UserPrompt::Kind::Warning, kDriveUnavailable);
        }
    }
    const QString preselected = ready ? FolderPath : QString();
    const QString chosen = dialogs_->SelectFolder(this, QStringLiteral("参照するMOドライブの選択"), preselected);
    // Cancelling keeps FolderPath and the stored folder as they were.
    if (chosen.isEmpty()) {
        return;
    }
    FolderPath = WithSlash(chosen);
    parts_.settings->WriteWorkString(WorkSlot::Folder, FolderPath);
}

void TKELDMainMO::ChooseFirstFolder()
{
    // The stored folder is tried first, then the program's own folder.
    FolderPath = parts_.settings->ReadWorkString(WorkSlot::Folder);
    if (FolderPath.isEmpty()) {
        FolderPath = QCoreApplication::applicationDirPath();
    }
    FolderPath = WithSlash(FolderPath);
    if (!FolderPath.isEmpty()) {
        DriveRoot = drive_->RootOf(FolderPath);
        // If the drive is not ready and the drive-state dialog does not report it ready, the user
        // picks a folder. A cancelled pick leaves FolderPath empty.
        if (!IsDriveReady(DriveRoot)) {
            const int result = parts_.driveState != nullptr ? parts_.driveState->exec() : TDriveState::kCancel;
            if (result != TDriveState::kDriveReady) {
                FolderPath.clear();
                SelectFolder();
            }
        }
    }
    // Any path that is not a folder, an empty one included, falls back to the documents folder if
    // it exists, else to the program's folder, and the fallback is stored.
    if (!IsFolder(FolderPath)) {
        QString fallback = QCoreApplication::applicationDirPath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (IsFolder(documents)) {
            fallback = documents;
        }
        FolderPath = WithSlash(fallback);
        parts_.settings->WriteWorkString(WorkSlot::Folder, FolderPath);
    }
    ScanFolder(FolderPath);
    ShowList();
}

void TKELDMainMO::ScanFolder(const QString& path)
{
    CursorScope wait;
    SignatureList.clear();
    if (!path.isEmpty()) {
        DriveRoot = drive_->RootOf(path);
        // An unready drive returns before FreeFileList. The old files stay listed, while
        // SignatureList is already empty.
        if (!IsDriveReady(DriveRoot)) {
            return;  // the watchdog deals with the drive
        }
    }
    if (!IsFolder(path)) {
        Tell(UserPrompt::Kind::Error, scan::kFolderMissing);
        return;
    }
    FreeFileList();
    VolumeName = drive_->VolumeLabel(DriveRoot);
    AdvertiserName.clear();

    ScanOutcome outcome = ScanFiles(Native(path), *prompt_);
    for (auto& file : outcome.files) {
        // Files beyond kMaxListedFiles are dropped.
        if (FileCount >= kMaxListedFiles) {
            break;
        }
        Files[static_cast<std::size_t>(FileCount++)] = std::move(file);
    }
    SignatureList = std::move(outcome.signatures);
    // The scan reports the advertiser name in CP932, and it is converted here.
    AdvertiserName = QString::fromStdString(cp932::ToUtf8(outcome.advertiserNameCp932));
}

}  // namespace keld::viewer
