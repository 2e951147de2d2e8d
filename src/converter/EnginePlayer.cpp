/*
 * Implements the session's player by forwarding each call to a playback engine held by reference.
 * Volume, play state, position and length are read and set through the engine's output; loading,
 * playing ranges, pausing and stopping go to the engine itself.
 */
#include "converter/EnginePlayer.h"

#include <utility>

#include "audio/PlaybackEngine.h"

namespace keld::converter {

using audio::AudioFilePlayer;

void EnginePlayer::TakeFile(const QString& path, bool playable)
{
    // A file the player cannot take leaves it without one, not with the last file's audio.
    engine_.TakeFile(playable ? path : QString());
}

bool EnginePlayer::HasFile() const
{
    return engine_.HasFile();
}

void EnginePlayer::StartLoading(const QString& path, const std::string& fileName, EnergySink sink)
{
    // The sink is moved into the engine, which delivers the energy data to it.
    engine_.StartLoading(path, fileName, std::move(sink));
}

bool EnginePlayer::Loading() const
{
    return engine_.Loading();
}

int EnginePlayer::Volume() const
{
    return engine_.Output().Volume();
}

void EnginePlayer::SetVolume(int volume)
{
    engine_.Output().SetVolume(volume);
}

SessionPlayer::State EnginePlayer::PlayState() const
{
    const int state = engine_.Output().State();
    // The Paused bit is tested first, so a state with both flags set reads as paused, and a state
    // with neither reads as Stopped.
    return (state & AudioFilePlayer::Paused) != 0    ? State::Paused
           : (state & AudioFilePlayer::Playing) != 0 ? State::Playing
                                                     : State::Stopped;
}

std::int64_t EnginePlayer::Position() const
{
    return engine_.Output().Position();
}

std::int64_t EnginePlayer::FileLength() const
{
    return engine_.Output().FileLength();
}

void EnginePlayer::SetPosition(std::int64_t milliseconds)
{
    engine_.Output().SetPosition(milliseconds);
}

void EnginePlayer::Play()
{
    // Play restarts from 0, whatever the current position, after the engine's play length is
    // reset.
    engine_.ResetPlayLength();
    engine_.PlayFrom(0);
}

void EnginePlayer::PlayRange(int from, int until, const QString& stopText)
{
    engine_.PlayRange(from, until, stopText);
}

void EnginePlayer::Pause()
{
    engine_.Pause();
}

void EnginePlayer::Resume()
{
    engine_.Resume();
}

void EnginePlayer::Stop()
{
    engine_.Stop();
}

void EnginePlayer::WarnLoading()
{
    engine_.WarnLoading();
}

void EnginePlayer::ShowStoppedAt(int milliseconds)
{
    engine_.ShowStoppedAt(milliseconds);
}

}  // namespace keld::converter
