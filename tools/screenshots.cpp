// Renders the converter's windows to PNG files: the splash, the main window
// with each page in front (the SUB page with the waveform and cue marks of a
// sample file), and the progress window.
// Usage: keld_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <sstream>

#include "Commands.h"
#include "EnergyData.h"
#include "TBWFChunck.h"
#include "UserPrompt.h"

#include "SkinPictures.h"
#include "TKELDMainBR.h"
#include "TKELDSplash.h"
#include "TPROGForm.h"
#include "TVersionConv.h"
#include "TWavPanel.h"

namespace {

/// Open dialogs cancelled at once: the main window is shown without a file.
class CancelledDialogs final : public keld::ui::FileDialogs {
public:
    keld::ui::FileDialogResult OpenFile(QWidget*, const keld::ui::FileDialogRequest& request) override
    {
        return Cancelled(request);
    }
    keld::ui::FileDialogResult SaveFile(QWidget*, const keld::ui::FileDialogRequest& request) override
    {
        return Cancelled(request);
    }
    QString SelectFolder(QWidget*, const QString&, const QString&) override { return {}; }

private:
    /// Cancelled where it started, as a dialog closed at once would be.
    static keld::ui::FileDialogResult Cancelled(const keld::ui::FileDialogRequest& request)
    {
        keld::ui::FileDialogResult result;
        result.nameAtClose = request.folder + request.fileName;
        return result;
    }
};

/// Puts the waveform and cue marks of a 30-second sample on the panel.
bool ShowSampleWaveform(keld::audio::TWavPanel& panel)
{
    const QTemporaryDir folder;
    keld::cli::SampleOptions options;
    options.output = folder.filePath(QStringLiteral("sample.wav")).toStdString();
    options.seconds = 30.0;
    std::ostringstream out;
    std::ostringstream err;
    keld::SilentPrompt prompt;
    if (!folder.isValid() || keld::cli::RunMakeSample(options, out, err) != keld::cli::kExitOk) {
        return false;
    }
    const auto file = keld::LoadKeldFile(options.output, prompt);
    std::vector<std::uint8_t> energy;
    if (!file
        || !keld::BuildEnergyDataFromFile(options.output, file->Summary.DataPosition, file->Summary.DataSize,
                                          file->Summary.FileName, file->Summary.Format.Channels, energy)) {
        return false;
    }
    const auto recordBytes = static_cast<std::uint32_t>(energy.size() - keld::kEnergyHeaderSize);
    panel.YGageMag->setValue(17);  // X 4
    panel.SetEnergyData(std::move(energy), recordBytes, file->Summary.Format.SamplesPerSec);
    panel.SetMarkers(QString::fromStdString(file->StartTime() + "\n" + file->StandbyTime() + "\n" + file->EndTime()
                                            + "\n" + file->StopTime()));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace keld;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: keld_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QApplication::setApplicationDisplayName(QString::fromUtf8(converter::kConverterTitle));

    bool ok = true;
    auto save = [&](QWidget& widget, const char* name) {
        widget.repaint();
        QTest::qWait(200);
        const bool saved = widget.grab().save(out.filePath(QString::fromLatin1(name)));
        std::cout << (saved ? "wrote " : "cannot write ") << out.filePath(QString::fromLatin1(name)).toStdString()
                  << '\n';
        ok = ok && saved;
    };

    ui::TKELDSplash splash;
    splash.ShowPicture(3);
    splash.show();
    save(splash, "splash.png");
    splash.hide();

    const ui::PictureList com = ui::MakeComDataRes();
    const ui::PictureList vorn = ui::MakeVornDataRes();
    ui::TVersionConv version;
    ui::TPROGForm progress;
    converter::TKELDMainBR window(QString(), {&splash, &com, &vorn, &version, &progress});
    CancelledDialogs dialogs;
    window.SetDialogs(&dialogs);
    window.show();
    QTest::qWait(300);
    window.MainTabClick();
    save(window, "main-page.png");
    window.SubTabClick();
    if (!ShowSampleWaveform(*window.WaveIndicator)) {
        std::cerr << "cannot make the sample for the waveform\n";
        ok = false;
    }
    save(window, "sub-page.png");

    progress.Begin("読み込み中　");
    progress.SetProgress(62);
    save(progress, "progress.png");
    return ok ? 0 : 1;
}
