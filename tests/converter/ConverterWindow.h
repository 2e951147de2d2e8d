// A converter main window with the parts it makes at start-up, its message
// boxes recorded and its file dialogs answered from a script, for tests.
#pragma once

#include <QDeadlineTimer>
#include <QSettings>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "FileDialogs.h"
#include "SkinPictures.h"
#include "TKELDMainBR.h"
#include "TKELDSplash.h"
#include "TMOPlayer.h"
#include "TPROGForm.h"
#include "TSysRegKELD.h"
#include "TVersionConv.h"
#include "TestSupport.h"
#include "WaitFor.h"

namespace keld::converter::test {

using keld::test::RecordingPrompt;
using keld::test::TempDir;

using keld::test::WaitFor;

/// File dialogs that record what they were asked and answer from a script:
/// each answer is the path chosen, or an empty optional for cancel. With no
/// answer left a dialog is cancelled.
class ScriptedDialogs final : public ui::FileDialogs {
public:
    struct Asked {
        enum Kind { Open, Save, Folder } kind;
        ui::FileDialogRequest request;
    };
    std::deque<std::optional<QString>> answers;
    std::vector<Asked> asked;
    /// The name standing in the dialog when it is cancelled (nameAtClose).
    QString nameAtCancel;

    ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest& request) override
    {
        return Answer(Asked::Open, request);
    }
    ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest& request) override
    {
        return Answer(Asked::Save, request);
    }
    QString SelectFolder(QWidget*, const QString& title, const QString& start) override
    {
        ui::FileDialogRequest request;
        request.title = title;
        request.folder = start;
        return Answer(Asked::Folder, request).path;
    }

private:
    ui::FileDialogResult Answer(Asked::Kind kind, const ui::FileDialogRequest& request)
    {
        asked.push_back({kind, request});
        ui::FileDialogResult result;
        if (!answers.empty()) {
            const std::optional<QString> answer = answers.front();
            answers.pop_front();
            if (answer) {
                result.accepted = true;
                result.path = *answer;
                result.nameAtClose = *answer;
                return result;
            }
        }
        result.nameAtClose = nameAtCancel;
        return result;
    }
};

/// The settings store of the tests (a private folder set up by TestMain).
inline QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT");
}
inline QVariant Stored(int slot)
{
    return Settings().value(settings::TSysRegKELD::WorkValueName(slot));
}
inline void Store(int slot, const QVariant& value)
{
    Settings().setValue(settings::TSysRegKELD::WorkValueName(slot), value);
}

/// A shown main window after its first activation, with empty settings (plus
/// what `before` stores), no command-line path, and the splash gone. The open
/// dialog of its first showing has been cancelled; what it asked is in
/// `startupAsked`, and `dialogs.asked` starts empty.
class ConverterWindow {
public:
    explicit ConverterWindow(const std::function<void()>& before = {})
    {
        Settings().clear();
        if (before) {
            before();
        }
        window = std::make_unique<TKELDMainBR>(QString(), ConverterParts{&splash, &com, &vorn, &version, &progress, &player});
        window->SetPrompt(&prompt);
        window->SetDialogs(&dialogs);
        window->show();
        window->activateWindow();
        WaitFor([this] { return !window->FirstActivation && !dialogs.asked.empty() && !window->Loading; });
        startupAsked = std::exchange(dialogs.asked, {});
    }

    /// Opens `path` through OpenFile and waits until its audio has loaded.
    bool Open(const std::string& path)
    {
        window->OpenFile(QString::fromStdString(path));
        return WaitFor([this] { return !window->Loading; });
    }

    ui::PictureList com = ui::MakeComDataRes();
    ui::PictureList vorn = ui::MakeVornDataRes();
    ui::TKELDSplash splash;
    ui::TVersionConv version;
    ui::TPROGForm progress;
    RecordingPrompt prompt;
    audio::TMOPlayer player{prompt, &progress};
    ScriptedDialogs dialogs;
    std::vector<ScriptedDialogs::Asked> startupAsked;
    std::unique_ptr<TKELDMainBR> window;
};

}  // namespace keld::converter::test
