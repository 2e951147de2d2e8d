/*
 * Turns the converter's transport buttons, keys and curve clicks into calls on a SessionPlayer,
 * with positions in milliseconds. The open file is fetched through file_ on each call, and with no
 * file the commands do nothing. Cue buttons read their offsets and times from the file, and frames
 * from the curve are converted to milliseconds at the given sample rate.
 */
#include "converter/PlaybackTransport.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "model/KeldFile.h"

namespace keld::converter {

using State = SessionPlayer::State;

PlaybackTransport::PlaybackTransport(SessionPlayer& player, std::function<const KeldFile*()> file)
    : player_(player), file_(std::move(file))
{
}

void PlaybackTransport::Command(ButtonTag tag)
{
    // The file is fetched anew on every command, so a closed or changed file is always seen.
    const KeldFile* file = file_();
    if (file == nullptr) {
        return;
    }
    const State state = player_.PlayState();
    switch (tag) {
    case ButtonTag::Play:
        // A paused player resumes and a stopped one plays; Play while already playing does
        // nothing.
        if (state == State::Paused) {
            player_.Resume();
        } else if (state == State::Stopped) {
            // Rewinds only when no load is running and the position has reached the file length.
            // While loading, Play only gives the loading warning.
            if (!player_.Loading() && player_.Position() >= player_.FileLength()) {
                player_.SetPosition(0);  // played to the end: Play starts again from the beginning
            }
            player_.Play();
        }
        break;
    case ButtonTag::Pause:
        if (state == State::Playing) {
            player_.Pause();
        }
        break;
    case ButtonTag::Stop:
        player_.Stop();
        break;
    case ButtonTag::BCStartCue:
    case ButtonTag::BCStandbyCue:
    case ButtonTag::BCEndCue:
    case ButtonTag::BCStopCue: {
        const std::uint32_t offset = tag == ButtonTag::BCStartCue     ? file->StartOffset()
                                     : tag == ButtonTag::BCStandbyCue ? file->StandbyOffset()
                                     : tag == ButtonTag::BCEndCue     ? file->EndOffset()
                                                                      : file->StopOffset();
        // An offset with its top bit set reads as negative and means the file lacks that cue.
        if (static_cast<std::int32_t>(offset) < 0) {
            return;  // the file has no such cue
        }
        const int cue = file->OffsetMilliseconds(offset);
        // END and STOP play [cue-3000, cue) with the cue's time as the stop text: a cue at 30000
        // ms plays from 27000 to 30000.
        if (tag == ButtonTag::BCEndCue || tag == ButtonTag::BCStopCue) {
            // The last seconds before the cue; the cue's time shows when playback ends there.
            player_.PlayRange(cue - kCuePreviewMs, cue,
                              QString::fromStdString(tag == ButtonTag::BCEndCue ? file->EndTime() : file->StopTime()));
        } else {
            // START and STANDBY play to the end of the file. The length is capped at INT_MAX
            // because PlayRange takes int.
            player_.PlayRange(cue, static_cast<int>(std::min<std::int64_t>(player_.FileLength(), INT_MAX)), QString());
        }
        break;
    }
    default:
        break;
    }
}

ButtonTag PlaybackTransport::PlayOrPause()
{
    // The choice is made from the state before the command, so a paused or stopped player gets
    // Play.
    const ButtonTag tag = player_.PlayState() == State::Playing ? ButtonTag::Pause : ButtonTag::Play;
    Command(tag);
    return tag;
}

void PlaybackTransport::GoToStart()
{
    if (file_() == nullptr) {
        return;
    }
    if (player_.Loading()) {
        player_.WarnLoading();
        return;
    }
    // The state must be read before Stop changes it. A paused player does not count as rolling, so
    // it stays still.
    const bool rolling = player_.PlayState() == State::Playing;
    player_.Stop();
    player_.SetPosition(0);
    if (rolling) {
        player_.Play();  // playback goes on from the start
        return;
    }
    // A player that was stopped or paused only shows position 0.
    player_.ShowStoppedAt(0);
}

void PlaybackTransport::PlayFromFrame(std::uint64_t frame, std::uint32_t sampleRate)
{
    if (file_() == nullptr || !player_.HasFile() || sampleRate == 0) {
        return;
    }
    if (player_.Loading()) {
        player_.WarnLoading();
        return;
    }
    // Integer conversion truncates: frame 72000 at 48000 Hz gives 1500 ms. A sample rate of 0 has
    // already returned above.
    const std::uint64_t milliseconds = frame * 1000 / sampleRate;
    // As a click in the waveform: the press stops, the release plays from the point.
    player_.Stop();
    // Capped at INT_MAX, as the cue ranges are.
    player_.SetPosition(static_cast<std::int64_t>(std::min<std::uint64_t>(milliseconds, INT_MAX)));
    player_.Play();
}

}  // namespace keld::converter
