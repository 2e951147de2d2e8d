// keldview: the disk viewer.
#include <QApplication>
#include <QFileInfo>

#include <iostream>

#include "settings/SettingsStore.h"
#include "ui/ProgramOptions.h"
#include "ui/SingleInstanceGuard.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/StandardTranslations.h"
#include "ui/TerminationSignals.h"
#include "ui/VersionDialog.h"
#include "ui/WindowMessenger.h"
#include "viewer/DriveWaitDialog.h"
#include "viewer/ViewerWindow.h"

int main(int argc, char** argv)
{
    using namespace keld;
    // When the call returns an exit status, the program ends with it here, before any QApplication
    // exists; an empty result means normal startup goes on.
    if (const auto answered = ui::AnswerProgramOptions(argc, argv, "keldview", ui::kViewerHelp, std::cout)) {
        return *answered;
    }
    QApplication application(argc, argv);
    ui::InstallStandardTranslations();
    ui::QuitOnTerminationSignals();

    ui::QtUserPrompt prompt;
    // The guard is keyed on the executable's file name without its folder, and its prompt has no
    // parent window until the main window exists.
    ui::SingleInstanceGuard guard(QFileInfo(QApplication::applicationFilePath()).fileName(),
                                  ui::ViewerTitle(kStationEdition), prompt);
    switch (guard.Start()) {
    case ui::SingleInstanceGuard::Outcome::Quit:
        return 0;
    case ui::SingleInstanceGuard::Outcome::Fail:
        return -1;
    case ui::SingleInstanceGuard::Outcome::Run:
        break;
    }

    ui::SplashWindow splash;
    splash.SetEdition(kStationEdition);
    splash.ShowPicture(0);
    splash.show();
    splash.repaint();
    // Events are handled once so the splash is painted and on screen during the slower setup that
    // follows.
    QApplication::processEvents();

    QApplication::setApplicationDisplayName(QStringLiteral("ケルドシェルフ"));
    // The viewer takes no command-line arguments.

    const ui::PictureList viewerPictures = ui::MakeViewerPictures();
    viewer::DriveWaitDialog driveWaitDialog;
    ui::VersionDialog versionDialog;
    ui::SystemDrive drive;
    settings::SettingsStore settings;
    // The window holds the addresses of these locals; they are declared before it, so they are
    // destroyed after it.
    viewer::ViewerWindow mainWindow(
        {&splash, &viewerPictures, &versionDialog, &driveWaitDialog, &drive, &settings, {}});
    prompt.SetParent(&mainWindow);
    mainWindow.ShowAfterSplash();
    // The event loop's result becomes the program's exit status.
    return ui::RunEventLoop();
}
