// keld_load_probe [--check | --no-check] [FILE]: the converter's open of FILE
// in a fresh process, for the whole-process timer. It starts as the converter starts with FILE on its
// command line (the parts, the main window with FILE as its start-up path,
// shown on the offscreen platform unless another is set), and the window's
// first showing opens FILE through the session as the program does. It exits
// 0 when the load-finished event reaches the main window with the energy data
// handed over; 1 when the converter shows a message or the load gives no
// energy data; 2 when no end has come after 60 s.
//
// With --check it ends only once the delivery check of FILE has its result
// too; with --no-check the open runs without the check (the baseline of the
// check's cost).
//
// Without FILE it makes the same start-up: the first showing asks for a file
// in the open dialog, which the probe answers with a cancel and then exits
// 0, so that the difference between the two runs is the open and its load.
//
// The settings go to a temporary folder, so the user's are neither read nor
// changed.
#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>
#include <string_view>

#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/ConverterWindow.h"
#include "model/UserPrompt.h"
#include "settings/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/ProgressWindow.h"
#include "ui/SkinPictures.h"
#include "ui/VersionDialog.h"

namespace {

using keld::UserPrompt;
namespace ui = keld::ui;

constexpr int kExitFailed = 1;
constexpr int kExitTimedOut = 2;
constexpr int kGuardMilliseconds = 60000;

/// Any message is unexpected while a sample file opens: it is printed, the
/// probe fails, and a question is answered No.
class FailingPrompt final : public UserPrompt {
public:
    Answer Show(Kind, std::string_view text, Buttons buttons) override
    {
        std::fprintf(stderr, "keld_load_probe: the converter said: %.*s\n", static_cast<int>(text.size()), text.data());
        said = true;
        QCoreApplication::exit(kExitFailed);
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }

    bool said = false;
};

/// Cancels every dialog; the open dialog of a start-up without a file also ends the probe.
class CancellingDialogs final : public ui::FileDialogs {
public:
    ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest&) override
    {
        QCoreApplication::exit(0);
        return {};
    }
    ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    QString SelectFolder(QWidget*, const QString&, const QString&) override { return {}; }
};

/// Ends the probe when the load-finished event reaches the main window
/// (which then handles it as usual) and, when it waits for the check, the
/// check's result has come as well.
class LoadEndWatch final : public QObject {
public:
    LoadEndWatch(keld::converter::ConverterWindow& window, keld::audio::PlaybackEngine& player,
                 const FailingPrompt& prompt, bool waitForCheck)
        : window_(window), prompt_(prompt), checked_(!waitForCheck)
    {
        connect(&window.Session(), &keld::converter::ConverterSession::CheckReady, this, [this] {
            checked_ = true;
            EndWhenDone();
        });
        // Queued, as the window takes the load's end.
        connect(
            &player, &keld::audio::PlaybackEngine::LoadFinished, this,
            [this] {
                loaded_ = true;
                EndWhenDone();
            },
            Qt::QueuedConnection);
    }

private:
    void EndWhenDone()
    {
        if (!loaded_ || !checked_) {
            return;
        }
        const bool energy = window_.WaveformView->Canvas.HasData();
        if (!energy) {
            std::fputs("keld_load_probe: the load gave no energy data\n", stderr);
        }
        QCoreApplication::exit(energy && !prompt_.said ? 0 : kExitFailed);
    }

    keld::converter::ConverterWindow& window_;
    const FailingPrompt& prompt_;
    bool loaded_ = false;
    bool checked_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fputs("keld_load_probe: cannot make a temporary folder for the settings\n", stderr);
        return kExitFailed;
    }
    qputenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit());

    QApplication application(argc, argv);
    const std::string_view option = argc > 1 ? argv[1] : "";
    const bool withCheck = option == "--check";
    const bool withoutCheck = option == "--no-check";
    const int pathArgument = withCheck || withoutCheck ? 2 : 1;
    const QString path = argc > pathArgument ? QString::fromLocal8Bit(argv[pathArgument]) : QString();

    // The converter's parts, as its start-up makes them (no splash).
    FailingPrompt prompt;
    CancellingDialogs dialogs;
    const ui::PictureList transportPictures = ui::MakeTransportPictures();
    const ui::PictureList commandPictures = ui::MakeCommandPictures();
    ui::VersionDialog versionDialog;
    ui::ProgressWindow progressWindow;
    keld::audio::PlaybackEngine player(prompt);
    keld::settings::SettingsStore settings;
    keld::converter::ConverterWindow mainWindow(
        path, {nullptr, &transportPictures, &commandPictures, &versionDialog, &progressWindow, &player, &settings});
    mainWindow.SetPrompt(&prompt);
    mainWindow.SetDialogs(&dialogs);
    mainWindow.Session().SetCheckEnabled(!withoutCheck);
    LoadEndWatch watch(mainWindow, player, prompt, withCheck);

    QTimer::singleShot(kGuardMilliseconds, &application, [] {
        std::fputs("keld_load_probe: no end after 60 s\n", stderr);
        QCoreApplication::exit(kExitTimedOut);
    });
    mainWindow.ShowWhenStarted();
    const int code = QApplication::exec();
    return code == 0 && prompt.said ? kExitFailed : code;
}
