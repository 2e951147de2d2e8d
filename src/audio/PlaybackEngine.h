// The converter's audio engine: loading a file's audio into energy data,
// playback, and the position reports while it plays.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioFilePlayer.h"
#include "audio/PanelPlayer.h"
#include "model/UserPrompt.h"

namespace keld::audio {

/// Receives a load's energy data: the whole buffer, the number of record
/// bytes after the 568-byte header, and the sample rate.
using EnergyReceiver = std::function<void(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, int rate)>;

/// The percentages a load reports, in order: first one per 512-byte block of
/// the file (the last one shorter is not counted) for each block i that is
/// not a multiple of 10, 5 + (i + 1) × 512 × 45 / file size; then those of the
/// energy data's blocks (see BuildEnergyData), 50 + 40 × j / `energyBlocks`
/// for each block j that is not a multiple of 20. The load reads the file in
/// one pass, so these steps are spread over it: Advance reports the last
/// percentage among the steps that have come due since the call before, and
/// Finish the last of those left. Called once per step, Advance reports every
/// percentage of the list.
class LoadProgress {
public:
    LoadProgress(std::uint64_t fileSize, std::uint64_t energyBlocks, std::function<void(int percent)> report);

    /// `done` of `total` bytes have been read: the steps up to the same share of all are due.
    void Advance(std::uint64_t done, std::uint64_t total);
    /// Every step is due.
    void Finish();

private:
    /// Reports the last percentage of the steps from the next one up to `step` (excluded).
    void ReportUpTo(std::uint64_t step);
    /// The percentage of `step`, or -1 for a step that reports none.
    int PercentOf(std::uint64_t step) const;

    std::uint64_t fileSize_;
    std::uint64_t fileBlocks_;
    std::uint64_t energyBlocks_;
    std::uint64_t next_ = 0;  ///< the first step not due yet
    std::function<void(int)> report_;
};

/// The converter's audio engine, without widgets: loads a file's audio on a
/// worker thread into energy data for the waveform, plays the file through
/// its output, and reports what happens as signals (load progress and end,
/// play position every 30 ms, the play time text, levels, start and stop).
/// Windows connect their widgets to these signals.
class PlaybackEngine : public QObject, public PanelPlayer {
    Q_OBJECT

public:
    /// `prompt` receives the warnings: a command while the audio loads, an
    /// output that cannot be used.
    explicit PlaybackEngine(UserPrompt& prompt, QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // ---- Loading ---------------------------------------------------------------
    /// Starts loading `path` (LoadBegun first, even when a load still runs:
    /// then nothing else happens); the worker reads the wave's header and
    /// streams its samples through the energy builder for `target` (never
    /// holding the file in memory), reporting LoadProgressed on the way.
    /// At the end, on the GUI thread: the data to `target` (when the file
    /// could be read), the last percentage, the loading flag cleared, then
    /// LoadFinished.
    void StartLoading(const QString& path, const std::string& fileName, EnergyReceiver target);
    /// Whether a load runs: from StartLoading until its end has been handed
    /// over on the GUI thread (the worker may take a moment longer to exit).
    bool Loading() const;

    // ---- The file and the transport ---------------------------------------------
    /// Takes `path` as the file to play (an empty path: none) and forgets the stop text.
    void TakeFile(const QString& path);
    /// Whether a file is taken (it could be read as PCM).
    bool HasFile() const { return !output_.FileName().isEmpty(); }
    /// The output the engine plays through (its state, position, volume and
    /// output maker); the engine's own calls keep its timer and texts in step.
    AudioFilePlayer& Output() { return output_; }
    const AudioFilePlayer& Output() const { return output_; }

    // What the panel and the transport use.
    void PlayFrom(int milliseconds) override;
    void StopPlayback() override;
    void SeekTo(int milliseconds) override;
    void ResetPlayLength() override;
    bool IsPlaying() const override;

    /// Plays [from, until) with `stopText` shown when playback ends at `until`
    /// (the cue previews); `from` below 0 starts at 0. While a load runs it
    /// only shows the loading warning: position, play length and stop text
    /// stay as they were.
    void PlayRange(int from, int until, const QString& stopText);
    /// Stops the output, without a stop text, the play length back to the file's.
    void Stop();
    /// Pauses, and Resume resumes after Pause; both forget the stop text.
    void Pause();
    void Resume();
    /// Says that the audio is still loading (what a command does meanwhile).
    void WarnLoading();
    /// Reports `milliseconds` as the position of a stopped player: the
    /// position and time signals, as a tick would.
    void ShowStoppedAt(int milliseconds);

    /// The text shown when playback ends at the play length ("" for none).
    const QString& StopText() const { return stopText_; }
    /// Whether the position timer runs (while playing or paused).
    bool Ticking() const { return tick_.isActive(); }
    /// The last position reported, in ms.
    int ShownPosition() const { return shownPosition_; }

    /// The play time text "hh:mm:ss.cc" of a position in ms (whole seconds
    /// are counted in 16 bits, so they wrap after 65535).
    static QString PlayTimeText(int milliseconds);

signals:
    /// A load was asked for (the progress window shows "読み込み中").
    void LoadBegun();
    /// A load's percentage, 5 to 90 (see LoadProgress).
    void LoadProgressed(int percent);
    /// A load has ended, whatever its outcome (see StartLoading).
    void LoadFinished();
    /// The play position (ms) and its share of the play length, at each tick
    /// of the position timer and from ShowStoppedAt.
    void PositionChanged(qint64 milliseconds, double ratio);
    /// The play time text changed (a tick's time, or the stop text when
    /// playback ended at a cue).
    void PlayTimeShown(const QString& text);
    /// Peaks of the audio sent to the output (0.0 to 1.0, the volume applied)
    /// of the right and the left channel; both 0 when playback stops.
    void LevelsChanged(double right, double left);
    /// Playback started at `milliseconds` (not a Resume after Pause).
    void Started(qint64 milliseconds);
    /// Playback ended: by a stop or at the play length.
    void Stopped();

private:
    void LoadOnWorker(std::string path, std::string fileName, EnergyReceiver target);
    void ReportProgress(int percent);
    void ShowPendingProgress();
    void OutputStopped();
    void Tick();
    /// Reports `position` (ms) with `ratio`: the position and the time text.
    void ShowPosition(int position, double ratio);

    UserPrompt& prompt_;
    AudioFilePlayer output_;
    QTimer tick_;  ///< the position report, every 30 ms while playing
    QString stopText_;
    int shownPosition_ = 0;
    std::unique_ptr<QThread> loadThread_;
    bool loading_ = false;
    std::atomic<int> lastProgress_{-1};
    std::atomic<int> pendingProgress_{-1};  ///< the percentage not shown yet, or -1
    std::atomic<bool> progressCallQueued_{false};
    std::chrono::steady_clock::time_point lastProgressCall_;  ///< the worker's own
};

}  // namespace keld::audio
