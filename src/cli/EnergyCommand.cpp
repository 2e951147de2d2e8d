// keld energy: the energy data of a file's 16-bit PCM.
#include <cstdio>
#include <memory>
#include <vector>

#include "CliPrompt.h"
#include "Commands.h"
#include "EnergyData.h"
#include "TBWFChunck.h"

namespace keld::cli {

bool EnergyOrReport(const TBWFChunck& file, const std::string& path, std::vector<std::uint8_t>& energy, std::ostream& err)
{
    const WaveFormat& format = file.Summary.Format;
    if (format.FormatTag != 1 || format.BitsPerSample != 16 || format.Channels == 0
        || format.BlockAlign != 2 * format.Channels) {
        err << "error: " << path << " is not 16-bit PCM (" << format.BitsPerSample << " bits, " << format.Channels
            << " channels, block " << format.BlockAlign << ")\n";
        return false;
    }
    if (!BuildEnergyDataFromFile(path, file.Summary.DataPosition, file.Summary.DataSize, file.Summary.FileName,
                                 format.Channels, energy)) {
        err << "error: cannot read " << path << '\n';
        return false;
    }
    return true;
}

int RunEnergy(const EnergyOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    std::vector<std::uint8_t> energy;
    if (!file || !EnergyOrReport(*file, options.file, energy, err)) {
        return kExitFailed;
    }

    std::FILE* output = std::fopen(options.output.c_str(), "wb");
    const bool written = output != nullptr && std::fwrite(energy.data(), 1, energy.size(), output) == energy.size();
    const bool closed = output != nullptr && std::fclose(output) == 0;
    if (!written || !closed) {
        err << "error: cannot write " << options.output << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace keld::cli
