// keld list: the viewer's list of a folder, as CSV or as the rows it shows.
#include <filesystem>

#include "CliPrompt.h"
#include "CommaText.h"
#include "Commands.h"
#include "Cp932.h"
#include "FolderScan.h"
#include "ListExport.h"

namespace keld::cli {

namespace {

/// The rows as the viewer's window shows them: number, name, title, length,
/// S or M, the code of item `code`, expiry date and the two marks.
void PrintRows(const std::vector<viewer::ListRow>& rows, int code, std::ostream& out)
{
    const std::string mark(viewer::kMarkUtf8);
    for (const viewer::ListRow& row : rows) {
        out << JoinCommaText({row.number, row.fileNameUtf8, cp932::ToUtf8(row.titleCp932),
                              cp932::ToUtf8(row.cmLengthCp932), std::string(row.ChannelsMark()),
                              cp932::ToUtf8(*row.CodeCp932(code)), cp932::ToUtf8(row.limitationCp932),
                              row.attachment ? mark : std::string(), row.comment ? mark : std::string()})
            << '\n';
    }
}

}  // namespace

int RunList(const ListOptions& options, std::ostream& out, std::ostream& err)
{
    std::string folder = options.folder;
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    if (!viewer::FolderExists(folder)) {
        err << "error: " << viewer::kFolderMissing << " " << options.folder << '\n';
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const viewer::ScanOutcome scan = viewer::ScanFiles(folder, prompt);
    // The command has no volume label to show; the advertiser is the scan's.
    const std::string advertiserUtf8 = cp932::ToUtf8(scan.advertiserNameCp932);

    if (options.code) {
        PrintRows(viewer::RowsOf(scan.files), *options.code, out);
        return kExitOk;
    }
    if (options.csv.empty()) {
        const std::vector<viewer::ListRow> rows = viewer::RowsOf(scan.files);
        for (const std::string& line : viewer::ExportLines("", advertiserUtf8, rows)) {
            out << cp932::ToUtf8(line) << '\n';
        }
        return kExitOk;
    }
    const std::string target = viewer::ExportTarget(options.csv);
    if (viewer::WriteListFile(options.csv, "", advertiserUtf8, scan.files) != viewer::ExportResult::Written) {
        err << "error: cannot write " << target << '\n';
        return kExitFailed;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(target, error)) {
        err << "error: " << viewer::kExportIncomplete << '\n';
        return kExitFailed;
    }
    err << "info: " << viewer::kExportDone << '\n';
    return kExitOk;
}

}  // namespace keld::cli
