// The viewer's main window: a fixed, skinned window listing the KELD files of
// one folder ten rows at a time, watching the folder's drive, exporting the
// list and handing a file to the converter.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/Edition.h"
#include "settings/WorkSettings.h"
#include "ui/Drive.h"
#include "ui/FileDialogs.h"
#include "ui/ImageButton.h"
#include "ui/PictureList.h"
#include "ui/QtUserPrompt.h"
#include "ui/WindowMessenger.h"
#include "viewer/ViewerButtons.h"
#include "viewer/ViewerSession.h"

namespace keld::ui {
class SplashWindow;
class VersionDialog;
}  // namespace keld::ui

namespace keld::viewer {

class DriveWaitDialog;
class FileRow;

/// The windows, pictures and drives made at start-up, which the main window uses.
struct ViewerParts {
    ui::SplashWindow* splash = nullptr;
    const ui::PictureList* viewerPictures = nullptr;
    ui::VersionDialog* versionDialog = nullptr;
    DriveWaitDialog* driveWaitDialog = nullptr;
    ui::Drive* drive = nullptr;
    settings::WorkSettings* settings = nullptr;  ///< required: the store main() made
    std::string checkCache;                      ///< the check cache's database; "" for the user's cache
};

class ViewerWindow : public QWidget, private ViewerHost {
    Q_OBJECT

public:
    explicit ViewerWindow(ViewerParts parts, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    /// Shows the window once the splash has closed (at once when no splash
    /// shows), so that it appears only complete.
    void ShowAfterSplash();

    // ---- State (the session's) -------------------------------------------
    const QString& FolderPath() const { return session_.FolderPath(); }
    int FileCount() const { return session_.FileCount(); }
    /// How many listed files have their check's result.
    int CheckedCount() const { return session_.CheckedCount(); }
    const std::vector<std::string>& SignatureList() const { return session_.SignatureList(); }
    bool NotifyPending() const { return session_.NotifyPending(); }
    bool FirstActivation = true;
    int Edition = kStationEdition;

    /// Dialogs and message boxes: replaceable by tests.
    void SetDialogs(ui::FileDialogs* dialogs) { session_.SetDialogs(dialogs); }
    void SetPrompt(UserPrompt* prompt) { session_.SetPrompt(prompt); }
    /// The converter program started by OpenInConverter (default: keldconv
    /// beside this program).
    void SetConverterProgram(const QString& program) { converter_.SetProgram(program); }
    const QString& ConverterProgram() const { return converter_.Program(); }

    // ---- List (the session's flows; the window renders its signals) --------
    /// The command of a released picture button.
    void ButtonAction(ViewerButton button);
    void ShowList();
    void ShowPage(int position);
    void OpenInConverter(int index);
    /// The chosen code item (0..3).
    int SelectedCode() const;
    /// Moves the list by `rows` files (negative: up), within its range.
    void ScrollList(int rows);

    // ---- Folder and scan ---------------------------------------------------
    void SelectFolder();
    void ScanFolder(const QString& path);

    // ---- Drive and change watch -------------------------------------------
    void OnWatchDog();
    void RescanAfterDelay();
    /// A folder path handed over by the converter (UTF-8).
    void TakeHandOver(const QByteArray& text);

    // ---- Controls --------------------------------------------------------
    QLabel* BaseImage;
    QLabel* VersionHotspot;
    QLineEdit* VolumeNameField;
    QPlainTextEdit* AdvertiserField;
    QComboBox* CodeSelection;
    QWidget* MainPage;
    std::array<FileRow*, 10> FileRows{};
    /// The line in the list area that tells why the list is empty.
    QLabel* EmptyNote;
    /// The listed folder, under the list.
    QLabel* FolderLabel;
    /// Shows while the listed files are being checked, with how many are done.
    QLabel* CheckBusy;
    QScrollBar* ListScroll;
    ui::ImageButton* OpenButton;
    ui::ImageButton* EjectButton;
    ui::ImageButton* ExportListButton;
    ui::ImageButton* ExitButton;
    QTimer* SplashTimer;
    QTimer* WatchDogTimer;
    QTimer* DelayTimer;

signals:
    /// The first activation has run (rows, tags, first scan, watchdog on).
    void FirstActivationDone();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ComeToFront();
    void FirstActivate();
    void StopTimers();
    void CloseSplash();
    void OnButtonReleased(int tag);
    void OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload);
    ui::ImageButton* MakeButton(const QRect& place, const QString& name);
    /// The skin, the rows' pictures and numbers and the buttons' tags: all
    /// the window shows before its first scan.
    void DressWindow();
    /// Places the window where it was last closed, when that is on a screen.
    void RestorePosition();
    /// The keys and the wheel move the list wherever they are aimed, and no
    /// input reaches the window before its first activation has run; true
    /// when `event` was taken.
    bool TakeInput(QEvent* event);
    void ScrollByWheel(const QWheelEvent& wheel);
    /// Renders the session's signals.
    void RenderList(int fileCount, int lastPosition, bool scrollable);
    void RenderHeader(const QString& volumeName, const QString& advertiserName);
    void RenderPage();
    void RenderFolder();
    void RenderCheckProgress(int checked, int total);
    /// Shows the check of the file at `fileIndex` when its row is on the page.
    void RenderCheck(int fileIndex);

    // ViewerHost
    void StartWatchDog() override;
    void StopWatchDog() override;
    void StartRescanDelay() override;
    void StopRescanDelay() override;
    bool WaitForDrive() override;
    void BeginBusy(Qt::CursorShape shape) override;
    void EndBusy() override;

    ViewerParts parts_;
    ui::SystemDrive systemDrive_;
    ui::QtUserPrompt screenPrompt_;
    ui::QtFileDialogs screenDialogs_;
    ProgramHandOver converter_;
    ViewerSession session_;
    ui::WindowServer windowServer_;
    bool activating_ = false;
    bool shown_ = false;
    bool showAfterSplash_ = false;
    int wheelAngle_ = 0;  ///< wheel turn not yet worth a step
};

}  // namespace keld::viewer
