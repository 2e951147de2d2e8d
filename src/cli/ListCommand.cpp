// keld list: the viewer's list of a folder, as CSV or as the rows it shows.
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/CliPrompt.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/OutputTarget.h"
#include "model/CommaText.h"
#include "scan/FolderScan.h"
#include "scan/ListExport.h"

namespace keld::cli {

namespace {

/// The rows as the viewer's window shows them: number, name, title, length,
/// S or M, the code of item `code`, expiry date and the two marks; the texts
/// of the files made printable.
void PrintRows(const std::vector<scan::ListRow>& rows, int code, std::ostream& out)
{
    const std::string mark(scan::kMarkUtf8);
    for (const scan::ListRow& row : rows) {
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
    if (!scan::FolderExists(folder)) {
        err << "error: " << scan::kFolderMissing << " " << Printable(options.folder) << '\n';
        return kExitFailed;
    }
    if (!options.csv.empty() && !FileTargetOrReport(options.csv, err, ".csv")) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const scan::ScanOutcome scan = scan::ScanFiles(folder, prompt);
    if (!scan.readError.empty()) {
        err << "error: cannot read folder " << Printable(options.folder) << ": " << scan.readError << '\n';
        return kExitFailed;
    }
    // The command has no volume label to show; the advertiser is the scan's.
    const std::string advertiserUtf8 = Utf8(scan.advertiserNameCp932);

    // Whole or not at all: a text that cannot be converted stops the command.
    std::ostringstream text;
    if (options.code) {
        PrintRows(scan::RowsOf(scan.files), *options.code, text);
        out << text.str();
        return kExitOk;
    }
    if (options.csv.empty()) {
        // Data for other programs: the comma text's bytes as they are.
        const std::vector<scan::ListRow> rows = scan::RowsOf(scan.files);
        for (const std::string& line : scan::ExportLines("", advertiserUtf8, rows)) {
            text << Utf8(line) << '\n';
        }
        out << text.str();
        return kExitOk;
    }
    const std::string target = scan::ExportTarget(options.csv);
    if (scan::WriteListFile(options.csv, "", advertiserUtf8, scan.files) != ReplaceResult::Replaced) {
        err << "error: cannot write " << Printable(target) << '\n';
        return kExitFailed;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(target, error)) {
        err << "error: " << scan::kExportIncomplete << '\n';
        return kExitFailed;
    }
    err << "info: " << scan::kExportDone << '\n';
    return kExitOk;
}

void AddListCommand(CLI::App& app)
{
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand(
        "list",
        "List the KELD files of FOLDER as the viewer does (48 kHz linear PCM, in name order) and print the "
        "list's CSV export in UTF-8, or write it to a CP932 file.");
    command->add_option("FOLDER", options->folder, "folder to list")->required();
    CLI::Option* csvOption = command->add_option("--csv", options->csv,
                                                 "write the CSV export in CP932 to this file (.csv is added when "
                                                 "missing; replaced)");
    command
        ->add_option("--code", options->code,
                     "print the rows as the viewer shows them instead, with this code: 0 ItemNumber, 1 CommonCode, "
                     "2 ProductionCode, 3 BroadCastCode")
        ->check(CLI::Range(0, 3))
        ->excludes(csvOption);
    command->callback([options] { EndCommand(RunList(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
