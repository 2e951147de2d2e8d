// The list written as a CSV file.
#include <QFile>
#include <QFileInfo>

#include <span>

#include "ListExport.h"
#include "TKELDMainMO.h"
#include "WorkSettings.h"

namespace keld::viewer {

namespace {
using scan::ExportResult;
using scan::ExportTarget;
using scan::kExportDone;
using scan::kExportIncomplete;
using scan::kExportOverwrite;
using scan::WriteListFile;
}

void TKELDMainMO::ExportList()
{
    // The dialog starts in the folder last stored for list exports. Its own overwrite question is
    // turned off because the prompt below asks instead.
    ui::FileDialogRequest request;
    request.title = QStringLiteral("リスト出力");
    request.folder = parts_.settings->ReadWorkString(settings::WorkSlot::ListExport);
    request.filter = QStringLiteral("CSV files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    request.confirmOverwrite = false;  // asked below
    const ui::FileDialogResult answer = dialogs_->SaveFile(this, request);
    // A cancelled dialog or an empty path writes nothing and leaves the stored folder unchanged.
    if (!answer.accepted || answer.path.isEmpty()) {
        return;
    }
    const QString chosen = answer.path;
    if (QFileInfo::exists(chosen)
        && !prompt_->Ask(UserPrompt::Kind::Confirmation, kExportOverwrite)) {
        return;
    }
    const std::string chosenNative = QFile::encodeName(chosen).toStdString();
    // Only the first FileCount entries of Files are written.
    const std::span<const std::unique_ptr<TBWFChunck>> files(Files.data(), static_cast<std::size_t>(FileCount));
    const ExportResult result = WriteListFile(chosenNative, BWFVolumName->text().toStdString(),
                                              BWFClientName->toPlainText().toStdString(), files);
    // The error message and the existence check use the path that ExportTarget derives from the
    // chosen one.
    const QString target = QFile::decodeName(QByteArray::fromStdString(ExportTarget(chosenNative)));
    if (result != ExportResult::Written) {
        const QString text = QStringLiteral("ファイル %1 を作成できません。").arg(target);
        prompt_->Error(text.toStdString());
        return;
    }
    if (QFileInfo::exists(target)) {
        prompt_->Information(kExportDone);
    } else {
        prompt_->Error(kExportIncomplete);
    }
    // The chosen path is stored after any reported write, even when the target file could not be
    // found afterwards.
    parts_.settings->WriteWorkString(settings::WorkSlot::ListExport, chosen);
}

}  // namespace keld::viewer
