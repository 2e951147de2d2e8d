// keld waveform: the converter's waveform strips of a file, with its cue
// marks, as one PNG (the left channel's strip above the right one's; a mono
// file shows its channel in both). No play cursor is drawn.
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "audio/EnergyData.h"
#include "audio/WaveformRenderer.h"
#include "cli/CliPrompt.h"
#include "cli/Commands.h"
#include "cli/OutputTarget.h"
#include "cli/PngEncoder.h"
#include "model/KeldFile.h"

namespace keld::cli {

// The output path is checked before the file is loaded. The energy data then feeds a
// WaveformRenderer together with the four cue times, the two strips are drawn and stacked, and the
// result is encoded as PNG and written through ReplaceFile.
int RunWaveform(const WaveformOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    if (!FileTargetOrReport(options.output, err)) {
        return kExitFailed;
    }
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    std::vector<std::uint8_t> energy;
    // A failed load leaves file empty, and the short-circuit means EnergyOrReport is never called
    // on it.
    if (!file || !EnergyOrReport(*file, options.file, energy, err)) {
        return kExitFailed;
    }
    const WaveFormat& format = file->Summary.Format;

    audio::WaveformRenderer renderer;
    // One --height value gives both strips the same height; without it each strip keeps its own
    // default height.
    renderer.ResizeStrips({options.width, options.height.value_or(kWaveformLeftHeight)},
                          {options.width, options.height.value_or(kWaveformRightHeight)});
    // The record size is the buffer length minus its header, so the energy buffer must be at least
    // kEnergyHeaderSize bytes long; it is computed before the move empties the vector.
    const auto recordBytes = static_cast<std::uint32_t>(energy.size() - kEnergyHeaderSize);
    renderer.SetEnergyData(std::move(energy), recordBytes, format.SamplesPerSec);
    // The markers go in as start, standby, end and stop, in that order.
    for (const std::string& time : {file->StartTime(), file->StandbyTime(), file->EndTime(), file->StopTime()}) {
        renderer.MarkerList.push_back(time);
    }
    // The strips are cleared before drawing, so the picture holds only this file's waveform.
    renderer.ClearWaveform();
    renderer.DrawWaveform(1);

    std::vector<std::uint8_t> png;
    if (!EncodePng(renderer.Stacked(), png)) {
        err << "error: cannot encode the waveform as PNG\n";
        return kExitFailed;
    }
    // ReplaceFile writes the PNG to a work file first, so an existing file at the output path
    // stays as it was if the write fails.
    return WriteOutputOrReport(options.output, png.data(), png.size(), err) ? kExitOk : kExitFailed;
}

void AddWaveformCommand(CLI::App& app)
{
    auto options = std::make_shared<WaveformOptions>();
    CLI::App* command = app.add_subcommand(
        "waveform",
        "Render the waveform of FILE's 16-bit PCM with its four cue marks to a PNG, as the converter "
        "shows it: the left channel's strip above the right one's.");
    command->add_option("FILE", options->file, "KELD or WAVE file of 16-bit PCM")->required();
    command->add_option("-o,--output", options->output, "PNG file to write")->required();
    // Each strip is limited to 1 to 8192 pixels wide here and to 1 to 1024 pixels high below,
    // which rules out an empty image before EncodePng is reached.
    command->add_option("--width", options->width, "width of each strip in pixels (default 696)")
        ->check(CLI::Range(1, 8192));
    command
        ->add_option("--height", options->height,
                     "height of each strip in pixels (default 55 for the left strip and 58 for the "
                     "right one, as in the converter)")
        ->check(CLI::Range(1, 1024));
    command->callback([options] { EndCommand(RunWaveform(*options, std::cout, std::cerr)); });
}

}  // namespace keld::cli
