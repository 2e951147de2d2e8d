// The converter's audio engine: loads a file's audio on a worker thread into
// energy data for the waveform, plays the file with level meters, and reports
// the play position every 30 ms. It is a window that is never shown.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioFilePlayer.h"
#include "audio/PanelPlayer.h"
#include "model/ProgressSink.h"
#include "model/UserPrompt.h"

namespace keld::audio {

/// Posted to the main window when a load has ended (whatever its outcome).
class LoadFinishedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 420);
    LoadFinishedEvent() : QEvent(kType) {}
};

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

class PlaybackEngine : public QWidget, public PanelPlayer {
    Q_OBJECT

public:
    PlaybackEngine(UserPrompt& prompt, ProgressSink* progress, QWidget* parent = nullptr);
    ~PlaybackEngine() override;

    /// Where a load's end goes: the main window receives LoadFinishedEvent
    /// (posted) after `setTag(0)` ran.
    void SetLoadTarget(QObject* mainWindow, std::function<void(int)> setTag);

    /// Starts loading `path` (nothing when a load still runs): the progress
    /// window shows "読み込み中　"; the worker reads the wave's header and
    /// streams its samples through the energy builder for `target` (never
    /// holding the file in memory), then the load's end is reported.
    void StartLoading(const QString& path, const std::string& fileName, EnergyReceiver target);
    /// Whether a load runs: from StartLoading until its end has been handed
    /// over on the GUI thread (the worker may take a moment longer to exit).
    bool Loading() const;

    // What the panel and the transport use.
    void PlayFrom(int milliseconds) override;
    void StopPlayback() override;
    void SeekTo(int milliseconds) override;
    void ResetPlayLength() override;
    bool IsPlaying() const override;
    void SetStatusLabel(QLabel* label) override { StatusLabel = label; }
    void SetPositionCallback(int kind, PositionCallback callback) override;

    /// Plays [from, until) with `stopText` shown when playback ends at `until`
    /// (the cue previews); `from` below 0 starts at 0. While a load runs it
    /// only shows the loading warning: position, play length and stop text
    /// stay as they were.
    void PlayRange(int from, int until, const QString& stopText);

    /// The play time text "hh:mm:ss.cc" of a position in ms (whole seconds
    /// are counted in 16 bits, so they wrap after 65535).
    static QString PlayTimeText(int milliseconds);
    /// Sets the slider to `position` (ms) and shows its time text.
    void MMSliderChange(int position);

    AudioFilePlayer MMAudioPlayer;
    QTimer MMHiTimer1;
    QLabel* Label1;
    QPointer<QLabel> StatusLabel;
    QString StopText;
    int MMSliderPosition = 0;
    PositionCallback PanelCallback = nullptr;
    PositionCallback MainCallback = nullptr;

signals:
    /// The play time text shown in Label1 and StatusLabel changed (a tick's
    /// time, or the stop text when playback ended at a cue).
    void PlayTimeShown(const QString& text);
    /// The play position (ms) at a tick of the position timer.
    void PlayPositionChanged(qint64 milliseconds);

private:
    void LoadThreadThread(std::string path, std::string fileName, EnergyReceiver target);
    void ReportProgress(int percent);
    void ShowPendingProgress();
    void MMAudioPlayerStop();
    void MMHiTimer1Timer();

    UserPrompt& prompt_;
    ProgressSink* progress_;
    QPointer<QObject> mainWindow_;
    std::function<void(int)> setTag_;
    std::unique_ptr<QThread> loadThread_;
    bool loading_ = false;
    std::atomic<int> lastProgress_{-1};
    std::atomic<int> pendingProgress_{-1};  ///< the percentage not shown yet, or -1
    std::atomic<bool> progressCallQueued_{false};
    std::chrono::steady_clock::time_point lastProgressCall_;  ///< the worker's own
};

/// The converter's player, or null.
extern PlaybackEngine* MOPlayer;

}  // namespace keld::audio
