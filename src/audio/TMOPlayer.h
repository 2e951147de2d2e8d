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

#include "AudioFilePlayer.h"
#include "PanelPlayer.h"
#include "ProgressSink.h"
#include "UserPrompt.h"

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

/// Reads the file `path` into `bytes`, sized to the file beforehand, counting
/// it in blocks of 512 bytes (the last one shorter). `afterBlock(i, percent)`
/// runs once block i has been read, for each whole block that is not a
/// multiple of 10, with 5 + bytes read × 45 / size. False when the file cannot
/// be opened.
bool ReadInBlocks(const std::string& path, std::vector<std::uint8_t>& bytes,
                  const std::function<void(std::uint64_t block, int percent)>& afterBlock);

class TMOPlayer : public QWidget, public PanelPlayer {
    Q_OBJECT

public:
    TMOPlayer(UserPrompt& prompt, ProgressSink* progress, QWidget* parent = nullptr);
    ~TMOPlayer() override;

    /// Where a load's end goes: the main window receives LoadFinishedEvent
    /// (posted) after `setTag(0)` ran.
    void SetLoadTarget(QObject* mainWindow, std::function<void(int)> setTag);

    /// Starts loading `path` (nothing when a load still runs): the progress
    /// window shows "読み込み中　"; the worker reads the file, builds the
    /// energy data for `target`, then the load's end is reported.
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
extern TMOPlayer* MOPlayer;

}  // namespace keld::audio
