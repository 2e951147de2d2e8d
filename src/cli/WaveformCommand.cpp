// keld waveform: the converter's waveform strips of a file, with its cue
// marks, as one PNG (the left channel's strip above the right one's; a mono
// file shows its channel in both). No play cursor is drawn.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "CliPrompt.h"
#include "Commands.h"
#include "OutputTarget.h"
#include "EnergyData.h"
#include "TBWFChunck.h"
#include "WaveformRenderer.h"

namespace keld::cli {

int RunWaveform(const WaveformOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    if (!FileTargetOrReport(options.output, err)) {
        return kExitFailed;
    }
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

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !renderer.Stacked().save(&buffer, "PNG")) {
        err << "error: cannot encode the waveform as PNG\n";
        return kExitFailed;
    }
    return WriteOutputOrReport(options.output, png.constData(), static_cast<std::size_t>(png.size()), err)
        ? kExitOk
        : kExitFailed;
}

}  // namespace keld::cli
