/*
 * Lays out a fixed-size grid: a path field, a base application field with a browse button, a
 * two-item device combo and register and cancel buttons. It then fills the fields from the store.
 * They are reloaded at every show as well, so reopening the dialog drops unsaved edits. Register
 * writes all three values back and accepts; Cancel only rejects.
 */
#include "ui/SettingsDialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace keld::ui {

SettingsDialog::SettingsDialog(settings::SettingsStore& store, QWidget* owner) : QDialog(owner), store_(store)
{
    setWindowTitle(QStringLiteral("レジストリ編集"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    DefaultPath = new QLineEdit(this);
    BaseAppName = new QLineEdit(this);
    BrowseButton = new QPushButton(QStringLiteral("参照"), this);
    DeviceType = new QComboBox(this);
    DeviceType->addItems({QStringLiteral("961FAS/RC40"), QStringLiteral("681")});
    // Starts with no choice, so a store without a device type leaves the combo blank.
    DeviceType->setCurrentIndex(-1);
    RegisterButton = new QPushButton(QStringLiteral("登録"), this);
    CancelButton = new QPushButton(QStringLiteral("キャンセル"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("DefaultPath"), this), 0, 0);
    grid->addWidget(DefaultPath, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("BaseApplication"), this), 1, 0);
    grid->addWidget(BaseAppName, 1, 1);
    grid->addWidget(BrowseButton, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Device Type"), this), 2, 0);
    grid->addWidget(DeviceType, 2, 1, 1, 2);
    grid->addWidget(RegisterButton, 3, 1);
    grid->addWidget(CancelButton, 3, 2);
    // Fixed at the size the grid asks for once every widget is in it; a widget added later would
    // not grow the dialog.
    setFixedSize(sizeHint());

    connect(BrowseButton, &QPushButton::clicked, this, &SettingsDialog::BrowseFolder);
    connect(RegisterButton, &QPushButton::clicked, this, &SettingsDialog::SaveAndClose);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    LoadSettings();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::LoadSettings()
{
    // The present field values go in as defaults, so a value the store lacks keeps the field's
    // current text or index.
    settings::DialogValues values{DefaultPath->text(), BaseAppName->text(), DeviceType->currentIndex()};
    store_.LoadSettings(values);
    DefaultPath->setText(values.DefaultPath);
    BaseAppName->setText(values.BaseAppName);
    // An index outside 0..count-1, such as 5 with the two items here, clears the choice rather
    // than reaching the combo.
    DeviceType->setCurrentIndex(values.DeviceType >= 0 && values.DeviceType < DeviceType->count() ? values.DeviceType
                                                                                                  : -1);
}

void SettingsDialog::SaveSettings()
{
    store_.SaveSettings({DefaultPath->text(), BaseAppName->text(), DeviceType->currentIndex()});
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    LoadSettings();
    QDialog::showEvent(event);
}

void SettingsDialog::BrowseFolder()
{
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("DataBase File"), QStringLiteral("DataBase File"));
    // A cancelled file dialog returns an empty string, which leaves the field as it was.
    if (!chosen.isEmpty()) {
        BaseAppName->setText(chosen);
    }
}

void SettingsDialog::SaveAndClose()
{
    // Saved before accept(), so whoever reacts to the dialog's result finds the store already
    // written.
    SaveSettings();
    accept();
}

}  // namespace keld::ui
