// The settings dialog over the real store.
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>

#include <gtest/gtest.h>

#include "ui/SettingsDialog.h"

namespace keld::ui {
namespace {

using settings::SettingsStore;

class SettingsDialogTest : public ::testing::Test {
protected:
    // Clears the user-scope native store for organisation NORVA, application KELDSPOT before each
    // test, so values from an earlier test or run cannot leak into the expectations below.
    void SetUp() override { QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear(); }

    /// What another program reading the same store sees.
    static QVariant Stored(const QString& name)
    {
        // Reads through a fresh QSettings object, not through the dialog's SettingsStore.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").value(name);
    }
};

TEST_F(SettingsDialogTest, shouldDropOneTrailingSeparatorWhenSavingTheDialog)
{
    // Each pair is the typed text and the stored text. Exactly one trailing slash goes, so
    // "/data//" keeps one, "/" becomes empty, and text without a trailing slash is stored
    // unchanged.
    const std::pair<QString, QString> cases[] = {
        {"/data/", "/data"}, {"/data//", "/data/"}, {"/", ""}, {"", ""}, {"/data", "/data"}};
    for (const auto& [typed, written] : cases) {
        // A fresh store and dialog for each case. Both fields get the same text, so DefaultPath
        // and BaseAppName are checked against the same rule.
        SettingsStore store;
        SettingsDialog dialog(store);
        dialog.DefaultPath->setText(typed);
        dialog.BaseAppName->setText(typed);
        dialog.SaveSettings();
        EXPECT_EQ(Stored("DefaultPath").toString(), written) << typed.toStdString();
        EXPECT_EQ(Stored("BaseAppName").toString(), written) << typed.toStdString();
    }
}

TEST_F(SettingsDialogTest, shouldKeepNoDeviceSelectedAsMinusOne)
{
    {
        SettingsStore store;
        // A dialog saved untouched over an emptied store writes -1 for DeviceType.
        SettingsDialog(store).SaveSettings();
        EXPECT_EQ(Stored("DeviceType").toInt(), -1);
    }
    SettingsStore store;
    SettingsDialog reread(store);
    // Reading -1 back leaves the combo box with no current item.
    EXPECT_EQ(reread.DeviceType->currentIndex(), -1);
    reread.DeviceType->setCurrentIndex(1);
    reread.DefaultPath->setText("/x/");
    reread.SaveSettings();
    // A second dialog over the same store reloads what the first one saved, including the path
    // with its slash dropped.
    SettingsDialog loaded(store);
    EXPECT_EQ(loaded.DeviceType->currentIndex(), 1);
    EXPECT_EQ(loaded.DefaultPath->text(), "/x");
    // Writes 2 straight into the store, behind the dialog. The expectation is that a dialog opened
    // afterwards shows no selection for it.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").setValue("DeviceType", 2);
    EXPECT_EQ(SettingsDialog(store).DeviceType->currentIndex(), -1);  // no third entry
}

}  // namespace
}  // namespace keld::ui
