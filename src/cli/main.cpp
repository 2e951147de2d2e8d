// keld: the KELD file model for scripts.
#include <csignal>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "CliText.h"
#include "Commands.h"
#include "DebugTrace.h"
#include "WorkFile.h"

namespace {

void PrintUsage()
{
    std::cerr << "usage: keld [--trace] COMMAND ... with COMMAND one of info, energy, waveform, make-sample, set,"
                 " export-cm, import-cm, extract, list (keld COMMAND --help)\n";
}

int Run(int argc, char** argv)
{
    using namespace keld::cli;

    CLI::App app{"Reads, checks and writes KELD files (broadcast-wave commercials with their CM record).", "keld"};
    app.require_subcommand(1);
    app.fallthrough(false);
    bool trace = false;
    app.add_flag("--trace", trace, "write the chunk map's trace lines to stderr (also KELD_TRACE=1)");

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "Check FILE as the converter does and show its summary.");
    infoCommand->add_option("FILE", info.file, "KELD or WAVE file")->required();
    infoCommand->add_flag("--json", info.json, "print one JSON object instead of the readable summary");

    EnergyOptions energy;
    CLI::App* energyCommand =
        app.add_subcommand("energy", "Write the energy data (waveform overview) of FILE's 16-bit PCM.");
    energyCommand->add_option("FILE", energy.file, "KELD or WAVE file of 16-bit PCM")->required();
    energyCommand->add_option("-o,--output", energy.output, "file to write the energy data to")->required();

    WaveformOptions waveform;
    CLI::App* waveformCommand = app.add_subcommand(
        "waveform", "Render the waveform of FILE's 16-bit PCM with its four cue marks to a PNG, as the converter "
                    "shows it: the left channel's strip above the right one's.");
    waveformCommand->add_option("FILE", waveform.file, "KELD or WAVE file of 16-bit PCM")->required();
    waveformCommand->add_option("-o,--output", waveform.output, "PNG file to write")->required();
    waveformCommand->add_option("--width", waveform.width, "width of each strip in pixels (default 696)")
        ->check(CLI::Range(1, 8192));
    waveformCommand->add_option("--height", waveform.height,
                                "height of each strip in pixels (default 55 for the left strip and 58 for the "
                                "right one, as in the converter)")
        ->check(CLI::Range(1, 1024));

    SampleOptions sample;
    CLI::App* sampleCommand = app.add_subcommand(
        "make-sample", "Write a sample KELD file: a jingle with the four cue marks, a filled CM record and documents.");
    sampleCommand->add_option("OUT", sample.output, "file to write")->required();
    sampleCommand->add_option("--seconds", sample.seconds,
                              "length of the commercial from standby to end, with half a second before and after "
                              "(default 15)");
    sampleCommand->add_option("--channels", sample.channels, "1 (mono) or 2 (stereo, default)")
        ->check(CLI::IsMember({1U, 2U}));
    sampleCommand->add_option("--rate", sample.rate, "sampling rate in Hz (default 48000)");
    sampleCommand->add_option("--kind", sample.kind,
                              "1 CM file (default), 2 KELD file without CM record, 3 plain WAVE file")
        ->check(CLI::IsMember({1, 2, 3}));
    sampleCommand->add_option("--field", sample.fields,
                              "NAME=TEXT: set a CM record field (ClientName, CMTitle, CMLength, ... Item36, "
                              "Version) or Remarks (the bext description); repeatable");
    sampleCommand->add_option("--cue", sample.cues,
                              "LABEL=FRAMES: place a cue (BC$START, BC$STANDBY, BC$END, BC$STOP or another "
                              "label) at a sample frame; repeatable");
    sampleCommand->add_option("--pdf", sample.pdfs, "attach a PDF document; repeatable")->check(CLI::ExistingFile);
    sampleCommand->add_option("--csv", sample.csvs, "attach a CSV document; repeatable")->check(CLI::ExistingFile);

    SetOptions set;
    CLI::App* setCommand = app.add_subcommand(
        "set", "Set the station's fields of FILE and save it to TARGET as the converter does (TARGET may be FILE).");
    setCommand->add_option("FILE", set.file, "KELD or WAVE file")->required();
    setCommand->add_option("-o,--output", set.target, "file to save to (.wav is added when missing)")->required();
    setCommand->add_option("--code", set.fields.code, "broadcast station code (16 bytes in CP932)");
    setCommand->add_option("--comment", set.fields.comment, "broadcast station comment (128 bytes in CP932)");
    setCommand->add_option("--remarks", set.fields.remarks, "remarks, the bext description (256 bytes in CP932)");

    ExportOptions exportCm;
    CLI::App* exportCommand =
        app.add_subcommand("export-cm", "Write the CM record of FILE as a one-line exchange text to OUT.");
    exportCommand->add_option("FILE", exportCm.file, "KELD or WAVE file")->required();
    exportCommand->add_option("OUT", exportCm.output, "text file to write (.csv is added when missing; replaced)")
        ->required();

    ImportOptions importCm;
    CLI::App* importCommand = app.add_subcommand(
        "import-cm", "Read the fields of one party from the exchange text IN into FILE's record and save it to TARGET.");
    importCommand->add_option("FILE", importCm.file, "KELD or WAVE file")->required();
    importCommand->add_option("IN", importCm.input, "exchange text to read")->required();
    importCommand->add_option("--scope", importCm.scope, "whose fields to take: station, agency or production")
        ->required()
        ->check(CLI::IsMember({"station", "agency", "production"}));
    importCommand->add_option("-o,--output", importCm.target, "file to save to (.wav is added when missing)")
        ->required();

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand(
        "extract", "Write the attached document NAME of FILE to DEST and print the path written. A stored document "
                   "whose name holds [PATH] names the file PATH on disk instead: nothing is written, the command "
                   "says so and fails, unless --literal is given.");
    extractCommand->add_option("FILE", extract.file, "KELD file")->required();
    extractCommand->add_option("NAME", extract.name, "document name (case ignored); .pdf or .csv in it tells the kind")
        ->required();
    extractCommand->add_option("-o,--output", extract.destination, "file to write the document to")->required();
    extractCommand->add_flag("--literal", extract.literal,
                             "take NAME as the stored document's name, never as a path on disk, and write its bytes");

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand(
        "list", "List the KELD files of FOLDER as the viewer does (48 kHz linear PCM, in name order) and print the "
                "list's CSV export in UTF-8, or write it to a CP932 file.");
    listCommand->add_option("FOLDER", list.folder, "folder to list")->required();
    CLI::Option* csvOption =
        listCommand->add_option("--csv", list.csv, "write the CSV export in CP932 to this file (.csv is added when "
                                                   "missing; replaced)");
    listCommand
        ->add_option("--code", list.code,
                     "print the rows as the viewer shows them instead, with this code: 0 ItemNumber, 1 CommonCode, "
                     "2 ProductionCode, 3 BroadCastCode")
        ->check(CLI::Range(0, 3))
        ->excludes(csvOption);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A first word that names no command leaves no subcommand parsed; the
        // parser would only say that a command is required.
        if (argc > 1 && app.get_subcommands().empty()) {
            std::cerr << "error: unknown " << (argv[1][0] == '-' ? "option " : "command ") << argv[1] << '\n';
        } else {
            std::cerr << "error: " << e.what() << '\n';
        }
        PrintUsage();
        return kExitUsage;
    }

    if (trace) {
        keld::SetDebugTrace(true);
    }
    int code = kExitOk;
    if (infoCommand->parsed()) {
        code = RunInfo(info, std::cout, std::cerr);
    } else if (energyCommand->parsed()) {
        code = RunEnergy(energy, std::cout, std::cerr);
    } else if (waveformCommand->parsed()) {
        code = RunWaveform(waveform, std::cout, std::cerr);
    } else if (setCommand->parsed()) {
        code = RunSet(set, std::cout, std::cerr);
    } else if (exportCommand->parsed()) {
        code = RunExportCm(exportCm, std::cout, std::cerr);
    } else if (importCommand->parsed()) {
        code = RunImportCm(importCm, std::cout, std::cerr);
    } else if (extractCommand->parsed()) {
        code = RunExtract(extract, std::cout, std::cerr);
    } else if (listCommand->parsed()) {
        code = RunList(list, std::cout, std::cerr);
    } else {
        code = RunMakeSample(sample, std::cout, std::cerr);
    }
    // A text that could not be converted inside a command leaves a result
    // that cannot be trusted.
    CheckTextConversion();
    // The commands report a bad option value with exit code 2 after their own
    // error line; the usage line follows as it does for the parser's errors.
    if (code == kExitUsage) {
        PrintUsage();
    }
    return code;
}

/// A signal that ends the tool politely: the work files of a save or an
/// output that is being written go first, then the tool ends by the signal
/// as it would have without this handler. A save's install steps hold these
/// signals, so they never land between two of those steps.
void EndBySignal(int signal)
{
    keld::RemoveOwnWorkFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, EndBySignal);
    }
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "error: " << keld::cli::Printable(e.what()) << '\n';
    } catch (...) {
        std::cerr << "error: the command ended by an unknown failure\n";
    }
    return keld::cli::kExitFailed;
}
