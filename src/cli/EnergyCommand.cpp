// keld energy: the energy data of a file's 16-bit PCM.
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "audio/EnergyData.h"
#include "cli/CliPrompt.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/OutputTarget.h"
#include "model/KeldFile.h"

namespace keld::cli {

bool EnergyOrReport(const KeldFile& file, const std::string& path, std::vector<std::uint8_t>& energy, std::ostream& err)
{
    const WaveFormat& format = file.Summary.Format;
    // Accepts only PCM at 16 bits with two bytes per channel in each frame. Zero channels is
    // rejected first, because 0 == 2 * 0 would pass the block test. E.g. stereo needs BlockAlign
    // 4.
    if (format.FormatTag != 1 || format.BitsPerSample != 16 || format.Channels == 0
        || format.BlockAlign != 2 * format.Channels) {
        err << "error: " << Printable(path) << " is not 16-bit PCM (" << format.BitsPerSample << " bits, "
            << format.Channels << " channels, block " << format.BlockAlign << ")\n";
        return false;
    }
    // The energy is built from `path`, bounded by the data chunk's position and size taken from
    // the loaded summary.
    if (!BuildEnergyDataFromFile(path, file.Summary.DataPosition, file.Summary.DataSize, file.Summary.FileName,
                                 format.Channels, energy)) {
        err << "error: cannot read " << Printable(path) << '\n';
        return false;
    }
    return true;
}

int RunEnergy(const EnergyOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    // The output target is checked before the file is loaded, so a bad destination fails without
    // any audio being read.
    if (!FileTargetOrReport(options.output, err)) {
        return kExitFailed;
    }
    // Model messages go to err; out stays unused because the energy goes only to the output file.
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    std::vector<std::uint8_t> energy;
    if (!file || !EnergyOrReport(*file, options.file, energy, err)) {
        return kExitFailed;
    }
    // Writing failures give kExitFailed, and the helper reports the reason on err.
    return WriteOutputOrReport(options.output, energy.data(), energy.size(), err) ? kExitOk : kExitFailed;
}

void AddEnergyCommand(CLI::App& app)
{
    auto options = std::make_shared<EnergyOptions>();
    CLI::App* command = app.add_subcommand("energy", "Write the energy data (waveform overview) of FILE's 16-bit PCM.");
    command->add_option("FILE", options->file, "KELD or WAVE file of 16-bit PCM")->required();
    command->add_option("-o,--output", options->output, "file to write the energy data to")->required();
    command->callback([options] { EndCommand(RunEnergy(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
