// keld set, export-cm, import-cm and extract: the converter's edits, saves,
// record exchange and document extraction for scripts.
#include <string>

#include "CliPrompt.h"
#include "CmRecordLayout.h"
#include "Commands.h"
#include "Cp932.h"
#include "FileSystem.h"
#include "StationFields.h"
#include "TBWFChunck.h"

namespace keld::cli {

namespace {

/// `utf8` in CP932 when it can be written there and fits `width` bytes;
/// otherwise says why on `err`.
std::optional<std::string> FieldText(std::string_view option, std::string_view utf8, std::size_t width,
                                     std::ostream& err)
{
    const std::optional<std::string> text = cp932::FromUtf8(utf8);
    if (!text) {
        err << "error: the text of " << option << " cannot be written in CP932\n";
        return std::nullopt;
    }
    if (text->size() > width) {
        err << "error: the text of " << option << " takes " << text->size() << " bytes in CP932; the field holds "
            << width << '\n';
        return std::nullopt;
    }
    return text;
}

/// Stores the fields given into the summary's record and bext data. False,
/// with nothing stored, when a text cannot be stored whole.
bool StoreStationFields(TBWFChunck& file, const StationFields& fields, std::ostream& err)
{
    const CmField code = *FindCmField("BroadCastCode");
    const CmField comment = *FindCmField("BroadCastComment");
    std::optional<std::string> codeText;
    std::optional<std::string> commentText;
    std::optional<std::string> remarksText;
    if ((fields.code && !(codeText = FieldText("--code", *fields.code, code.Width, err)))
        || (fields.comment && !(commentText = FieldText("--comment", CrLfLines(*fields.comment), comment.Width, err)))
        || (fields.remarks && !(remarksText = FieldText("--remarks", CrLfLines(*fields.remarks), kDescriptionSize, err)))) {
        return false;
    }
    StoreStationTexts(file.Summary, StationTexts{codeText, commentText, remarksText});
    return true;
}

/// Saves the open file with its current record to `target` (".wav" added when
/// missing) as the converter's save does.
int Save(TBWFChunck& file, const std::string& target)
{
    file.BuildChunkMap(file.FilePath());
    file.RefreshImages();
    return file.WriteKeldFile(EnsureExtension(target, ".wav"), file.FilePath(), 3) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunSet(const SetOptions& options, std::ostream& /*out*/, std::ostream& err)
{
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
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    return file->ExportExchangeText(EnsureExtension(options.output, ".csv"), StationScope) ? kExitOk : kExitFailed;
}

int RunImportCm(const ImportOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    const std::uint32_t scope = options.scope == "production" ? ProductionScope
        : options.scope == "agency"                           ? AgencyScope
                                                              : StationScope;
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    if (!file->ImportExchangeText(options.input, scope)) {
        return kExitFailed;
    }
    return Save(*file, options.target);
}

int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<std::string> name = cp932::FromUtf8(options.name);
    if (!name) {
        err << "error: the name " << options.name << " cannot be written in CP932\n";
        return kExitUsage;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    ExtractOutcome outcome = ExtractOutcome::NotFound;
    const std::string result = file->ExtractDocument(DocumentKindOf(*name), *name, options.destination, &outcome);
    if (outcome == ExtractOutcome::NotFound) {
        err << "error: " << options.file << " holds no document named " << options.name << '\n';
        return kExitFailed;
    }
    if (outcome == ExtractOutcome::WriteFailed) {
        return kExitFailed;
    }
    out << cp932::ToUtf8(result) << '\n';
    return kExitOk;
}

}  // namespace keld::cli
