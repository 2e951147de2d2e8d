// The converter's work on one open file, without a window: it owns the file
// and runs the commands (open, save, the exchange text, the attached
// documents and their programs, a path handed over by the viewer). It talks
// to the user only through the prompt and the file dialogs, and tells the
// window what to show by signals.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/LiveLoudness.h"
#include "check/SpanMeasure.h"
#include "converter/ConverterCheck.h"
#include "converter/FileView.h"
#include "converter/PlaybackTransport.h"
#include "converter/SessionPlayer.h"
#include "model/KeldFile.h"
#include "model/ProgressSink.h"
#include "model/UserPrompt.h"

namespace keld {
class ByteSource;
}
namespace keld::check {
class SpanMeasureWorker;
}
namespace keld::settings {
class WorkSettings;
}
namespace keld::ui {
class FileDialogs;
}

namespace keld::converter {

/// The station's editable fields as the window holds them.
struct StationFieldTexts {
    QString Code;     ///< "BroadCastCode"
    QString Comment;  ///< "BroadCastComment", lines separated by "\n"
    QString Remarks;  ///< the bext Description, lines separated by "\n"
};

/// Which of the checked fields pass their format check.
struct FieldCheckResult {
    bool CMLength = true;
    bool CreationDate = true;
    bool Limitation = true;
    bool CommonCode = true;
    bool AllPass() const { return CMLength && CreationDate && Limitation && CommonCode; }
};

/// What a session works through. Prompt, dialogs and settings are required;
/// without progress sink, viewer notifier or player nothing is reported to
/// them (an open without player ends at the watchdog's next tick).
struct SessionSeams {
    UserPrompt* prompt = nullptr;
    ui::FileDialogs* dialogs = nullptr;
    settings::WorkSettings* settings = nullptr;
    ProgressSink* progress = nullptr;
    ViewerNotifier* viewer = nullptr;
    SessionPlayer* player = nullptr;
};

class ConverterSession : public QObject {
    Q_OBJECT

public:
    explicit ConverterSession(SessionSeams seams, QObject* parent = nullptr);
    /// Closes the file and removes the documents shown from it.
    ~ConverterSession() override;

    void SetPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    void SetDialogs(ui::FileDialogs* dialogs) { dialogs_ = dialogs; }

    // ---- State ------------------------------------------------------------
    /// The open file, or null.
    KeldFile* CurrentFile() const { return file_.get(); }
    /// The path last taken by an open (also one that was then refused or cancelled).
    const QString& FilePath() const { return filePath_; }
    /// A save runs.
    bool Busy() const { return busy_; }
    /// An open runs: from its start until the watchdog sees its audio loaded.
    bool Loading() const { return loading_; }
    /// The open file's audio has been handed over; the watchdog ends the open.
    bool LoadDone() const { return loadDone_; }
    /// The player loads the open file's audio (the waveform draws nothing).
    bool AudioLoading() const { return audioLoading_; }
    /// The station's fields were edited since the file was shown.
    bool Modified() const { return modified_; }
    /// The open file has the read-only attribute: it cannot be saved over.
    bool ReadOnly() const { return readOnly_; }
    /// The file showed neither a station code nor a station comment.
    bool StationFieldsEmpty() const { return stationFieldsEmpty_; }
    /// The programs that show attached documents, as shown.
    const QString& CsvApplicationName() const { return view_.CsvApplicationName; }
    const QString& PdfApplicationName() const { return view_.PdfApplicationName; }

    /// The flows set these; a test may force them.
    void SetBusy(bool busy) { busy_ = busy; }
    void SetLoading(bool loading) { loading_ = loading; }
    /// From now until the first open ends (loaded, refused or cancelled),
    /// paths handed over are kept rather than ignored; the last one is then
    /// taken as TakeHandOver takes a path. The window's start-up calls this.
    void HoldHandOversUntilFirstOpen() { startingUp_ = true; }
    void SetModified(bool modified);

    // ---- Opening and showing --------------------------------------------------
    /// Opens `path`, or the file chosen in the open dialog when `path` is
    /// empty: asks before unsaved edits are dropped, warns about a file that
    /// cannot be saved in place (and offers the dialog again), loads and
    /// shows the file and starts loading its audio.
    void OpenFile(const QString& path);
    /// Opens a file dropped on the window as OpenFile opens `path`, except
    /// that a file the checks refuse leaves the open file as it was.
    void OpenDroppedFile(const QString& path);
    /// Empties the display; the edits are gone.
    void ClearFileInfo();
    /// Shows `file` with the programs from the settings.
    void ShowFileInfo(const KeldFile& file);

    // ---- The station's fields and saving ------------------------------------
    /// The station edited its fields: these are their texts now.
    void SetStationFields(const StationFieldTexts& texts);
    /// Stores the station's fields into the open file's record and bext data.
    void StoreStationFields();
    /// Checks the format of the shown CM length, dates and common code and
    /// reports the result (`FieldsChecked`); true when all pass.
    bool CheckFields();
    /// Saves the open file under a name chosen in the dialog (the dialog
    /// comes back until the name can be written), then opens what was written.
    void SaveFile();

    // ---- Exchange text, documents, programs ----------------------------------
    /// Writes the record, the station's fields stored first, as an exchange
    /// text to a file chosen in the dialog (asks before replacing one).
    void ExportCMData();
    /// Takes the station's fields from an exchange text chosen in the dialog
    /// (asks first when they are filled or edited) and shows them as edits.
    void ImportCMData();
    /// Shows the document of `kind` (1 PDF, 2 CSV) named `entry` (the
    /// selected list entry; none does nothing) with its program.
    void ShowAttachedDocument(int kind, const std::optional<QString>& entry);
    /// Saves the document of `kind` named `entry` to a file chosen in the dialog.
    void SaveAttachedDocument(int kind, const std::optional<QString>& entry);
    /// Registers the program chosen in the dialog for documents of `kind`.
    void SelectApplication(int kind);

    // ---- Handed over by the viewer, closing -----------------------------------
    /// A path handed over by another program (UTF-8): opened unless a save
    /// or an open runs, it names no file, or it is FilePath (the file open
    /// or last being opened, also one that was refused). During start-up
    /// (see HoldHandOversUntilFirstOpen) the path waits for the first open.
    void TakeHandOver(const QByteArray& text);
    /// Whether the window may close: not while a save runs, and after a
    /// question when there are unsaved edits. Remembers the volume when it may.
    bool ConfirmClose();

    // ---- The delivery check --------------------------------------------------------
    /// The open file's check as last reported (`CheckReady`), or null while
    /// there is none (`CheckCleared`).
    const ConverterCheck* Check() const { return check_ ? &*check_ : nullptr; }
    /// The rules the check judges by, and their file ("" for the built-in rules).
    const check::RuleSet& Rules() const { return rules_; }
    const QString& RulesFile() const { return rulesFile_; }
    /// Whether opens are checked (they are unless switched off, as the
    /// benchmark's baseline does); takes effect at the next open.
    void SetCheckEnabled(bool enabled) { checkEnabled_ = enabled; }
    /// Takes the rules file chosen in the dialog: one the rules refuse is
    /// named with its fault and changes nothing; one they take is kept in
    /// the settings and the open file is judged by it again (measured again
    /// when its silence threshold differs).
    void ChooseRulesFile();
    /// Judges by the built-in rules from now on (forgets the rules file) and
    /// judges the open file again, as `ChooseRulesFile` does.
    void UseBuiltInRules();

    // ---- Playback --------------------------------------------------------------------
    /// The transport over the player; null without a player.
    PlaybackTransport* Transport() const { return transport_.get(); }
    /// Gives the player the stored volume and returns it (0 to 32767; a
    /// stored value outside that range is stored as 0 and used as such).
    int RestoreVolume();
    /// Sets the player's volume (0 to 32767); ConfirmClose stores it.
    void SetVolume(int volume);
    /// Playback of the open file started at `milliseconds`: the live loudness starts afresh there.
    void PlaybackStarted(qint64 milliseconds);
    /// Playback has got to `milliseconds`: the frames played since the last
    /// call are read from the file into the live meter and its reading is
    /// reported (`LiveLoudnessChanged`). Nothing before a PlaybackStarted of
    /// the open file, or for a format the meter does not take.
    void PlaybackAt(qint64 milliseconds);

    // ---- The audio load ----------------------------------------------------------
    /// Starts the watchdog that ends an open once its audio has loaded.
    void StartWatchDog();
    bool WatchDogRunning() const { return watchDog_.isActive(); }
    /// The player has handed the audio over (the waveform may draw it).
    void AudioLoaded() { audioLoading_ = false; }
    /// The player's load has ended; the watchdog ends the open at its next
    /// tick. The open file's check starts right after (at the event loop's
    /// next turn), measured off the GUI thread, then judged.
    void LoadFinished();

signals:
    /// Every field and both document lists are to be emptied and the marked fields coloured normally.
    void FileCleared();
    /// `view` is to be shown.
    void FileShown(const keld::converter::FileView& view);
    /// The open file's waveform is usable and shows these cue marks (the four cue times, one a line).
    void WaveformReady(const QString& markers);
    /// The last open was refused: the waveform is not usable.
    void WaveformDisabled();
    /// The waveform is to be drawn again.
    void WaveformChanged();
    /// The energy data of the open file's audio.
    void EnergyDataReady(const std::vector<std::uint8_t>& energy, std::uint32_t recordBytes, int rate);
    /// The programs that show attached documents changed.
    void ApplicationNamesChanged(const QString& csvProgram, const QString& pdfProgram);
    /// Modified() changed.
    void ModifiedChanged(bool modified);
    /// The fields that failed their check are to be marked.
    void FieldsChecked(const keld::converter::FieldCheckResult& result);
    /// A path was handed over: the window is to come to the front.
    void WindowWanted();
    /// A file was opened for a save or a handed-over path: the MAIN page is to be shown.
    void MainPageWanted();
    /// The delivery check of the open file has a result (after its load, and
    /// again when the record or the rules change).
    void CheckReady(const keld::converter::ConverterCheck& check);
    /// There is no check result to show (no file open, or its check runs).
    void CheckCleared();
    /// The loudness of what plays now (with the play position); reset on each play.
    void LiveLoudnessChanged(const keld::converter::LiveLoudness& live);

private:
    /// What a file the checks refuse leaves open.
    enum class Refusal {
        LeavesNoFile,   ///< the display is emptied first and the previous file closed
        KeepsOpenFile,  ///< the previous file stays open and shown
    };
    void Open(const QString& path, Refusal refusal);

    // Steps of Open.
    /// True unless there are unsaved edits and the user keeps them.
    bool ConfirmDroppingEdits();
    /// Sets FilePath to the readable file to open (`path` or chosen); false on cancel or an unreadable file.
    bool ChooseFileToOpen(const QString& path);
    /// Whether the user takes `path` although it cannot be saved in place (true when it can).
    bool TakeDespiteWarnings(const QString& path);
    /// Empties the display and closes the open file (its playback stopped).
    void CloseOpenFile();
    /// Loads FilePath; null (after its message) when refused.
    std::unique_ptr<KeldFile> LoadChosenFile();
    /// Makes `file` the open file: shown, without edits, its chunk map built.
    void TakeFile(std::unique_ptr<KeldFile> file);
    /// Hands the open file to the player and starts loading its audio (the watchdog ends the open).
    void StartAudioLoad();
    /// Ends an open whose audio has loaded: progress hidden, waveform drawn, Loading off.
    void WatchDogTimer();
    /// The open under way has ended: loading is over, and a path held during start-up is taken.
    void EndLoading();

    // Steps of SaveFile.
    /// A save's target: the name chosen, and the file written (the chosen name with the extension).
    struct SaveTarget {
        QString chosen;
        QString written;
    };
    /// The target chosen in the save dialog, asked until one can be written; nothing on cancel.
    std::optional<SaveTarget> ChooseSaveTarget(const KeldFile& file);
    /// The warning that refuses `target` for a save of `file`, or nothing when it can be written.
    std::optional<std::string_view> SaveRefusal(const SaveTarget& target, const KeldFile& file) const;
    /// Writes `file` with the station's fields to `target` (the edits then count as saved, whatever the outcome).
    void WriteTo(KeldFile& file, const SaveTarget& target);

    /// Shows `view` with the programs from the settings; the station's fields take its texts.
    void ShowView(FileView view);

    // The delivery check: measured once per open, after the load, by a worker
    // that reads the file on a thread of its own (the load never waits for
    // it nor shares the processor with it), judged again when the record or
    // the rules change.
    /// Reads the rules file of the settings; the built-in rules when there is none or it is refused.
    void ReadRules();
    /// Judges by `rules` of `rulesFile` ("": the built-in ones) from now on,
    /// kept in the settings: the open file's check is judged again, or
    /// measured again when it was measured by another silence threshold.
    void UseRules(check::RuleSet rules, const QString& rulesFile);
    /// Forgets the check of the file before; the open file's check is to be measured once it has loaded.
    void StartCheck();
    /// Starts measuring check `generation` on its worker, unless a newer one
    /// started or it runs already (a format not measured is judged at once).
    void MeasureCheck(std::uint64_t generation);
    /// The measurement of check `generation` has arrived (on the GUI thread).
    void TakeMeasurement(std::uint64_t generation, const check::SpanMeasurement& measured, check::LoudnessCurve curve);
    /// Judges the open file's measured check by the rules and reports it; nothing while it is not measured.
    void JudgeCheck();
    /// Forgets the check (a running one is cancelled) and reports that there is none (once).
    void DiscardCheck();

    UserPrompt* prompt_;
    ui::FileDialogs* dialogs_;
    settings::WorkSettings* settings_;
    ProgressSink* progress_;
    ViewerNotifier* viewer_;
    SessionPlayer* player_;
    std::unique_ptr<PlaybackTransport> transport_;  ///< null without a player

    std::unique_ptr<KeldFile> file_;
    QString filePath_;
    FileView view_;
    StationFieldTexts station_;
    bool busy_ = false;
    bool loading_ = false;
    bool loadDone_ = false;
    bool startingUp_ = false;  ///< hand-overs wait for the first open to end
    QByteArray heldHandOver_;  ///< the last path handed over during start-up
    bool audioLoading_ = false;
    bool modified_ = false;
    bool readOnly_ = false;
    bool stationFieldsEmpty_ = true;
    QTimer watchDog_;

    bool checkEnabled_ = true;
    check::RuleSet rules_;
    QString rulesFile_;
    std::uint64_t checkGeneration_ = 0;  ///< counts the checks started; a late result of an older one is dropped
    std::unique_ptr<check::SpanMeasureWorker>
        measuring_;                                      ///< the running check's worker; null for a format not measured
    bool checkRunning_ = false;                          ///< started, its measurement not yet taken
    bool measured_ = false;                              ///< the open file's measurement is taken
    std::uint64_t checkedSize_ = 0;                      ///< the file's size when its check started
    std::optional<check::SpanMeasurement> measurement_;  ///< nothing for a format not measured
    check::LoudnessCurve curve_;
    std::optional<ConverterCheck> check_;
    bool clearReported_ = false;  ///< CheckCleared was the last report: no second one follows it

    check::LiveLoudnessMeter live_;
    std::unique_ptr<ByteSource> playSource_;  ///< the open file while it plays (null: no live loudness)
    std::uint64_t liveFrame_ = 0;             ///< the next frame of the data chunk the live meter takes
};

}  // namespace keld::converter
