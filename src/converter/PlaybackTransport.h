// The converter's transport rules: what play, pause, stop, the cue buttons,
// the keys and a click on the loudness curve do with the session's player.
#pragma once

#include <cstdint>
#include <functional>

#include "converter/ButtonTags.h"
#include "converter/SessionPlayer.h"

namespace keld {
class KeldFile;
}

namespace keld::converter {

/// How long the END and STOP cue buttons play before their cue, in ms.
inline constexpr int kCuePreviewMs = 3000;

class PlaybackTransport {
public:
    /// `file` gives the open file (null: none, and the commands do nothing).
    PlaybackTransport(SessionPlayer& player, std::function<const KeldFile*()> file);

    /// A transport button: Play (from where playback stands; from the start
    /// once it has played to the end; a paused player resumes), Pause, Stop,
    /// and the cue buttons: START and STANDBY play from their cue to the end,
    /// END and STOP play the 3 s before their cue and end there showing its
    /// time. A cue the file does not have does nothing; other tags too.
    void Command(ButtonTag tag);
    /// Space: pauses a playing player, else as Play; returns the command given.
    ButtonTag PlayOrPause();
    /// Home: back to the start of the file, playing on from there when it
    /// was playing (not paused); a stopped player shows the start.
    void GoToStart();
    /// Plays from `frame` of the data at `sampleRate`, as a click in the
    /// waveform does (nothing without audio).
    void PlayFromFrame(std::uint64_t frame, std::uint32_t sampleRate);

private:
    SessionPlayer& player_;
    std::function<const KeldFile*()> file_;
};

}  // namespace keld::converter
