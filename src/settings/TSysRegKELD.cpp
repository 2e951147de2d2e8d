/*
 * Edits and keeps the program's per-user settings: a QSettings store in the platform's native
 * format, and a dialog over three of its values. The dialog's fields are filled from the store
 * when it is built and again each time it is shown. They are written back only when BitBtn1 is
 * clicked, which also closes the dialog. BitBtn2 closes it without writing. The work-value
 * accessors sync on every call, so each read sees what was last stored and each write is stored at
 * once.
 */
#include "TSysRegKELD.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace keld::settings {

TSysRegKELD* SysReg = nullptr;

namespace {

/// `text` without one trailing folder separator.
QString WithoutTrailingSeparator(QString text)
{
    // Removes at most one character: "/data/" gives "/data", while "/data//" gives "/data/". The
    // native separator is checked as well as '/'.
    if (!text.isEmpty() && (text.endsWith(QLatin1Char('/')) || text.endsWith(QDir::separator()))) {
        text.chop(1);
    }
    return text;
}

}  // namespace

TSysRegKELD::TSysRegKELD(QWidget* owner)
    : QDialog(owner), store_(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT")
{
    setWindowTitle(QStringLiteral("レジストリ編集"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    DefaultPath = new QLineEdit(this);
    BaseAppName = new QLineEdit(this);
    SpeedButton1 = new QPushButton(QStringLiteral("参照"), this);
    DeviceType = new QComboBox(this);
    DeviceType->addItems({QStringLiteral("961FAS/RC40"), QStringLiteral("681")});
    // No device type is chosen until a stored index in range is loaded.
    DeviceType->setCurrentIndex(-1);
    BitBtn1 = new QPushButton(QStringLiteral("登録"), this);
    BitBtn2 = new QPushButton(QStringLiteral("キャンセル"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("DefaultPath"), this), 0, 0);
    grid->addWidget(DefaultPath, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("BaseApplication"), this), 1, 0);
    grid->addWidget(BaseAppName, 1, 1);
    grid->addWidget(SpeedButton1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Device Type"), this), 2, 0);
    grid->addWidget(DeviceType, 2, 1, 1, 2);
    grid->addWidget(BitBtn1, 3, 1);
    grid->addWidget(BitBtn2, 3, 2);
    // Taken after every widget is in the grid, so the dialog is fixed at the size its contents ask
    // for.
    setFixedSize(sizeHint());

    connect(SpeedButton1, &QPushButton::clicked, this, &TSysRegKELD::SpeedButton1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TSysRegKELD::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    LoadSettings();
}

TSysRegKELD::~TSysRegKELD() = default;

QString TSysRegKELD::WorkValueName(int slot)
{
    // The number is padded to at least three digits: slot 7 gives "WorkValue007", slot 100
    // "WorkValue100", slot 1234 "WorkValue1234".
    return QString::asprintf("WorkValue%03d", slot);
}

int TSysRegKELD::ReadWorkInteger(int slot)
{
    // Syncing first reloads the store, so a value written elsewhere since the last read is seen.
    store_.sync();
    // A missing value, or one that is not a number, reads as 0.
    return store_.value(WorkValueName(slot), 0).toInt();
}

QString TSysRegKELD::ReadWorkString(int slot)
{
    store_.sync();
    return store_.value(WorkValueName(slot)).toString();
}

void TSysRegKELD::WriteWorkInteger(int slot, int value)
{
    store_.setValue(WorkValueName(slot), value);
    store_.sync();
}

void TSysRegKELD::WriteWorkString(int slot, const QString& text)
{
    store_.setValue(WorkValueName(slot), text);
    store_.sync();
}

void TSysRegKELD::LoadSettings()
{
    store_.sync();
    // A key that is absent leaves its field as it stands.
    if (store_.contains(QStringLiteral("DefaultPath"))) {
        DefaultPath->setText(store_.value(QStringLiteral("DefaultPath")).toString());
    }
    if (store_.contains(QStringLiteral("BaseAppName"))) {
        BaseAppName->setText(store_.value(QStringLiteral("BaseAppName")).toString());
    }
    if (store_.contains(QStringLiteral("DeviceType"))) {
        const int index = store_.value(QStringLiteral("DeviceType")).toInt();
        // A stored index outside the combo's items shows no choice: with two items, a stored 2
        // gives -1.
        DeviceType->setCurrentIndex(index >= 0 && index < DeviceType->count() ? index : -1);
    }
}

void TSysRegKELD::SaveSettings()
{
    store_.setValue(QStringLiteral("DefaultPath"), WithoutTrailingSeparator(DefaultPath->text()));
    store_.setValue(QStringLiteral("BaseAppName"), WithoutTrailingSeparator(BaseAppName->text()));
    // -1 is stored when nothing is chosen, and it loads back as no choice.
    store_.setValue(QStringLiteral("DeviceType"), DeviceType->currentIndex());
    store_.sync();
}

void TSysRegKELD::showEvent(QShowEvent* event)
{
    // Reloading on every show drops edits left in the fields by an earlier cancel.
    LoadSettings();
    QDialog::showEvent(event);
}

void TSysRegKELD::SpeedButton1Click()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("DataBase File"),
                                                        QStringLiteral("DataBase File"));
    if (!chosen.isEmpty()) {
        BaseAppName->setText(chosen);
    }
}

void TSysRegKELD::BitBtn1Click()
{
    SaveSettings();
    accept();
}

}  // namespace keld::settings
