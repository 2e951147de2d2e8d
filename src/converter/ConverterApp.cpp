/*
 * Starts the converter: sets up the application, then either hands a command-line file to a
 * converter already running or takes the single-instance guard. It then shows the splash, builds
 * the window's parts on this stack and runs the event loop until it ends.
 */
#include "converter/ConverterApp.h"

#include <QApplication>
#include <QFileInfo>

#include "audio/PlaybackEngine.h"
#include "model/Edition.h"
#include "model/ShownDocuments.h"
#include "settings/SettingsStore.h"
#include "ui/ProgressWindow.h"
#include "ui/SingleInstanceGuard.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/StandardTranslations.h"
#include "ui/TerminationSignals.h"
#include "ui/UiLook.h"
#include "ui/VersionDialog.h"
#include "ui/WindowMessenger.h"

namespace keld::converter {

int RunConverter(int argc, char** argv, const ConverterStart& start)
{
    QApplication application(argc, argv);
    QApplication::setFont(ui::TextFont(12));
    ui::InstallStandardTranslations();
    ui::QuitOnTerminationSignals();
    const QString title = ui::ConverterTitle(kStationEdition);

    ui::QtUserPrompt screenPrompt;
    // A prompt given by the start replaces the screen prompt for everything created below.
    UserPrompt& prompt = start.prompt != nullptr ? *start.prompt : screenPrompt;
    const QStringList arguments = QApplication::arguments();
    // The first argument after the program's own name is the file to open.
    const QString startupPath = arguments.size() > 1 ? arguments.at(1) : QString();
    // A converter already runs: it takes the file as from the viewer, and this one ends.
    if (!startupPath.isEmpty() && ui::HandToRunningWindow(QFileInfo(startupPath).absoluteFilePath(), title, prompt)) {
        return 0;
    }
    ui::SingleInstanceGuard guard(QFileInfo(QApplication::applicationFilePath()).fileName(), title, prompt,
                                  start.shiftOrControlHeld);
    // The guard's outcome becomes the exit code: 0 when this instance should just quit, and -1 on
    // failure.
    switch (guard.Start()) {
    case ui::SingleInstanceGuard::Outcome::Quit:
        return 0;
    case ui::SingleInstanceGuard::Outcome::Fail:
        return -1;
    case ui::SingleInstanceGuard::Outcome::Run:
        break;
    }
    RemoveStaleShownDocuments(kShownDocumentMaxAge);  // copies left by converters that did not end cleanly

    ui::SplashWindow splash;
    splash.ShowPicture(3);
    splash.show();
    // The splash is painted and the pending events processed, so it shows before the slower
    // construction below.
    splash.repaint();
    QApplication::processEvents();

    QApplication::setApplicationDisplayName(title);

    const ui::PictureList transportPictures = ui::MakeTransportPictures();
    const ui::PictureList commandPictures = ui::MakeCommandPictures();
    ui::VersionDialog versionDialog;
    ui::ProgressWindow progressWindow;
    audio::PlaybackEngine player(prompt);
    settings::SettingsStore settings;
    // The window receives the addresses of these locals; declared before it, they are destroyed
    // after it.
    ConverterWindow mainWindow(startupPath, {&splash, &transportPictures, &commandPictures, &versionDialog,
                                             &progressWindow, &player, &settings, start.splashMilliseconds});
    if (start.prompt != nullptr) {
        mainWindow.SetPrompt(start.prompt);
    }
    screenPrompt.SetParent(&mainWindow);
    mainWindow.ShowWhenStarted();
    // The event loop's result is the process's exit code.
    return ui::RunEventLoop();
}

}  // namespace keld::converter
