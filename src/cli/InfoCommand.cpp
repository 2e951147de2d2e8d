// keld info: the summary of one file as the converter loads it.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/CliPrompt.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "model/CmRecordLayout.h"
#include "model/KeldFile.h"

namespace keld::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string FieldUtf8(const KeldFile& file, const CmField& field)
{
    // The record field is read as CP932 bytes and converted; Utf8 throws when the converter could
    // not start.
    return Utf8(CmFieldText(file.Summary.CmRecord, field.Name));
}

std::string Remarks(const KeldFile& file)
{
    // The remarks come from the bext data through KeldFile::CopyField with kDescriptionSize and
    // are converted from CP932 like the record fields.
    return Utf8(KeldFile::CopyField(kDescriptionSize, file.Summary.Bext));
}

// Names the values FileKind returns, matching the kinds 1..3 of SampleOptions; any other value, 0
// included, reads as not a WAVE file.
const char* KindName(int kind)
{
    switch (kind) {
    case 1:
        return "CM file";
    case 2:
        return "KELD file without CM record";
    case 3:
        return "plain WAVE file";
    default:
        return "not a WAVE file";
    }
}

// Two decimals in a field at least four wide; e.g. 14.996 becomes "15.00".
std::string Format2(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f", value);
    return text;
}

// One stored document as info reports it: its name in UTF-8, the static kind text "pdf" or "csv",
// and its byte count.
struct DocumentInfo {
    std::string name;  // UTF-8
    const char* kind;
    std::uint64_t size;
};

/// The PDF documents, then the CSV documents, in table order.
std::vector<DocumentInfo> Documents(KeldFile& file)
{
    std::vector<DocumentInfo> documents;
    // Two passes over the cue table put every PDF before every CSV and keep table order within
    // each kind.
    for (const std::uint8_t kind : {kPdfDocument, kCsvDocument}) {
        for (const CueEntry& entry : file.Summary.Cues()) {
            // Only entries of the current kind whose document id equals their cue id are counted.
            if (entry.Document.DocumentKind != kind || entry.Document.DocumentId != entry.CuePoint.CueId) {
                continue;
            }
            std::uint64_t start = 0;
            std::uint64_t count = 0;
            // The start offset is not used; only count, set to 0 beforehand, becomes the reported
            // size.
            file.FindDocumentBytes(entry.Document.DocumentPosition, entry.Document.DocumentChunkSize, start, count);
            documents.push_back({Utf8(entry.Document.Name()), kind == kPdfDocument ? "pdf" : "csv", count});
        }
    }
    return documents;
}

struct Mark {
    const char* key;
    std::string_view label;
};
// The four marks, in the order both outputs list them, each with its JSON key.
constexpr Mark kMarks[] = {
    {"start", kLabelStart}, {"standby", kLabelStandby}, {"end", kLabelEnd}, {"stop", kLabelStop}};

std::int64_t MarkOffset(const KeldFile& file, std::string_view label)
{
    // The offset is read as a signed 32-bit value, so one with the top bit set (e.g. 0xFFFFFFFF)
    // is reported as -1.
    const auto offset = static_cast<std::int32_t>(file.LabelOffset(label));
    return offset < 0 ? -1 : offset;
}

Json SummaryJson(KeldFile& file, const std::string& path)
{
    const KeldSummary& s = file.Summary;
    Json json;
    json["path"] = path;
    json["fileName"] = s.FileName;
    json["kind"] = file.FileKind();
    // FourCC texts also go through the CP932 conversion, so the JSON holds UTF-8 strings.
    json["riff"] = {{"id", Utf8(FourCCText(s.RiffHeader.Id))},
                    {"size", s.RiffHeader.Size},
                    {"form", Utf8(FourCCText(s.RiffHeader.Form))}};
    json["format"] = {{"formatTag", s.Format.FormatTag},         {"channels", s.Format.Channels},
                      {"samplesPerSec", s.Format.SamplesPerSec}, {"avgBytesPerSec", s.Format.AvgBytesPerSec},
                      {"blockAlign", s.Format.BlockAlign},       {"bitsPerSample", s.Format.BitsPerSample}};
    json["data"] = {{"position", s.DataPosition}, {"size", s.DataSize}};
    Json cues = Json::array();
    for (const CueEntry& entry : s.Cues()) {
        // Each cue keeps its raw sample offset beside the time text, and its document is null when
        // the cue carries none.
        cues.push_back({{"cueId", entry.CuePoint.CueId},
                        {"label", Utf8(entry.Label.Text())},
                        {"sampleOffset", entry.CuePoint.SampleOffset},
                        {"time", file.TimeText(entry.CuePoint.SampleOffset)},
                        {"document", entry.HasDocument() ? Json(Utf8(entry.Document.Name())) : Json(nullptr)}});
    }
    json["cues"] = cues;
    Json marks = Json::object();
    for (const Mark& mark : kMarks) {
        // Each mark gets its offset, -1 from MarkOffset when the value is negative, and its time
        // text.
        marks[mark.key] = {{"offset", MarkOffset(file, mark.label)}, {"time", file.LabelTimeText(mark.label)}};
    }
    json["marks"] = marks;
    json["cmActualLength"] = s.CMActualLength;
    json["lengthAlarm"] = HasLengthAlarm(file);
    Json record = Json::object();
    // Version comes first, then every field of kCmFields in layout order, empty ones included,
    // since ordered_json keeps the order of insertion.
    record["Version"] = CmVersion(s.CmRecord);
    for (const CmField& field : kCmFields) {
        record[std::string(field.Name)] = FieldUtf8(file, field);
    }
    json["record"] = record;
    json["remarks"] = Remarks(file);
    Json documents = Json::array();
    for (const DocumentInfo& document : Documents(file)) {
        documents.push_back({{"name", document.name}, {"kind", document.kind}, {"size", document.size}});
    }
    json["documents"] = documents;
    return json;
}

void PrintSummary(KeldFile& file, const std::string& path, std::ostream& out)
{
    const KeldSummary& s = file.Summary;
    const WaveFormat& f = s.Format;
    // Each row begins with its caption left-aligned in 18 columns; std::left stays set on out for
    // the rest of the summary, while setw applies to one item only.
    auto row = [&out](std::string_view caption) -> std::ostream& {
        return out << std::left << std::setw(18) << caption;
    };
    row("File") << Printable(path) << '\n';
    row("Kind") << file.FileKind() << " (" << KindName(file.FileKind()) << ")\n";
    row("RIFF") << PrintableCp932(FourCCText(s.RiffHeader.Id)) << ' ' << s.RiffHeader.Size << ' '
                << PrintableCp932(FourCCText(s.RiffHeader.Form)) << '\n';
    char rate[32];
    // The rate is shown in kHz with one decimal; e.g. 48000 gives "48.0" and 44100 gives "44.1".
    std::snprintf(rate, sizeof rate, "%4.1f", f.SamplesPerSec * 0.001);
    std::string channels = std::to_string(f.Channels) + " channels";
    if (f.Channels == 1) {
        channels = "MONO";
    } else if (f.Channels == 2) {
        channels = "STEREO";
    }
    row("Format") << (f.FormatTag == 1 ? "1:PCM" : std::to_string(f.FormatTag) + ":other") << ", " << channels << ", "
                  << rate << " kHz, " << f.BitsPerSample << " bits, " << f.AvgBytesPerSec << " bytes/s, block "
                  << f.BlockAlign << '\n';
    row("Data") << s.DataSize << " bytes at " << s.DataPosition << '\n';
    for (const Mark& mark : kMarks) {
        row(std::string(mark.label)) << file.LabelTimeText(mark.label) << '\n';
    }
    // The measured length stands beside the nominal CMLength field text, and the alarm is appended
    // only when HasLengthAlarm is true.
    row("CM length") << Format2(s.CMActualLength) << " s measured, "
                     << Printable(FieldUtf8(file, *FindCmField("CMLength"))) << " s nominal"
                     << (HasLengthAlarm(file) ? "  ** length alarm **" : "") << '\n';
    if (!s.Cues().empty()) {
        out << "Cue points\n";
        for (const CueEntry& entry : s.Cues()) {
            out << "  " << std::left << std::setw(12) << entry.CuePoint.CueId << std::setw(16)
                << PrintableCp932(entry.Label.Text()) << file.TimeText(entry.CuePoint.SampleOffset) << "  "
                << entry.CuePoint.SampleOffset;
            if (entry.HasDocument()) {
                out << "  [" << PrintableCp932(entry.Document.Name()) << ']';
            }
            out << '\n';
        }
    }
    out << "CM record (version " << CmVersion(s.CmRecord) << ")\n";
    for (const CmField& field : kCmFields) {
        // Empty fields are left out of the text summary, whereas the JSON lists every field.
        const std::string text = Printable(FieldUtf8(file, field));
        if (!text.empty()) {
            out << "  " << std::left << std::setw(18) << field.Name << text << '\n';
        }
    }
    row("Remarks") << Printable(Remarks(file)) << '\n';
    const std::vector<DocumentInfo> documents = Documents(file);
    // The literal spaces line the count up with the 18-column captions of row.
    out << "Documents         " << documents.size() << '\n';
    for (const DocumentInfo& document : documents) {
        out << "  " << document.kind << "  " << Printable(document.name) << "  (" << document.size << " bytes)\n";
    }
}

}  // namespace

int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    CliPrompt prompt(err);
    // The prompt sends the loader's messages to err, so out carries only the summary.
    const auto file = LoadOrReport(options.file, prompt, err);
    if (!file) {
        return kExitFailed;
    }
    // Whole or not at all: a text that cannot be converted stops the command.
    std::ostringstream text;
    if (options.json) {
        // error_handler_t::replace makes dump write invalid UTF-8 as U+FFFD instead of throwing,
        // so only a converter failure can stop the output.
        text << SummaryJson(*file, options.file).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
        PrintSummary(*file, options.file, text);
    }
    out << text.str();
    return kExitOk;
}

void AddInfoCommand(CLI::App& app)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Check FILE as the converter does and show its summary.");
    command->add_option("FILE", options->file, "KELD or WAVE file")->required();
    command->add_flag("--json", options->json, "print one JSON object instead of the readable summary");
    // The callback runs after the whole command line is parsed; EndCommand turns a nonzero code
    // into a thrown exit code.
    command->callback([options] { EndCommand(RunInfo(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
