// The settings store: value names, absent values, what another program sees.
#include <QSettings>

#include <gtest/gtest.h>

#include "TSysRegKELD.h"

namespace keld::settings {
namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override { QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear(); }

    /// What another program reading the same store sees.
    static QVariant Stored(const QString& name)
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").value(name);
    }
};

TEST_F(Settings, shouldNameWorkValuesWithAtLeastThreeDigits)
{
    EXPECT_EQ(TSysRegKELD::WorkValueName(static_cast<WorkSlot>(7)), "WorkValue007");
    EXPECT_EQ(TSysRegKELD::WorkValueName(WorkSlot::Folder), "WorkValue100");
    EXPECT_EQ(TSysRegKELD::WorkValueName(WorkSlot::WaveformZoom), "WorkValue112");
    EXPECT_EQ(TSysRegKELD::WorkValueName(WorkSlot::ConverterPosition), "WorkValue113");
    EXPECT_EQ(TSysRegKELD::WorkValueName(static_cast<WorkSlot>(1000)), "WorkValue1000");
}

TEST_F(Settings, shouldReadAbsentValuesAsZeroOrEmptyAndKeepWhatIsWritten)
{
    TSysRegKELD store;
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
    TSysRegKELD other;  // a second program sees the same values
    EXPECT_EQ(other.ReadWorkString(WorkSlot::Folder), QStringLiteral("/mo/スポット"));
}

TEST_F(Settings, shouldDropOneTrailingSeparatorFromTheDialogPaths)
{
    const std::pair<QString, QString> cases[] = {
        {"/data/", "/data"}, {"/data//", "/data/"}, {"/", ""}, {"", ""}, {"/data", "/data"}};
    for (const auto& [typed, written] : cases) {
        TSysRegKELD store;
        store.SaveSettings({typed, typed, 1});
        EXPECT_EQ(Stored("DefaultPath").toString(), written) << typed.toStdString();
        EXPECT_EQ(Stored("BaseAppName").toString(), written) << typed.toStdString();
        DialogValues read{"kept", "kept", 5};
        TSysRegKELD().LoadSettings(read);
        EXPECT_EQ(read.DefaultPath, written);
        EXPECT_EQ(read.DeviceType, 1);
    }
}

}  // namespace
}  // namespace keld::settings
