// Renders the viewer's main window listing a folder to a PNG file.
// Usage: keld_viewer_screenshot FOLDER OUTPUT.png
// The folder is stored as the last listed one (work value 100) in the settings
// store this process sees, so run it with a private XDG_CONFIG_HOME (and a
// private XDG_CACHE_HOME for the check cache). The window is rendered once
// every listed file's check has arrived.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <iostream>

#include "settings/SettingsStore.h"
#include "ui/Drive.h"
#include "ui/SkinPictures.h"
#include "ui/VersionDialog.h"
#include "viewer/DriveWaitDialog.h"
#include "viewer/ViewerWindow.h"

int main(int argc, char** argv)
{
    using namespace keld;
    QApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: keld_viewer_screenshot FOLDER OUTPUT.png\n";
        return 2;
    }
    QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT")
        .setValue(settings::SettingsStore::WorkValueName(settings::WorkSlot::Folder), folder);

    const ui::PictureList viewerPictures = ui::MakeViewerPictures();
    viewer::DriveWaitDialog driveWaitDialog;
    ui::VersionDialog version;
    ui::SystemDrive drive;
    settings::SettingsStore settings;
    viewer::ViewerWindow window({nullptr, &viewerPictures, &version, &driveWaitDialog, &drive, &settings, {}});
    window.show();
    window.activateWindow();
    const QDeadlineTimer deadline(60000);
    while ((window.FirstActivation || window.FileCount() == 0 || window.CheckedCount() < window.FileCount())
           && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    QTest::qWait(300);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const bool saved = window.FileCount() > 0 && window.grab().save(output);
    std::cout << (saved ? "wrote " : "cannot write ") << output.toStdString() << " (" << window.FileCount()
              << " files listed)\n";
    return saved ? 0 : 1;
}
