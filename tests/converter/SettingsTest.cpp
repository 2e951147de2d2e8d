/*
 * Checks the settings dialog's store against the native per-user settings store: how numbered work
 * values are named, what absent values read as, round trips through a second instance, and what
 * SaveSettings writes from the dialog's fields. Each test starts from an emptied store and reads
 * back through a separate QSettings, the way another program would.
 */
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "TSysRegKELD.h"

namespace keld::settings {
namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store lives outside the process, so clearing it here keeps one test's values from
        // leaking into the next.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear();
    }

    /// What another program reading the same store sees.
    static QVariant Stored(const QString& name)
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").value(name);
    }
};

// Numbers are zero-padded to three digits; a longer number keeps all its digits.
TEST_F(Settings, shouldNameWorkValuesWithAtLeastThreeDigits)
{
    EXPECT_EQ(TSysRegKELD::WorkValueName(7), "WorkValue007");
    EXPECT_EQ(TSysRegKELD::WorkValueName(100), "WorkValue100");
    EXPECT_EQ(TSysRegKELD::WorkValueName(1000), "WorkValue1000");
}

TEST_F(Settings, shouldReadAbsentValuesAsZeroOrEmptyAndKeepWhatIsWritten)
{
    TSysRegKELD store;
    EXPECT_EQ(store.ReadWorkInteger(106), 0);
    EXPECT_EQ(store.ReadWorkString(101), "");
    EXPECT_TRUE(store.DefaultPath->text().isEmpty());
    // The device combo starts with nothing selected, which reads as index -1.
    EXPECT_EQ(store.DeviceType->currentIndex(), -1);

    store.WriteWorkInteger(106, 32767);
    store.WriteWorkString(100, QStringLiteral("/mo/スポット"));
    EXPECT_EQ(store.ReadWorkInteger(106), 32767);
    EXPECT_EQ(Stored("WorkValue100").toString(), QStringLiteral("/mo/スポット"));
    TSysRegKELD other;  // a second program sees the same values
    EXPECT_EQ(other.ReadWorkString(100), QStringLiteral("/mo/スポット"));
}

TEST_F(Settings, shouldDropOneTrailingSeparatorWhenSavingTheDialog)
{
    // Pairs of typed and stored text: exactly one trailing separator goes, so "/data//" keeps one
    // and "/" becomes empty, and both fields follow the same rule.
    const std::pair<QString, QString> cases[] = {
        {"/data/", "/data"}, {"/data//", "/data/"}, {"/", ""}, {"", ""}, {"/data", "/data"}};
    for (const auto& [typed, written] : cases) {
        TSysRegKELD store;
        store.DefaultPath->setText(typed);
        store.BaseAppName->setText(typed);
        store.SaveSettings();
        EXPECT_EQ(Stored("DefaultPath").toString(), written) << typed.toStdString();
        EXPECT_EQ(Stored("BaseAppName").toString(), written) << typed.toStdString();
    }
}

// An unselected device is written as -1 and read back as no selection; a later selection of 1, and
// a path with its separator dropped, survive into a fresh instance.
TEST_F(Settings, shouldKeepNoDeviceSelectedAsMinusOne)
{
    {
        TSysRegKELD store;
        store.SaveSettings();
        EXPECT_EQ(Stored("DeviceType").toInt(), -1);
    }
    TSysRegKELD reread;
    EXPECT_EQ(reread.DeviceType->currentIndex(), -1);
    reread.DeviceType->setCurrentIndex(1);
    reread.DefaultPath->setText("/x/");
    reread.SaveSettings();
    TSysRegKELD loaded;
    EXPECT_EQ(loaded.DeviceType->currentIndex(), 1);
    EXPECT_EQ(loaded.DefaultPath->text(), "/x");
}

}  // namespace
}  // namespace keld::settings
