// The settings store: value names, absent values, what another program sees.
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "settings/SettingsStore.h"

namespace keld::settings {
namespace {

class Settings : public ::testing::Test {
protected:
    // Clears the store before each test, so every value starts absent.
    void SetUp() override { QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear(); }

    /// What another program reading the same store sees.
    static QVariant Stored(const QString& name)
    {
        // Reads through a fresh QSettings object, not the store under test, as another program
        // would.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").value(name);
    }
};

// Slot numbers are padded to three digits: 7 gives "WorkValue007", while 1000 keeps all four
// digits.
TEST_F(Settings, shouldNameWorkValuesWithAtLeastThreeDigits)
{
    EXPECT_EQ(SettingsStore::WorkValueName(static_cast<WorkSlot>(7)), "WorkValue007");
    EXPECT_EQ(SettingsStore::WorkValueName(WorkSlot::Folder), "WorkValue100");
    EXPECT_EQ(SettingsStore::WorkValueName(WorkSlot::WaveformZoom), "WorkValue112");
    EXPECT_EQ(SettingsStore::WorkValueName(WorkSlot::ConverterPosition), "WorkValue113");
    EXPECT_EQ(SettingsStore::WorkValueName(static_cast<WorkSlot>(1000)), "WorkValue1000");
}

TEST_F(Settings, shouldReadAbsentValuesAsZeroOrEmptyAndKeepWhatIsWritten)
{
    SettingsStore store;
    // An absent integer reads as 0 and an absent string as empty. DeviceType, when absent, is -1.
    EXPECT_EQ(store.ReadWorkInteger(WorkSlot::Volume), 0);
    EXPECT_EQ(store.ReadWorkString(WorkSlot::LastOpened), "");
    DialogValues values;
    store.LoadSettings(values);
    EXPECT_TRUE(values.DefaultPath.isEmpty());
    EXPECT_EQ(values.DeviceType, -1);

    store.WriteWorkInteger(WorkSlot::Volume, 32767);
    store.WriteWorkString(WorkSlot::Folder, QStringLiteral("/mo/スポット"));
    EXPECT_EQ(store.ReadWorkInteger(WorkSlot::Volume), 32767);
    EXPECT_EQ(Stored("WorkValue106").toInt(), 32767);
    EXPECT_EQ(Stored("WorkValue100").toString(), QStringLiteral("/mo/スポット"));
    // A second store reads the value the first one wrote, not a copy it holds itself.
    SettingsStore other;  // a second program sees the same values
    EXPECT_EQ(other.ReadWorkString(WorkSlot::Folder), QStringLiteral("/mo/スポット"));
}

TEST_F(Settings, shouldRewriteTheFileOnlyForAChangedWorkValue)
{
    const QString path = QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").fileName();
    // A save replaces the file, so a file left alone keeps its inode.
    const auto fileId = [&path] {
        struct stat info {};
        // Gives 0 when stat fails, which the ASSERT_NE below rules out for the written file.
        return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    SettingsStore store;
    // An absent slot reads as 0, yet writing 0 still stores it, because absence and a stored 0
    // differ.
    store.WriteWorkInteger(WorkSlot::WaveformZoom, 0);  // a value read as 0 but not stored is written
    store.WriteWorkString(WorkSlot::LastOpened, QString());
    EXPECT_EQ(Stored("WorkValue112").toString(), "0");
    EXPECT_TRUE(Stored("WorkValue101").isValid());

    store.WriteWorkInteger(WorkSlot::WaveformZoom, 4);
    store.WriteWorkString(WorkSlot::Folder, QStringLiteral("/mo/スポット"));
    const ino_t written = fileId();
    ASSERT_NE(written, ino_t{0});
    // Rewriting the same values, even from a fresh store, must leave the inode unchanged.
    store.WriteWorkInteger(WorkSlot::WaveformZoom, 4);
    store.WriteWorkString(WorkSlot::Folder, QStringLiteral("/mo/スポット"));
    SettingsStore().WriteWorkInteger(WorkSlot::WaveformZoom, 4);
    EXPECT_EQ(fileId(), written);

    // Another program changed both values: writing what this store read before is a change.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Edits the file behind the store's back, so the values this store last read no longer match
    // what is stored.
    text.replace("WorkValue112=4", "WorkValue112=19").replace("WorkValue100=", "WorkValue100=x");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    store.WriteWorkInteger(WorkSlot::WaveformZoom, 4);
    store.WriteWorkString(WorkSlot::Folder, QStringLiteral("/mo/スポット"));
    EXPECT_EQ(Stored("WorkValue112").toInt(), 4);
    EXPECT_EQ(Stored("WorkValue100").toString(), QStringLiteral("/mo/スポット"));
}

// Only one separator is dropped: "/data//" keeps one and "/" becomes empty. Both paths get the
// same treatment.
TEST_F(Settings, shouldDropOneTrailingSeparatorFromTheDialogPaths)
{
    const std::pair<QString, QString> cases[] = {
        {"/data/", "/data"}, {"/data//", "/data/"}, {"/", ""}, {"", ""}, {"/data", "/data"}};
    for (const auto& [typed, written] : cases) {
        SettingsStore store;
        store.SaveSettings({typed, typed, 1});
        EXPECT_EQ(Stored("DefaultPath").toString(), written) << typed.toStdString();
        EXPECT_EQ(Stored("BaseAppName").toString(), written) << typed.toStdString();
        // LoadSettings overwrites the "kept" values with what was saved, including device type 1
        // over 5.
        DialogValues read{"kept", "kept", 5};
        SettingsStore().LoadSettings(read);
        EXPECT_EQ(read.DefaultPath, written);
        EXPECT_EQ(read.DeviceType, 1);
    }
}

}  // namespace
}  // namespace keld::settings
