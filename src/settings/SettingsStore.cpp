/*
 * Keeps both programs' settings in one native-format, user-scope QSettings. Work values are stored
 * by slot name, and the dialog's three values are loaded and saved together. Every read and every
 * work write syncs first, so a value another process wrote last is the one seen or compared
 * against. Writes sync again afterwards so they reach the disk at once.
 */
#include "settings/SettingsStore.h"

#include <QDir>

namespace keld::settings {

namespace {

/// `text` without one trailing folder separator.
QString WithoutTrailingSeparator(QString text)
{
    // Only one separator is removed, so "a//" gives "a/". Both '/' and the platform's own
    // separator count.
    if (!text.isEmpty() && (text.endsWith(QLatin1Char('/')) || text.endsWith(QDir::separator()))) {
        text.chop(1);
    }
    return text;
}

const QString kDefaultPath = QStringLiteral("DefaultPath");
const QString kBaseAppName = QStringLiteral("BaseAppName");
const QString kDeviceType = QStringLiteral("DeviceType");

}  // namespace

// The organization and application names fix the file that both programs share.
SettingsStore::SettingsStore() : store_(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT") {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::WorkValueName(WorkSlot slot)
{
    // Slot 7 gives "WorkValue007".
    return QString::asprintf("WorkValue%03d", static_cast<int>(slot));
}

int SettingsStore::ReadWorkInteger(WorkSlot slot)
{
    store_.sync();
    // A value that is not stored reads as 0.
    return store_.value(WorkValueName(slot), 0).toInt();
}

QString SettingsStore::ReadWorkString(WorkSlot slot)
{
    store_.sync();
    return store_.value(WorkValueName(slot)).toString();
}

void SettingsStore::WriteWorkInteger(WorkSlot slot, int value)
{
    // The integer is compared as its decimal text but stored as an int.
    WriteWorkValue(WorkValueName(slot), QString::number(value), value);
}

void SettingsStore::WriteWorkString(WorkSlot slot, const QString& text)
{
    WriteWorkValue(WorkValueName(slot), text, text);
}

void SettingsStore::WriteWorkValue(const QString& name, const QString& text, const QVariant& value)
{
    store_.sync();  // what another program wrote last counts as stored
    // The stored value is compared as text. When it already matches, setValue and the second sync
    // are skipped, so the file is left untouched.
    if (store_.contains(name) && store_.value(name).toString() == text) {
        return;
    }
    store_.setValue(name, value);
    store_.sync();
}

void SettingsStore::LoadSettings(DialogValues& values)
{
    store_.sync();
    // Only stored keys overwrite a field, so a caller's default, such as DeviceType -1, survives
    // when the key is absent.
    if (store_.contains(kDefaultPath)) {
        values.DefaultPath = store_.value(kDefaultPath).toString();
    }
    if (store_.contains(kBaseAppName)) {
        values.BaseAppName = store_.value(kBaseAppName).toString();
    }
    if (store_.contains(kDeviceType)) {
        values.DeviceType = store_.value(kDeviceType).toInt();
    }
}

void SettingsStore::SaveSettings(const DialogValues& values)
{
    store_.setValue(kDefaultPath, WithoutTrailingSeparator(values.DefaultPath));
    store_.setValue(kBaseAppName, WithoutTrailingSeparator(values.BaseAppName));
    store_.setValue(kDeviceType, values.DeviceType);
    store_.sync();
}

}  // namespace keld::settings
