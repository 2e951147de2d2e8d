// What the window tests of both programs share: file dialogs answered from a
// script, and the settings store of the tests.
#pragma once

#include <QSettings>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

#include "settings/SettingsStore.h"
#include "ui/FileDialogs.h"

namespace keld::test {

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
inline QVariant Stored(settings::WorkSlot slot)
{
    return Settings().value(settings::SettingsStore::WorkValueName(slot));
}
inline void Store(settings::WorkSlot slot, const QVariant& value)
{
    Settings().setValue(settings::SettingsStore::WorkValueName(slot), value);
}

}  // namespace keld::test
