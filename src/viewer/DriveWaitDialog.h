// The dialog shown while the listed folder's drive has no medium: it closes
// by itself once the drive is ready, or by its folder button.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace keld::viewer {

class DriveWaitDialog : public QDialog {
    Q_OBJECT

public:
    /// How the dialog ended.
    static constexpr int kDriveReady = QDialog::Accepted;  ///< the drive became ready
    static constexpr int kCancel = QDialog::Rejected;      ///< the folder button, or closed otherwise

    explicit DriveWaitDialog(QWidget* parent = nullptr);

    /// The test of the drive, run every two seconds while the dialog is shown.
    void SetDriveReadyTest(std::function<bool()> ready) { ready_ = std::move(ready); }

    QFrame* Border;
    QLabel* MessageLabel;
    QLabel* HintLabel;
    QPushButton* Folder;
    QTimer* PollTimer;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PollDrive();

    std::function<bool()> ready_;
};

}  // namespace keld::viewer
