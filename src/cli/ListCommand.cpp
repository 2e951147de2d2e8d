// keld list: the viewer's list of a folder, as CSV or as the rows it shows.
#include <filesystem>
#include <sstream>

#include "CliPrompt.h"
#include "CliText.h"
#include "CommaText.h"
#include "Commands.h"
#include "FolderScan.h"
#include "ListExport.h"
#include "OutputTarget.h"

namespace keld::cli {

namespace {

/// The rows as the viewer's window shows them: number, name, title, length,
/// S or M, the code of item `code`, expiry date and the two marks; the texts
/// of the files made printable.
void PrintRows(const std::vector<viewer::ListRow>& rows, int code, std::ostream& out)
{
    const std::string mark(viewer::kMarkUtf8);
    for (const viewer::ListRow& row : rows) {
        out << JoinCommaText({row.number, Printable(row.fileNameUtf8), PrintableCp932(row.titleCp932),
                              PrintableCp932(row.cmLengthCp932), std::string(row.ChannelsMark()),
                              PrintableCp932(*row.CodeCp932(code)), PrintableCp932(row.limitationCp932),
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
        err << "error: " << viewer::kFolderMissing << " " << Printable(options.folder) << '\n';
        return kExitFailed;
    }
    if (!options.csv.empty() && !FileTargetOrReport(options.csv, err, ".csv")) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const viewer::ScanOutcome scan = viewer::ScanFiles(folder, prompt);
    if (!scan.readError.empty()) {
        err << "error: cannot read folder " << Printable(options.folder) << ": " << scan.readError << '\n';
        return kExitFailed;
    }
    // The command has no volume label to show; the advertiser is the scan's.
    const std::string advertiserUtf8 = Utf8(scan.advertiserNameCp932);

    // Whole or not at all: a text that cannot be converted stops the command.
    std::ostringstream text;
    if (options.code) {
        PrintRows(viewer::RowsOf(scan.files), *options.code, text);
        out << text.str();
        return kExitOk;
    }
    if (options.csv.empty()) {
        // Data for other programs: the comma text's bytes as they are.
        const std::vector<viewer::ListRow> rows = viewer::RowsOf(scan.files);
        for (const std::string& line : viewer::ExportLines("", advertiserUtf8, rows)) {
            text << Utf8(line) << '\n';
        }
        out << text.str();
        return kExitOk;
    }
    const std::string target = viewer::ExportTarget(options.csv);
    if (viewer::WriteListFile(options.csv, "", advertiserUtf8, scan.files) != viewer::ExportResult::Written) {
        err << "error: cannot write " << Printable(target) << '\n';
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
