// keld set, export-cm, import-cm and extract: the converter's edits, saves,
// record exchange and document extraction for scripts.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliPrompt.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/OutputTarget.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/Edition.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/StationFields.h"

namespace keld::cli {

namespace {

/// `utf8` in CP932 when it can be written there and fits `width` bytes;
/// otherwise says why on `err`.
std::optional<std::string> FieldText(std::string_view option, std::string_view utf8, std::size_t width,
                                     std::ostream& err)
{
    // Cp932 gives no value when a character has no CP932 form. The width check counts bytes, not
    // characters: with a width of 16, eight double-byte characters (16 bytes) pass and nine (18
    // bytes) fail.
    const std::optional<std::string> text = Cp932(utf8);
    if (!text) {
        err << "error: the text of " << option << " cannot be written in CP932\n";
        return std::nullopt;
    }
    // A text exactly as long as the field is accepted; only longer ones are rejected.
    if (text->size() > width) {
        err << "error: the text of " << option << " takes " << text->size() << " bytes in CP932; the field holds "
            << width << '\n';
        return std::nullopt;
    }
    return text;
}

/// Stores the fields given into the summary's record and bext data. False,
/// with nothing stored, when a text cannot be stored whole.
bool StoreStationFields(KeldFile& file, const StationFields& fields, std::ostream& err)
{
    // These are dereferenced without a check, so both names must exist in the CM record layout.
    const CmField code = *FindCmField("BroadCastCode");
    const CmField comment = *FindCmField("BroadCastComment");
    std::optional<std::string> codeText;
    std::optional<std::string> commentText;
    std::optional<std::string> remarksText;
    // The fields are checked in the order code, comment, remarks, and the first failure stops the
    // rest, giving one error line and storing nothing. Comment and remarks are measured after
    // CrLfLines, not as typed.
    if ((fields.code && !(codeText = FieldText("--code", *fields.code, code.Width, err)))
        || (fields.comment && !(commentText = FieldText("--comment", CrLfLines(*fields.comment), comment.Width, err)))
        || (fields.remarks
            && !(remarksText = FieldText("--remarks", CrLfLines(*fields.remarks), kDescriptionSize, err)))) {
        return false;
    }
    // All three texts are stored in one call, only after every given field has passed.
    StoreStationTexts(file.Summary, StationTexts{codeText, commentText, remarksText});
    return true;
}

/// Saves the open file with its current record to `target` (".wav" added when
/// missing) as the converter's save does.
int Save(KeldFile& file, const std::string& target)
{
    // The chunk map is rebuilt from the source path and the images refreshed before writing.
    // WriteKeldFile also gets the source path, so TARGET may be the same file as FILE. A result of
    // 0 means success, and "out" is saved as "out.wav".
    file.BuildChunkMap(file.FilePath());
    file.RefreshImages();
    return file.WriteKeldFile(EnsureExtension(target, ".wav"), file.FilePath(), kStationEdition) == 0 ? kExitOk
                                                                                                      : kExitFailed;
}

/// Writes the stored document of `kind` named `nameCp932` (case ignored) to
/// `destination` whatever its name holds.
ExtractOutcome WriteStoredDocument(KeldFile& file, int kind, std::string_view nameCp932, const std::string& destination)
{
    // The first cue whose document has the same kind and the same name wins; the name comparison
    // ignores case, so "Spec.PDF" finds "spec.pdf".
    for (const CueEntry& entry : file.Summary.Cues()) {
        if (entry.Document.DocumentKind == kind && cp932::EqualsNoCase(entry.Document.Name(), nameCp932)) {
            return file.WriteDocumentBytes(destination, entry.Document.DocumentPosition,
                                           entry.Document.DocumentChunkSize)
                       ? ExtractOutcome::Written
                       : ExtractOutcome::WriteFailed;
        }
    }
    return ExtractOutcome::NotFound;
}

}  // namespace

// The target is checked before the file is read, so a folder target fails without loading
// anything. A field that cannot be stored gives the usage exit code rather than a failure.
int RunSet(const SetOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    if (!FileTargetOrReport(options.target, err, ".wav")) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    if (!StoreStationFields(*file, options.fields, err)) {
        return kExitUsage;
    }
    return Save(*file, options.target);
}

int RunExportCm(const ExportOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    if (!FileTargetOrReport(options.output, err, ".csv")) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    // The export always uses StationScope, unlike import-cm, which takes the scope from --scope.
    return file->ExportExchangeText(EnsureExtension(options.output, ".csv"), StationScope) ? kExitOk : kExitFailed;
}

int RunImportCm(const ImportOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    // Any other value maps to StationScope; the parser allows only the three names, so in practice
    // this covers "station".
    const std::uint32_t scope = options.scope == "production" ? ProductionScope
                                : options.scope == "agency"   ? AgencyScope
                                                              : StationScope;
    if (!FileTargetOrReport(options.target, err, ".wav")) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    // When the import fails, the command ends here without saving and without writing its own
    // error line.
    if (!file->ImportExchangeText(options.input, scope)) {
        return kExitFailed;
    }
    return Save(*file, options.target);
}

int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err)
{
    // The name is converted first because the stored names are compared and the kind is found in
    // CP932. A name that cannot be converted is a usage error, raised before any file is touched.
    const std::optional<std::string> name = Cp932(options.name);
    if (!name) {
        err << "error: the name " << Printable(options.name) << " cannot be written in CP932\n";
        return kExitUsage;
    }
    if (!FileTargetOrReport(options.destination, err)) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    // The kind comes from the name itself (help: ".pdf" or ".csv" in it), so a name without either
    // may match no document.
    const int kind = DocumentKindOf(*name);
    ExtractOutcome outcome = ExtractOutcome::NotFound;
    // This stays empty in the --literal case; it is read only for FileOnDisk, which here only
    // ExtractDocument can report.
    std::string pathOnDisk;  // CP932
    if (options.literal) {
        outcome = WriteStoredDocument(*file, kind, *name, options.destination);
    } else {
        pathOnDisk = file->ExtractDocument(kind, *name, options.destination, &outcome);
    }
    switch (outcome) {
    case ExtractOutcome::NotFound:
        err << "error: " << Printable(options.file) << " holds no document named " << Printable(options.name) << '\n';
        return kExitFailed;
    case ExtractOutcome::FileOnDisk:
        err << "error: nothing was written: the document " << Printable(options.name) << " names the file "
            << PrintableCp932(pathOnDisk) << " on disk (--literal writes the stored document)\n";
        return kExitFailed;
    // No error line is written here for a failed write.
    case ExtractOutcome::WriteFailed:
        return kExitFailed;
    case ExtractOutcome::Written:
        break;
    }
    // Only a successful extraction prints anything on stdout: the destination path, so scripts can
    // pick it up.
    out << Printable(options.destination) << '\n';
    return kExitOk;
}

void AddSetCommand(CLI::App& app)
{
    auto options = std::make_shared<SetOptions>();
    // TARGET may name FILE itself, because Save passes the source path on to WriteKeldFile.
    CLI::App* command = app.add_subcommand(
        "set", "Set the station's fields of FILE and save it to TARGET as the converter does (TARGET may be FILE).");
    command->add_option("FILE", options->file, "KELD or WAVE file")->required();
    command->add_option("-o,--output", options->target, "file to save to (.wav is added when missing)")->required();
    command->add_option("--code", options->fields.code, "broadcast station code (16 bytes in CP932)");
    command->add_option("--comment", options->fields.comment, "broadcast station comment (128 bytes in CP932)");
    command->add_option("--remarks", options->fields.remarks, "remarks, the bext description (256 bytes in CP932)");
    command->callback([options] { EndCommand(RunSet(*options, std::cout, std::cerr)); });
}

void AddExportCmCommand(CLI::App& app)
{
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command =
        app.add_subcommand("export-cm", "Write the CM record of FILE as a one-line exchange text to OUT.");
    command->add_option("FILE", options->file, "KELD or WAVE file")->required();
    command->add_option("OUT", options->output, "text file to write (.csv is added when missing; replaced)")
        ->required();
    command->callback([options] { EndCommand(RunExportCm(*options, std::cout, std::cerr)); });
}

void AddImportCmCommand(CLI::App& app)
{
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command = app.add_subcommand(
        "import-cm",
        "Read the fields of one party from the exchange text IN into FILE's record and save it to TARGET.");
    command->add_option("FILE", options->file, "KELD or WAVE file")->required();
    command->add_option("IN", options->input, "exchange text to read")->required();
    // --scope is required and limited to three names, so RunImportCm never sees an empty or
    // unknown scope.
    command->add_option("--scope", options->scope, "whose fields to take: station, agency or production")
        ->required()
        ->check(CLI::IsMember({"station", "agency", "production"}));
    command->add_option("-o,--output", options->target, "file to save to (.wav is added when missing)")->required();
    command->callback([options] { EndCommand(RunImportCm(*options, std::cout, std::cerr)); });
}

void AddExtractCommand(CLI::App& app)
{
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract",
        "Write the attached document NAME of FILE to DEST and print the path written. A stored document "
        "whose name holds [PATH] names the file PATH on disk instead: nothing is written, the command "
        "says so and fails, unless --literal is given.");
    command->add_option("FILE", options->file, "KELD file")->required();
    command->add_option("NAME", options->name, "document name (case ignored); .pdf or .csv in it tells the kind")
        ->required();
    command->add_option("-o,--output", options->destination, "file to write the document to")->required();
    // Without this flag, a name holding "[PATH]" makes the command fail with FileOnDisk and write
    // nothing.
    command->add_flag("--literal", options->literal,
                      "take NAME as the stored document's name, never as a path on disk, and write its bytes");
    command->callback([options] { EndCommand(RunExtract(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
