// The settings store shared by both programs: numbered work values through
// which dialogs remember folders and files and the converter its volume and
// waveform scale, and a settings dialog that no command shows.
#pragma once

#include <QDialog>
#include <QSettings>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace keld::settings {

/// The store. Values live under the organization "NORVA", application
/// "KELDSPOT" in the platform's native per-user settings (~/.config/NORVA/
/// KELDSPOT.conf here): "WorkValue%03d", "DefaultPath", "BaseAppName",
/// "DeviceType". Nothing is reported: a missing value reads as 0 or "", a
/// write that cannot be done is dropped.
class TSysRegKELD : public QDialog {
    Q_OBJECT

public:
    /// Makes the store and fills the dialog's fields from the settings.
    explicit TSysRegKELD(QWidget* owner = nullptr);
    ~TSysRegKELD() override;

    /// The value name of work slot `slot`: "WorkValue%03d".
    static QString WorkValueName(int slot);

    int ReadWorkInteger(int slot);
    QString ReadWorkString(int slot);
    void WriteWorkInteger(int slot, int value);
    void WriteWorkString(int slot, const QString& text);

    /// Fills the dialog's fields from "DefaultPath", "BaseAppName", "DeviceType".
    void LoadSettings();
    /// Writes the dialog's fields (one trailing separator removed from the paths).
    void SaveSettings();

    // The dialog's controls.
    QLineEdit* DefaultPath;
    QLineEdit* BaseAppName;
    QComboBox* DeviceType;
    QPushButton* SpeedButton1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SpeedButton1Click();
    void BitBtn1Click();

    QSettings store_;
};

/// The store of this program (made by its main window), or null.
extern TSysRegKELD* SysReg;

}  // namespace keld::settings
