// A viewer main window with a stand-in drive, its message boxes recorded and
// its file dialogs answered from a script, for tests.
#pragma once

#include <QSettings>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Drive.h"
#include "FileDialogs.h"
#include "KeldFileBuilder.h"
#include "SkinPictures.h"
#include "TDriveState.h"
#include "TKELDMainMO.h"
#include "TKELDSplash.h"
#include "TMOInfo.h"
#include "TSysRegKELD.h"
#include "TVersionConv.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowTestSupport.h"

namespace keld::viewer::test {

using keld::test::RecordingPrompt;
using keld::test::TempDir;
using keld::test::WaitFor;

/// A drive that the test sets: every path lies on `root`.
class FakeDrive final : public ui::Drive {
public:
    QString root = QStringLiteral("/");
    ui::DriveType type = ui::DriveType::Removable;
    bool ready = true;
    QString label = QStringLiteral("MO-DISK-07");
    bool ejectAllowed = true;
    std::vector<QString> ejected;  ///< roots asked to eject

    QString RootOf(const QString& path) override { return path.isEmpty() ? QString() : root; }
    ui::DriveType TypeOf(const QString&) override { return type; }
    bool IsReady(const QString&) override { return type != ui::DriveType::Removable || ready; }
    QString VolumeLabel(const QString& at) override { return IsReady(at) ? label : QString(); }
    bool Eject(const QString& at) override
    {
        ejected.push_back(at);
        if (!ejectAllowed) {
            return false;
        }
        ready = false;
        return true;
    }
};

using keld::test::ScriptedDialogs;
using keld::test::Settings;
using keld::test::Store;
using keld::test::Stored;

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// A small listed file: stereo 48 kHz with a CM record of `fields`.
inline void WriteKeld(const std::string& path, const std::map<std::string, std::string>& fields = {})
{
    keld::test::KeldFileBuilder().Fmt(2, 48000).Data(4).CmcdChunk(fields).WriteTo(path);
}

/// A shown main window after its first activation, with empty settings except
/// slot 100 = `folder` (nothing stored when `folder` is empty) and what
/// `before` does. The watchdog is stretched so that its ticks run only when a
/// test calls WatchDogTimerTimer.
class ViewerWindow {
public:
    explicit ViewerWindow(const QString& folder, const std::function<void(ViewerWindow&)>& before = {})
    {
        Settings().clear();
        if (!folder.isEmpty()) {
            Store(settings::WorkSlot::Folder, folder);
        }
        if (before) {
            before(*this);
        }
        window = std::make_unique<TKELDMainMO>(ViewerParts{&splash, &pictures, &version, &driveState, &drive, &settings});
        window->SetPrompt(&prompt);
        window->SetDialogs(&dialogs);
        window->WatchDogTimer->setInterval(24 * 3600 * 1000);
        window->show();
        window->activateWindow();
        activated = WaitFor([this] { return !window->FirstActivation; }, 20000);
    }

    /// The list numbers of the rows that show a file, top to bottom.
    std::vector<QString> Numbers() const
    {
        std::vector<QString> numbers;
        for (const TMOInfo* row : window->MInf) {
            if (row->isVisible() && row->Segment->isVisible()) {
                numbers.push_back(row->BTLabel->text());
            }
        }
        return numbers;
    }

    ui::PictureList pictures = ui::MakeMODataRes();
    ui::TKELDSplash splash;
    ui::TVersionConv version;
    TDriveState driveState;
    FakeDrive drive;
    settings::TSysRegKELD settings;
    RecordingPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<TKELDMainMO> window;
    bool activated = false;
};

}  // namespace keld::viewer::test
