// Renders the converter's windows to PNG files: the splash, the main window
// with a sample file open and each page in front, the progress window, the
// open dialog in the sample's folder with Qt's standard texts translated as
// the programs load them, and, given a file to check, the CHECK page with it
// open.
// Usage: keld_screenshots OUTPUT_FOLDER [CHECK_FILE]
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <memory>

#include "audio/PlaybackEngine.h"
#include "model/UserPrompt.h"
#include "sample/SampleFile.h"

#include "audio/WaveformPanel.h"
#include "converter/ConverterWindow.h"
#include "model/Edition.h"
#include "settings/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/ProgressWindow.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/StandardTranslations.h"
#include "ui/VersionDialog.h"
#include "ui/WindowMessenger.h"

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

/// Writes a 30-second sample KELD file with two documents into `folder`; its path, or "".
QString WriteSample(const QTemporaryDir& folder)
{
    const QString pdf = folder.filePath(QStringLiteral("番組確認書.pdf"));
    const QString csv = folder.filePath(QStringLiteral("放送枠.csv"));
    QFile(pdf).open(QIODevice::WriteOnly);
    QFile(csv).open(QIODevice::WriteOnly);
    keld::sample::SampleSpec spec;
    spec.output = folder.filePath(QStringLiteral("サンプル CM.wav")).toStdString();
    spec.seconds = 30.0;
    spec.fields = {"Remarks=デモ用のサンプル素材", "BroadCastCode=ST-0001"};
    spec.documents = {{pdf.toStdString(), keld::kPdfDocument}, {csv.toStdString(), keld::kCsvDocument}};
    if (!folder.isValid()) {
        return {};
    }
    const keld::sample::SampleResult result = keld::sample::WriteSampleFile(spec);
    if (result.status != keld::sample::SampleStatus::Written) {
        std::cerr << "error: " << result.message << '\n';
        return {};
    }
    return QString::fromStdString(spec.output);
}

/// Waits until the session has the delivery check of the window's open file.
bool WaitForCheckResult(keld::converter::ConverterWindow& window)
{
    const QDeadlineTimer deadline(20000);
    while (window.Session().Check() == nullptr && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    return window.Session().Check() != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace keld;
    QApplication application(argc, argv);
    ui::InstallStandardTranslations();
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: keld_screenshots OUTPUT_FOLDER [CHECK_FILE]\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QApplication::setApplicationDisplayName(ui::ConverterTitle(kStationEdition));

    bool ok = true;
    auto save = [&](QWidget& widget, const char* name) {
        widget.repaint();
        QTest::qWait(200);
        const bool saved = widget.grab().save(out.filePath(QString::fromLatin1(name)));
        std::cout << (saved ? "wrote " : "cannot write ") << out.filePath(QString::fromLatin1(name)).toStdString()
                  << '\n';
        ok = ok && saved;
    };

    ui::SplashWindow splash;
    splash.ShowPicture(3);
    splash.show();
    save(splash, "splash.png");
    splash.hide();

    const ui::PictureList com = ui::MakeTransportPictures();
    const ui::PictureList vorn = ui::MakeCommandPictures();
    ui::VersionDialog version;
    ui::ProgressWindow progress;
    SilentPrompt quiet;
    audio::PlaybackEngine player(quiet);
    settings::SettingsStore settings;
    const QTemporaryDir folder;
    const QString sample = WriteSample(folder);
    if (sample.isEmpty()) {
        std::cerr << "cannot make the sample file\n";
        return 1;
    }
    // The window opens the sample as it would one named on the command line.
    converter::ConverterWindow window(sample, {&splash, &com, &vorn, &version, &progress, &player, &settings});
    CancelledDialogs dialogs;
    window.SetDialogs(&dialogs);
    window.show();
    QTest::qWait(300);
    const QDeadlineTimer deadline(10000);
    while ((window.CurrentFile() == nullptr || window.Loading()) && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    if (window.CurrentFile() == nullptr) {
        std::cerr << "the sample did not open\n";
        ok = false;
    } else if (!WaitForCheckResult(window)) {  // the verdict lamp shows the check's result
        std::cerr << "the sample's check gave no result\n";
        ok = false;
    }
    window.WaveformView->VerticalZoom->setValue(17);  // X 4
    window.MainTabClick();
    save(window, "main-page.png");
    window.SubTabClick();
    save(window, "sub-page.png");

    if (argc == 3) {
        // The file to check replaces the sample (unchanged, so nothing is asked).
        const QString checked = QString::fromLocal8Bit(argv[2]);
        window.OpenFile(checked);
        const QDeadlineTimer loaded(10000);
        while ((window.CurrentFile() == nullptr || window.Loading()) && !loaded.hasExpired()) {
            QTest::qWait(20);
        }
        if (window.CurrentFile() == nullptr || !WaitForCheckResult(window)) {
            std::cerr << "the file to check did not open or has no result\n";
            ok = false;
        }
        window.CheckTabClick();
        save(window, "check-page.png");
        window.MainTabClick();
    }

    progress.Begin("読み込み中　");
    progress.SetProgress(62);
    save(progress, "progress.png");
    progress.hide();

    // The open dialog as the converter shows it (modal): taken once it stands, then cancelled.
    bool dialogTaken = false;
    QTimer::singleShot(500, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->resize(760, 480);
            save(*dialog, "file-dialog.png");
            dialogTaken = true;
            dialog->close();
        }
    });
    ui::FileDialogRequest request;
    request.folder = folder.path();
    request.filter = QStringLiteral("KELD files (*.wav)");
    ui::QtFileDialogs().OpenFile(&window, request);
    if (!dialogTaken) {
        std::cerr << "the open dialog was not shown\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
