// The converter's main window: a fixed, skinned window with a MAIN and a SUB
// page that shows one KELD file's format, record, cues and documents, and a
// CHECK page with its delivery check.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <optional>

#include "converter/ButtonTags.h"
#include "converter/ConverterSession.h"
#include "settings/WorkSettings.h"
#include "ui/FileDialogs.h"
#include "ui/ImageButton.h"
#include "ui/PictureList.h"
#include "ui/QtUserPrompt.h"
#include "ui/WindowMessenger.h"

namespace keld::ui {
class SplashWindow;
class ProgressWindow;
class VersionDialog;
}  // namespace keld::ui

namespace keld::audio {
class LevelMeter;
class LevelMeterScale;
class PlaybackEngine;
class WaveformPanel;
}  // namespace keld::audio

namespace keld::converter {

class CheckPage;
class EnginePlayer;

/// How long the splash stays after the main window is shown.
inline constexpr int kSplashMilliseconds = 3000;

/// The windows and picture lists made at start-up, which the main window uses.
struct ConverterParts {
    ui::SplashWindow* splash = nullptr;
    const ui::PictureList* transportPictures = nullptr;
    const ui::PictureList* commandPictures = nullptr;
    ui::VersionDialog* versionDialog = nullptr;
    ui::ProgressWindow* progressWindow = nullptr;
    audio::PlaybackEngine* player = nullptr;
    settings::WorkSettings* settings = nullptr;    ///< required: the store main() made
    int splashMilliseconds = kSplashMilliseconds;  ///< how long the splash stays
};

class ConverterWindow : public QWidget {
    Q_OBJECT

public:
    /// `startupPath`: the file named on the command line (may be empty).
    ConverterWindow(const QString& startupPath, ConverterParts parts, QWidget* parent = nullptr);
    ~ConverterWindow() override;

    /// Shows the window once the splash has gone (at once when none is up).
    /// The window appears complete: its first showing gives the buttons their
    /// pictures before it is on the screen.
    void ShowWhenStarted();

    // ---- State ----------------------------------------------------------
    bool FirstActivation = true;
    QString StartupPath;

    /// The work on the open file, and what of it the window shows.
    ConverterSession& Session() { return *session_; }
    KeldFile* CurrentFile() const { return session_->CurrentFile(); }
    const QString& FilePath() const { return session_->FilePath(); }
    bool Busy() const { return session_->Busy(); }
    bool Loading() const { return session_->Loading(); }
    bool LoadDone() const { return session_->LoadDone(); }
    bool Modified() const { return session_->Modified(); }
    bool StationFieldsEmpty() const { return session_->StationFieldsEmpty(); }

    /// Dialogs and message boxes: replaceable by tests.
    void SetDialogs(ui::FileDialogs* dialogs) { session_->SetDialogs(dialogs); }
    void SetPrompt(UserPrompt* prompt) { session_->SetPrompt(prompt); }

    // ---- Pages and commands ----------------------------------------------
    void MainTabClick();
    void SubTabClick();
    /// Shows the CHECK page, made the first time it is shown.
    void CheckTabClick();
    bool MainPageShown() const;
    bool CheckPageShown() const;
    /// The CHECK page; null until it was first shown.
    CheckPage* MadeCheckPage() const { return checkPage_; }
    /// The background picture shown (28 MAIN, 29 SUB, 30 CHECK).
    int BackgroundIndex() const { return backgroundIndex_; }

    /// Commands of the transport buttons (tag group 0).
    void TransportCommand(ButtonTag tag);
    /// Moves the position handle to `ratio` of the bar, and the CHECK page's
    /// play time to `milliseconds`, with the play position.
    void FollowPlayPosition(qint64 milliseconds, double ratio);
    /// Stops and goes to the start of the file (playing on from there when it was playing).
    void GoToStart();
    /// The vertical gauge of the waveform changed: rescale and remember it (slot 112).
    void RememberVerticalZoom(int position);

    /// Volume for a pointer x on the volume track, and the handle's place for a volume.
    int VolumeAt(int x) const;
    int HandleLeftFor(int volume) const;
    /// Commands of the file buttons (tag group 2).
    void FileCommand(ButtonTag tag);

    // The commands below run in the session: the window hands them over, with
    // the selected list entry where one is needed, and shows what it reports.

    // ---- Opening and showing a file (ConverterWindowOpen.cpp) -------------------
    /// Opens `path`, or the file chosen in the open dialog when `path` is empty.
    void OpenFile(const QString& path);
    /// Lights the lamp of a file kind (1 CM file, 2 KELD file, 3 plain WAVE file; 0 none).
    void ShowFileKind(int kind);
    /// Shows the length alarm lit or unlit.
    void ShowLengthAlarm(bool alarm);
    /// Puts the fields a check marks back in their normal colour.
    void ResetFieldColors();

    // ---- Editing, saving, exchange and attachments (ConverterWindowEdit.cpp) ------
    /// The station edited a field: the session takes the fields' texts.
    void FieldUpdated();
    /// Marks the fields that fail their format check red; true when none fails.
    bool CheckFields();
    void SaveFile();
    void ExportCMData();
    void ImportCMData();
    /// Shows the selected document of `kind` (1 PDF, 2 CSV) with its program.
    void ShowAttachedDocument(int kind);
    void SaveAttachedPdf();
    void SaveAttachedCsv();
    void SelectPdfApplication();
    void SelectCsvApplication();

    // ---- Messages from the viewer (ConverterWindowMessages.cpp) -------------------
    /// A path handed over by another program (UTF-8).
    void TakeHandOver(const QByteArray& text);

    // ---- Controls ----------------------------------------------------------
    QLabel* BaseImage;
    QWidget* VersionHotspot;
    QLabel* MainTab;
    QLabel* SubTab;
    QLabel* CheckTab;
    QWidget* MainPage;
    QWidget* SubPage;

    // Header.
    QLineEdit* FileNameField;
    QPlainTextEdit* ClientName;
    QPlainTextEdit* CMTitle;
    QLineEdit* CMLength;

    // MAIN page.
    QLineEdit* FileType;
    QLineEdit* Channels;
    QLineEdit* SamplingFreq;
    QLineEdit* CMActualLength;
    QPlainTextEdit* AdCompany;
    QPlainTextEdit* Production;
    QPlainTextEdit* RecordingStudio;
    QLineEdit* ItemNumber;
    QLineEdit* CommonCode;
    QLineEdit* ProductionCode;
    QLineEdit* BroadCastCode;
    QPlainTextEdit* ADComment;
    QPlainTextEdit* RSComment;
    QPlainTextEdit* BroadCastComment;
    QTreeWidget* PDFList;
    QTreeWidget* CSVList;
    QLineEdit* CreationDate;
    QLineEdit* Limitation;
    QPlainTextEdit* Remarks;

    // SUB page.
    QLineEdit* SubFileType;
    QLineEdit* SubChannels;
    QLineEdit* SubSamplingFreq;
    QLineEdit* AverageBytes;
    QLineEdit* BitsPerSample;
    QLineEdit* BlockAlign;
    QLineEdit* RiffID;
    QLineEdit* FileSize;
    QLineEdit* FileFormat;
    QLineEdit* BCStart;
    QLineEdit* BCStandby;
    QLineEdit* BCEnd;
    QLineEdit* BCStop;
    QLineEdit* SubActualLength;
    audio::WaveformPanel* WaveformView;
    QLineEdit* WaveformActualLength;
    QLineEdit* CsvApplicationName;
    QLineEdit* PdfApplicationName;

    // Picture buttons, lamps, bars and meters.
    ui::ImageButton* StopButton;
    ui::ImageButton* PlayButton;
    ui::ImageButton* PauseButton;
    ui::ImageButton* VolumeTrack;
    ui::ImageButton* VolumeHandle;
    ui::ImageButton* ExitButton;
    ui::ImageButton* CmFileLamp;
    ui::ImageButton* KeldFileLamp;
    ui::ImageButton* WaveFileLamp;
    ui::ImageButton* CheckLamp;  ///< the check's verdict, unlit without a result
    ui::ImageButton* StartCueButton;
    ui::ImageButton* StandbyCueButton;
    ui::ImageButton* EndCueButton;
    ui::ImageButton* StopCueButton;
    ui::ImageButton* PositionBar;
    ui::ImageButton* PositionHandle;
    ui::ImageButton* SavePdfButton;
    ui::ImageButton* OpenButton;
    ui::ImageButton* ShowPdfButton;
    ui::ImageButton* SaveButton;
    ui::ImageButton* ExportButton;
    ui::ImageButton* ShowCsvButton;
    ui::ImageButton* LengthAlarmLamp;
    ui::ImageButton* ImportButton;
    ui::ImageButton* SelectCsvProgramButton;
    ui::ImageButton* SelectPdfProgramButton;
    ui::ImageButton* SaveCsvButton;
    audio::LevelMeter* RightMeter;
    audio::LevelMeter* LeftMeter;
    audio::LevelMeterScale* LevelScale;  ///< the meters' dBFS marks
    QLabel* PlayTime;  ///< the play time, beside the transport (the waveform's label is on the SUB page)

    QTimer* SplashTimer;

signals:
    /// The first activation has run (pictures, tags and timers are set).
    void FirstActivationDone();
    /// The CHECK page's keys: choose a rules file, or go back to the built-in rules.
    void RulesFileWanted();
    void BuiltInRulesWanted();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildHeader();
    void BuildTransport();
    void BuildCommands();
    void BuildMainPage();
    void BuildSubPage();
    /// How a picture control takes the mouse.
    enum class ButtonRole {
        Command,  ///< press, move and release: a command by its tag
        Lamp,     ///< no mouse at all
        Control,  ///< its own handlers (the volume and position bars and handles)
    };
    ui::ImageButton* MakeButton(QWidget* parent, int x, int y, ButtonRole role);

    // Volume and position bars (ConverterWindowPlayback.cpp).
    /// Of play, pause and stop, shows only the button of `tag` as possibly pressed.
    void ShowTransportUsed(ButtonTag tag);
    bool PlaybackControlEvent(QObject* watched, QEvent* event);
    /// Sets the volume for a press at (x, y) on the track; false when the
    /// press lies outside the part of the track that sets it.
    bool SetVolumeAt(int x, int y);
    /// Sets the volume for the pointer at x while the handle is held.
    void DragVolumeTo(int x);
    bool PositionBarUsable() const;
    int PositionSpan() const;
    void MovePositionHandle(int x, int y, bool seek);
    void RestoreVolume();

    // The picture buttons' names and states (ConverterWindowButtons.cpp).
    void LabelButtons();
    /// Keeps the buttons' enabled states with the open file and its audio.
    void ConnectButtonStates();
    /// Whether the open file's audio is in the player.
    bool HasAudio() const;
    void UpdateCommandButtons();
    /// File commands usable with `file` (a document's with its entry selected),
    /// transport and cue buttons with `audio`.
    void EnableCommandButtons(bool file, bool audio);

    void OpenStartupFile();
    void FirstActivate();
    void StopTimers();
    bool MayClose();
    void CloseSplash();
    void OnButtonReleased(int tag);
    /// The engine's load reported to the progress window and the session.
    void ConnectLoad();
    void OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload);
    const ui::PictureList* ListOfGroup(int group) const;

    // What the session reports, shown (ConverterWindowOpen.cpp, the marks in ConverterWindowEdit.cpp, the front in
    // ConverterWindowMessages.cpp).
    void ConnectSession();
    void ClearView();
    void ShowView(const FileView& view);
    void ShowWaveform(const QString& markers);
    void MarkFailedFields(const FieldCheckResult& result);
    void ShowApplicationNames(const QString& csvProgram, const QString& pdfProgram);
    /// The caption: the open file's name, "*" when it has unsaved edits, a
    /// read-only mark, then the converter's title (alone without a file).
    void ShowTitle();
    void ComeToFront();
    /// Shows `page` alone, on background picture `background`.
    void ShowPage(QWidget* page, int background);

    // The delivery check's result, on the verdict lamp and the CHECK page (ConverterWindowCheck.cpp).
    void ConnectCheck();
    void ShowCheckResult(const ConverterCheck& check);
    void ClearCheckResult();
    /// Plays from `frame` of the data, as a click in the waveform plays from its point.
    void PlayFromFrame(quint64 frame);
    void BuildCheckPage();

    // The station's fields and the commands on documents (ConverterWindowEdit.cpp).
    /// The station's comment memo, which takes typed text only as far as it fits.
    QPlainTextEdit* MakeStationComment(QWidget* parent);
    /// Input limits of the station's fields and their change handlers.
    void SetUpStationFields();
    /// Says, without a box, that a typed character was refused.
    void ShowInputHint(QWidget* field);
    /// The text of the entry selected in the document list of `kind`, if any.
    std::optional<QString> SelectedDocument(int kind) const;

    ConverterParts parts_;
    ui::QtUserPrompt screenPrompt_;
    ui::QtFileDialogs screenDialogs_;
    ui::WindowServer windowServer_;
    ui::ViewerMessenger viewerMessenger_;         ///< tells a viewer which folder a save changed
    std::unique_ptr<EnginePlayer> enginePlayer_;  ///< the session's player over parts_.player
    std::unique_ptr<ConverterSession> session_;
    int backgroundIndex_ = 28;
    CheckPage* checkPage_ = nullptr;             ///< made at its first showing
    std::optional<ConverterCheck> checkResult_;  ///< the last result, for a page made later
    LiveLoudness liveLoudness_;
    QPoint dragStart_;         ///< where a handle was pressed (window coordinates)
    bool volumeHeld_ = false;  ///< the left button went down on the handle, or on the track and set the volume
    bool volumeDragging_ = false;
    bool positionDragging_ = false;
    bool shown_ = false;            ///< shown once: start-up is done or under way
    bool showAfterSplash_ = false;  ///< SplashTimer shows the window as it closes the splash
    bool dragOpensFile_ = false;    ///< the drag under way carries a file that can be opened
};

}  // namespace keld::converter
