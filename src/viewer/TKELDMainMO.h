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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Drive.h"
#include "Edition.h"
#include "FileDialogs.h"
#include "FolderScan.h"
#include "ImageButton.h"
#include "PictureList.h"
#include "QtUserPrompt.h"
#include "TBWFChunck.h"
#include "WindowMessenger.h"
#include "WorkSettings.h"

namespace keld::ui {
class TKELDSplash;
class TVersionConv;
}  // namespace keld::ui

namespace keld::viewer {

class TDriveState;
class TMOInfo;

/// The windows, pictures and drives made at start-up, which the main window uses.
struct ViewerParts {
    ui::TKELDSplash* splash = nullptr;
    const ui::PictureList* moDataRes = nullptr;
    ui::TVersionConv* versionConv = nullptr;
    TDriveState* driveState = nullptr;
    ui::Drive* drive = nullptr;
    settings::WorkSettings* settings = nullptr;  ///< required: the store main() made
};

/// Message texts of the viewer's window.
inline constexpr const char* kDriveUnavailable = "ドライブが利用できません。";
inline constexpr const char* kEjectRefused =
    "MOドライブをケルドシェルフ以外で使用している可能性があるため、取り出すことができません";
inline constexpr const char* kFixedDisk = "ドライブからディスクを抜くことができません。";

class TKELDMainMO : public QWidget {
    Q_OBJECT

public:
    explicit TKELDMainMO(ViewerParts parts, QWidget* parent = nullptr);
    ~TKELDMainMO() override;

    // ---- State ----------------------------------------------------------
    QString FolderPath;  ///< the listed folder; once set it ends with "/"
    QString DriveRoot;   ///< the mount point holding FolderPath, ending with "/"
    QString VolumeName;
    QString AdvertiserName;
    std::array<std::unique_ptr<TBWFChunck>, scan::kMaxListedFiles> Files;
    int FileCount = 0;
    std::vector<std::string> SignatureList;
    std::vector<std::string> WatchList;
    bool NotifyPending = false;
    bool FirstActivation = true;
    int Edition = kStationEdition;

    /// Dialogs and message boxes: replaceable by tests.
    void SetDialogs(ui::FileDialogs* dialogs) { dialogs_ = dialogs; }
    void SetPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    /// The converter program started by OpenInConverter (default: keldconv
    /// beside this program).
    void SetConverterProgram(const QString& program) { converterProgram_ = program; }
    const QString& ConverterProgram() const { return converterProgram_; }

    // ---- List ------------------------------------------------------------
    void ButtonAction(int index);
    void ShowList();
    void ShowPage(int position);
    void OpenInConverter(int index);
    void FreeFileList();
    /// The chosen code item (0..3), or -1 when the box holds typed text.
    int SelectedCode() const;

    // ---- Folder and scan (TKELDMainMOScan.cpp) ---------------------------
    bool IsDriveReady(const QString& root);
    void SelectFolder();
    void ScanFolder(const QString& path);
    /// The folder choice of the first activation, then the first scan.
    void ChooseFirstFolder();

    // ---- Drive and change watch (TKELDMainMOWatch.cpp) -------------------
    void WatchDogTimerTimer();
    void DelayTimerTimer();
    /// The light scan: refreshes WatchList; nothing when the folder cannot be listed.
    std::optional<std::vector<std::string>> ScanSignatures(const QString& path);
    /// A folder path handed over by the converter (UTF-8).
    void WMCopyData(const QByteArray& text);
    /// The eject command.
    void EjectCommand();

    // ---- Export (TKELDMainMOExport.cpp) ------------------------------------
    void ExportList();

    // ---- Controls --------------------------------------------------------
    QLabel* BaseImage;
    QLabel* VerSpot;
    QLineEdit* BWFVolumName;
    QPlainTextEdit* BWFClientName;
    QComboBox* CodeSelection;
    QWidget* MainPage;
    std::array<TMOInfo*, 10> MInf{};
    QScrollBar* GaugeBar1;
    ui::ImageButton* BTOpen;
    ui::ImageButton* BTMOEject;
    ui::ImageButton* BTList;
    ui::ImageButton* BTExit;
    QTimer* Timer1;
    QTimer* WatchDogTimer;
    QTimer* DelayTimer;

signals:
    /// The first activation has run (rows, tags, first scan, watchdog on).
    void FirstActivationDone();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormDestroy();
    void Timer1Timer();
    void OnButtonReleased(int tag);
    void OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload);
    ui::ImageButton* MakeButton(const QRect& place);
    /// Shows `text` (UTF-8) in a message box of `kind`.
    void Tell(UserPrompt::Kind kind, std::string_view text);

    ViewerParts parts_;
    ui::SystemDrive systemDrive_;
    ui::Drive* drive_ = nullptr;
    ui::QtUserPrompt screenPrompt_;
    UserPrompt* prompt_ = &screenPrompt_;
    ui::QtFileDialogs screenDialogs_;
    ui::FileDialogs* dialogs_ = &screenDialogs_;
    ui::WindowServer windowServer_;
    QString converterProgram_;
    bool activating_ = false;
    bool shown_ = false;
};

/// The main window of this process, or null.
extern TKELDMainMO* KELDMainMO;

}  // namespace keld::viewer
