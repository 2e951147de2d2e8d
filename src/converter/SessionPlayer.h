// What the converter's session asks of the audio player, so that the session
// can run (and be tested) without audio: the window links it to its player.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace keld::converter {

/// Receives a load's energy data on the GUI thread: the whole buffer, the
/// number of record bytes after its header, and the sample rate.
using EnergySink = std::function<void(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, int rate)>;

/// Receives a load's samples on the loader's thread as it reads them: each
/// piece of the data chunk's 16-bit samples, in order (valid during the call).
using SamplesSink = std::function<void(std::span<const std::uint8_t> piece)>;

class SessionPlayer {
public:
    virtual ~SessionPlayer() = default;

    /// Takes `path` as the file to play and forgets the last stop text; a
    /// file that is not `playable` (not PCM) is not handed to the output.
    virtual void TakeFile(const QString& path, bool playable) = 0;
    /// Starts loading the audio of `path` (`fileName` names it in the energy
    /// data): `sink` receives the energy data and `samples` (when given) every
    /// piece of the samples read, all of them; the load's end is reported to
    /// the session (`AudioLoaded`, then `LoadFinished`) whatever its outcome,
    /// after the last piece.
    virtual void StartLoading(const QString& path, const std::string& fileName, EnergySink sink,
                              SamplesSink samples) = 0;
    /// Stops the output.
    virtual void Stop() = 0;
    /// The playback volume, 0 to 32767.
    virtual int Volume() const = 0;
};

}  // namespace keld::converter
