// A converter main window with the parts it makes at start-up, its message
// boxes recorded and its file dialogs answered from a script, for tests.
#pragma once

#include <QDeadlineTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowTestSupport.h"
#include "audio/PlaybackEngine.h"
#include "converter/ConverterWindow.h"
#include "settings/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/ProgressWindow.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/VersionDialog.h"

namespace keld::converter::test {

using keld::test::RecordingPrompt;
using keld::test::TempDir;

using keld::test::ScriptedDialogs;
using keld::test::Settings;
using keld::test::Store;
using keld::test::Stored;
using keld::test::WaitFor;

/// A shown main window after its first activation, with empty settings (plus
/// what `before` stores), no command-line path, and the splash gone. The open
/// dialog of its first showing has been cancelled; what it asked is in
/// `startupAsked`, and `dialogs.asked` starts empty.
class ShownConverter {
public:
    explicit ShownConverter(const std::function<void()>& before = {})
    {
        Settings().clear();
        if (before) {
            before();
        }
        window = std::make_unique<ConverterWindow>(
            QString(), ConverterParts{&splash, &com, &vorn, &version, &progress, &player, &settings});
        window->SetPrompt(&prompt);
        window->SetDialogs(&dialogs);
        QSignalSpy activated(window.get(), &ConverterWindow::FirstActivationDone);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(activated.count() > 0 || activated.wait(10000)) << "the window was never activated";
        // The first showing's open dialog, cancelled, ends the open.
        EXPECT_TRUE(WaitFor([this] { return !dialogs.asked.empty() && !window->Loading(); }));
        startupAsked = std::exchange(dialogs.asked, {});
    }

    /// Opens `path` through OpenFile and waits until its audio has loaded.
    bool Open(const std::string& path)
    {
        window->OpenFile(QString::fromStdString(path));
        return WaitFor([this] { return !window->Loading(); });
    }

    ui::PictureList com = ui::MakeTransportPictures();
    ui::PictureList vorn = ui::MakeCommandPictures();
    ui::SplashWindow splash;
    ui::VersionDialog version;
    ui::ProgressWindow progress;
    RecordingPrompt prompt;
    audio::PlaybackEngine player{prompt, &progress};
    settings::SettingsStore settings;
    ScriptedDialogs dialogs;
    std::vector<ScriptedDialogs::Asked> startupAsked;
    std::unique_ptr<ConverterWindow> window;
};

}  // namespace keld::converter::test
