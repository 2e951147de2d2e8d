// What the converter's session asks of the audio player, so that the session
// and its transport can run (and be tested) without audio: the window links
// it to its playback engine.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keld::converter {

/// Receives a load's energy data on the GUI thread: the whole buffer, the
/// number of record bytes after its header, and the sample rate.
using EnergySink = std::function<void(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, int rate)>;

class SessionPlayer {
public:
    enum class State { Stopped, Playing, Paused };

    virtual ~SessionPlayer() = default;

    /// Takes `path` as the file to play and forgets the last stop text; a
    /// file that is not `playable` (not PCM) is not handed to the output.
    virtual void TakeFile(const QString& path, bool playable) = 0;
    /// Whether a file is taken.
    virtual bool HasFile() const = 0;
    /// Starts loading the audio of `path` (`fileName` names it in the energy
    /// data): `sink` receives the energy data; the load's end is reported to
    /// the session (`AudioLoaded`, then `LoadFinished`) whatever its outcome.
    virtual void StartLoading(const QString& path, const std::string& fileName, EnergySink sink) = 0;
    /// Whether a load runs.
    virtual bool Loading() const = 0;
    /// The playback volume, 0 to 32767.
    virtual int Volume() const = 0;
    virtual void SetVolume(int volume) = 0;

    // ---- The transport's means (positions and lengths in ms) -----------------------
    virtual State PlayState() const = 0;
    /// The play position; the file's length.
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t FileLength() const = 0;
    /// Moves a stopped player to `milliseconds`.
    virtual void SetPosition(std::int64_t milliseconds) = 0;
    /// Plays from the position to the end of the file (while loading: only the loading warning).
    virtual void Play() = 0;
    /// Plays [from, until), showing `stopText` when playback ends at `until`
    /// (while loading: only the loading warning).
    virtual void PlayRange(int from, int until, const QString& stopText) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    /// Stops the output: no stop text, the play length back to the file's.
    virtual void Stop() = 0;
    /// Says that the audio is still loading.
    virtual void WarnLoading() = 0;
    /// Reports `milliseconds` as the position of the stopped player (handle, cursor, clock).
    virtual void ShowStoppedAt(int milliseconds) = 0;
};

}  // namespace keld::converter
