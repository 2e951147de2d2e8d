// The settings store shared by both programs: the per-user work values and
// the three values of the settings dialog.
#pragma once

#include <QSettings>
#include <QString>

#include "settings/WorkSettings.h"

namespace keld::settings {

/// The values that the settings dialog edits.
struct DialogValues {
    QString DefaultPath;
    QString BaseAppName;
    int DeviceType = -1;  ///< index of the device entry, -1 when none is chosen
};

/// The store. Values live under the organization "NORVA", application
/// "KELDSPOT" in the platform's native per-user settings (~/.config/NORVA/
/// KELDSPOT.conf here): "WorkValue%03d", "DefaultPath", "BaseAppName",
/// "DeviceType". Each read sees what another program wrote last; each write
/// reaches the disk at once, and a work value written as it is already
/// stored leaves the file untouched. Nothing is reported: a missing value reads as 0
/// or "", a write that cannot be done is dropped. Made by `main()` and handed
/// to the windows.
class SettingsStore : public WorkSettings {
public:
    SettingsStore();
    ~SettingsStore() override;

    /// The stored name of work slot `slot`: "WorkValue%03d".
    static QString WorkValueName(WorkSlot slot);

    int ReadWorkInteger(WorkSlot slot) override;
    QString ReadWorkString(WorkSlot slot) override;
    void WriteWorkInteger(WorkSlot slot, int value) override;
    void WriteWorkString(WorkSlot slot, const QString& text) override;

    /// Reads "DefaultPath", "BaseAppName" and "DeviceType" over `values`: a
    /// value that is not stored leaves its field as it was.
    void LoadSettings(DialogValues& values);
    /// Writes the three values, the paths without one trailing separator.
    void SaveSettings(const DialogValues& values);

private:
    /// Stores `value` under `name` unless the store holds `text` (its text) there already.
    void WriteWorkValue(const QString& name, const QString& text, const QVariant& value);

    QSettings store_;
};

}  // namespace keld::settings
