// What the waveform panel asks of the audio player, so that the panel can be
// used (and tested) without the real player.
#pragma once

#include <QString>

class QLabel;

namespace keld::audio {

/// A position report of the player, every 30 ms while it plays: a text
/// (always empty), the play position in ms, and position / play length.
using PositionCallback = void (*)(const QString& text, int milliseconds, double ratio);

class PanelPlayer {
public:
    virtual ~PanelPlayer() = default;

    /// Stops playback (while the audio is loading: the loading warning, nothing else).
    virtual void StopPlayback() = 0;
    /// Plays from `milliseconds` (0: from the current position).
    virtual void PlayFrom(int milliseconds) = 0;
    /// Moves a stopped player to `milliseconds`, where the next play starts
    /// (while the audio is loading: nothing).
    virtual void SeekTo(int milliseconds) = 0;
    /// Sets the play length to the file length and empties the stop text.
    virtual void ResetPlayLength() = 0;
    /// Whether the player plays (a paused player counts as playing).
    virtual bool IsPlaying() const = 0;
    /// The label that shows the play time (may be null).
    virtual void SetStatusLabel(QLabel* label) = 0;
    /// Registers the position callback of `kind` (1: the waveform panel, 2: the main window).
    virtual void SetPositionCallback(int kind, PositionCallback callback) = 0;
};

}  // namespace keld::audio
