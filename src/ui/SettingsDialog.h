// The settings dialog "レジストリ編集": edits the default path, the base
// application and the device type of the settings store. No command of the
// programs shows it.
#pragma once

#include <QDialog>

#include "settings/SettingsStore.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace keld::ui {

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    /// Fills the fields from `store`, which must outlive the dialog.
    explicit SettingsDialog(settings::SettingsStore& store, QWidget* owner = nullptr);
    ~SettingsDialog() override;

    /// Fills the fields from the store (a value it does not hold leaves its field).
    void LoadSettings();
    /// Writes the fields to the store (one trailing separator removed from the paths).
    void SaveSettings();

    QLineEdit* DefaultPath;
    QLineEdit* BaseAppName;
    QComboBox* DeviceType;
    QPushButton* BrowseButton;
    QPushButton* RegisterButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BrowseFolder();
    void SaveAndClose();

    settings::SettingsStore& store_;
};

}  // namespace keld::ui
