// keld: the KELD file model for scripts.
#include <csignal>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/CliText.h"
#include "cli/Commands.h"
#include "model/DebugTrace.h"
#include "model/ProgramVersion.h"
#include "model/WorkFile.h"

namespace {

void PrintUsage()
{
    std::cerr << "usage: keld [--trace] COMMAND ... with COMMAND one of info, energy, waveform, make-sample, set,"
                 " export-cm, import-cm, extract, list, check (keld COMMAND --help)\n";
}

/// Parses the command line; CLI11 runs the one command given (its callback)
/// once the whole line is parsed. Returns the exit code.
int Run(int argc, char** argv)
{
    using namespace keld::cli;

    CLI::App app{"Reads, checks and writes KELD files (broadcast-wave commercials with their CM record).", "keld"};
    app.require_subcommand(1);
    app.fallthrough(false);
    bool trace = false;
    app.set_version_flag("--version", std::string("keld ") + keld::kProgramVersion, "print the version and exit");
    app.add_flag("--trace", trace, "write the chunk map's trace lines to stderr (also KELD_TRACE=1)");
    // Runs after a parse without errors, before the command's callback.
    app.parse_complete_callback([&trace] {
        if (trace) {
            keld::SetDebugTrace(true);
        }
    });
    AddInfoCommand(app);
    AddEnergyCommand(app);
    AddWaveformCommand(app);
    AddMakeSampleCommand(app);
    AddSetCommand(app);
    AddExportCmCommand(app);
    AddImportCmCommand(app);
    AddExtractCommand(app);
    AddListCommand(app);
    AddCheckCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::RuntimeError& e) {
        // A command ended with this code (EndCommand). It reports a bad option
        // value with exit code 2 after its own error line; the usage line
        // follows as it does for the parser's errors.
        if (e.get_exit_code() == kExitUsage) {
            PrintUsage();
        }
        return e.get_exit_code();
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
    return kExitOk;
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
