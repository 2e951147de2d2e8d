// keld waveform: the converter's waveform strips of a file, with its cue
// marks, as one PNG (the left channel's strip above the right one's; a mono
// file shows its channel in both). No play cursor is drawn.
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "CliPrompt.h"
#include "Commands.h"
#include "EnergyData.h"
#include "TBWFChunck.h"
#include "WaveformRenderer.h"

namespace keld::cli {

int RunWaveform(const WaveformOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    CliPrompt prompt(err);
    const auto file = LoadOrReport(options.file, prompt, err);
    std::vector<std::uint8_t> energy;
    if (!file || !EnergyOrReport(*file, options.file, energy, err)) {
        return kExitFailed;
    }
    const WaveFormat& format = file->Summary.Format;

    audio::WaveformRenderer renderer;
    renderer.ResizeStrips(QSize(options.width, options.height.value_or(kWaveformLeftHeight)),
                          QSize(options.width, options.height.value_or(kWaveformRightHeight)));
    const auto recordBytes = static_cast<std::uint32_t>(energy.size() - kEnergyHeaderSize);
    renderer.SetEnergyData(std::move(energy), recordBytes, format.SamplesPerSec);
    for (const std::string& time : {file->StartTime(), file->StandbyTime(), file->EndTime(), file->StopTime()}) {
        renderer.MarkerList.append(QString::fromStdString(time));
    }
    renderer.ClearWaveform();
    renderer.DrawWaveform(1);

    if (!renderer.Stacked().save(QFile::decodeName(options.output.c_str()), "PNG")) {
        err << "error: cannot write " << options.output << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace keld::cli
