// A viewer main window with a stand-in drive, its message boxes recorded and
// its file dialogs answered from a script, for tests.
#pragma once

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "WaitFor.h"
#include "WindowTestSupport.h"
#include "settings/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/VersionDialog.h"
#include "viewer/DriveWaitDialog.h"
#include "viewer/FileRow.h"
#include "viewer/ViewerWindow.h"

namespace keld::viewer::test {

using keld::test::RecordingPrompt;
using keld::test::ScriptedDialogs;
using keld::test::Settings;
using keld::test::Store;
using keld::test::Stored;
using keld::test::TempDir;
using keld::test::WaitFor;

/// A shown main window after its first activation (`activated` tells whether
/// it ran), with empty settings except slot 100 = `folder` (nothing stored
/// when `folder` is empty) and what `before` does. The watchdog is stretched
/// so that its ticks run only when a test calls OnWatchDog. With
/// `shown` false the window is only made, for the test to show.
class ShownViewer {
public:
    explicit ShownViewer(const QString& folder, const std::function<void(ShownViewer&)>& before = {}, bool shown = true)
    {
        Settings().clear();
        if (!folder.isEmpty()) {
            Store(settings::WorkSlot::Folder, folder);
        }
        if (before) {
            before(*this);
        }
        window = std::make_unique<ViewerWindow>(ViewerParts{&splash, &pictures, &version, &driveWaitDialog, &drive,
                                                            &settings, cacheDir.File("check.sqlite")});
        window->SetPrompt(&prompt);
        window->SetDialogs(&dialogs);
        window->WatchDogTimer->setInterval(24 * 3600 * 1000);
        if (shown) {
            QSignalSpy firstActivation(window.get(), &ViewerWindow::FirstActivationDone);
            window->show();
            window->activateWindow();
            activated = firstActivation.wait(20000);
        }
    }

    /// The list numbers of the rows that show a file, top to bottom.
    std::vector<QString> Numbers() const
    {
        std::vector<QString> numbers;
        for (const FileRow* row : window->FileRows) {
            if (row->isVisible() && row->Segment->isVisible()) {
                numbers.push_back(row->NumberLabel->text());
            }
        }
        return numbers;
    }

    ui::PictureList pictures = ui::MakeViewerPictures();
    ui::SplashWindow splash;
    ui::VersionDialog version;
    DriveWaitDialog driveWaitDialog;
    FakeDrive drive;
    settings::SettingsStore settings;
    RecordingPrompt prompt;
    ScriptedDialogs dialogs;
    TempDir cacheDir;  ///< the check cache's, never the user's
    std::unique_ptr<ViewerWindow> window;
    bool activated = false;
};

}  // namespace keld::viewer::test
