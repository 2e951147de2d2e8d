// What the converter's session asks of the audio player, so that the session
// can run (and be tested) without audio: the window links it to its player.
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
    virtual ~SessionPlayer() = default;

    /// Takes `path` as the file to play and forgets the last stop text; a
    /// file that is not `playable` (not PCM) is not handed to the output.
    virtual void TakeFile(const QString& path, bool playable) = 0;
    /// Starts loading the audio of `path` (`fileName` names it in the energy
    /// data): `sink` receives the energy data; the load's end is reported to
    /// the session (`AudioLoaded`, then `LoadFinished`) whatever its outcome.
    virtual void StartLoading(const QString& path, const std::string& fileName, EnergySink sink) = 0;
    /// Stops the output.
    virtual void Stop() = 0;
    /// The playback volume, 0 to 32767.
    virtual int Volume() const = 0;
};

}  // namespace keld::converter
