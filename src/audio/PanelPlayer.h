// What the waveform panel asks of the audio player, so that the panel can be
// used (and tested) without the real player.
#pragma once

namespace keld::audio {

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
};

}  // namespace keld::audio
