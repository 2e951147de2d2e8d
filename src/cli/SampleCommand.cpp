// keld make-sample: writes a realistic KELD file for demos and trials.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/OutputTarget.h"
#include "sample/SampleFile.h"

namespace keld::cli {

namespace {

// Copies the parsed options into the writer's spec field by field. Attached documents go in as all
// PDFs and then all CSVs, each group in command-line order, however the two options were
// interleaved.
sample::SampleSpec SpecOf(const SampleOptions& options)
{
    sample::SampleSpec spec;
    spec.output = options.output;
    spec.seconds = options.seconds;
    spec.channels = options.channels;
    spec.rate = options.rate;
    // The value cast here is limited to 1, 2 or 3 by the parser's IsMember check on --kind.
    spec.kind = static_cast<sample::SampleKind>(options.kind);
    spec.fields = options.fields;
    spec.cues = options.cues;
    spec.gainDb = options.gain;
    spec.padSeconds = options.pad;
    for (const std::string& path : options.pdfs) {
        spec.documents.push_back({path, kPdfDocument});
    }
    for (const std::string& path : options.csvs) {
        spec.documents.push_back({path, kCsvDocument});
    }
    return spec;
}

}  // namespace

// Order matters: the target is checked before anything is generated. A Written result exits OK, a
// Refused result exits with the usage code, so main adds the usage line after the error, and any
// other status exits as failed.
int RunMakeSample(const SampleOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    // No extension argument is passed, so only OUT itself is checked, because the sample is
    // written under exactly that name.
    if (!FileTargetOrReport(options.output, err)) {
        return kExitFailed;
    }
    const sample::SampleResult result = sample::WriteSampleFile(SpecOf(options));
    // A conversion that could not be started ends the command as it ends every other one.
    CheckTextConversion();
    if (result.status == sample::SampleStatus::Written) {
        return kExitOk;
    }
    // Messages name the user's paths and texts: printable.
    err << "error: " << Printable(result.message) << '\n';
    return result.status == sample::SampleStatus::Refused ? kExitUsage : kExitFailed;
}

void AddMakeSampleCommand(CLI::App& app)
{
    auto options = std::make_shared<SampleOptions>();
    CLI::App* command = app.add_subcommand(
        "make-sample", "Write a sample KELD file: a jingle with the four cue marks, a filled CM record and documents.");
    // The options object is shared with the callback, so the fields bound here are still alive
    // when CLI11 runs that callback after parsing.
    command->add_option("OUT", options->output, "file to write")->required();
    // --seconds, --rate, --gain and --pad have no parser check, so their values reach SampleSpec
    // exactly as typed.
    command->add_option("--seconds", options->seconds,
                        "length of the commercial from standby to end, with half a second before and after "
                        "(default 15)");
    command->add_option("--channels", options->channels, "1 (mono) or 2 (stereo, default)")
        ->check(CLI::IsMember({1U, 2U}));
    command->add_option("--rate", options->rate, "sampling rate in Hz (default 48000)");
    command
        ->add_option("--kind", options->kind, "1 CM file (default), 2 KELD file without CM record, 3 plain WAVE file")
        ->check(CLI::IsMember({1, 2, 3}));
    command->add_option("--field", options->fields,
                        "NAME=TEXT: set a CM record field (ClientName, CMTitle, CMLength, ... Item36, "
                        "Version) or Remarks (the bext description); repeatable");
    command->add_option("--cue", options->cues,
                        "LABEL=FRAMES: place a cue (BC$START, BC$STANDBY, BC$END, BC$STOP or another "
                        "label) at a sample frame; repeatable");
    command->add_option("--gain", options->gain, "level of the jingle in dB, -60 to 6 (default 0)");
    command->add_option("--pad", options->pad,
                        "seconds of silence inside the commercial before and after the jingle (default 0)");
    // ExistingFile is checked while parsing, so a missing attachment ends the command as a parse
    // error before RunMakeSample runs.
    command->add_option("--pdf", options->pdfs, "attach a PDF document; repeatable")->check(CLI::ExistingFile);
    command->add_option("--csv", options->csvs, "attach a CSV document; repeatable")->check(CLI::ExistingFile);
    // EndCommand carries RunMakeSample's exit code out of the callback to main, which returns it
    // as the tool's status.
    command->callback([options] { EndCommand(RunMakeSample(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
