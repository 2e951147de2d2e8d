// The sound output a player plays through. The output that reaches the
// system's sound server lives in a module of its own (AudioOutputModule.cpp,
// built as libkeld_audio_output.so with the multimedia library), loaded at
// the first play: a program pays for that library only once it plays.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace keld::audio {

/// Linear PCM as the player hands it over: unsigned 8-bit, or signed
/// little-endian 16- or 32-bit samples, channels interleaved.
struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bytesPerSample = 0;  ///< 1, 2 or 4

    int BytesPerFrame() const { return channels * bytesPerSample; }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    /// Starts pulling audio from `source` (open for reading); false when the
    /// output cannot play.
    virtual bool Start(QIODevice* source) = 0;
    virtual void Stop() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    /// 0.0 (silent) to 1.0 (full).
    virtual void SetVolume(double volume) = 0;
    /// The audio played since Start, in microseconds.
    virtual qint64 ProcessedUSecs() const = 0;
    /// Whether the output failed while playing (running short of audio is no failure).
    virtual bool Failed() const = 0;
};

/// Makes an output for audio in `format`; null when there is none to play
/// through (no device, no sound server, or the output module cannot be loaded).
using AudioOutputMaker = std::function<std::unique_ptr<AudioOutput>(const PcmFormat& format)>;

/// The system's default output, made by the output module. The module is
/// looked for where the programs install it, relative to the program's own
/// folder, and loaded at the first call; why it cannot be loaded goes to the log.
std::unique_ptr<AudioOutput> MakeDefaultAudioOutput(const PcmFormat& format);

/// Makes outputs through the output module at `modulePath`, loaded at the
/// first call once `AudioModuleProblem` finds nothing wrong with it (why it
/// cannot be loaded goes to the log); it makes none when it cannot be loaded.
AudioOutputMaker ModuleOutputMaker(const QString& modulePath);

/// Why the file at `path` must not be handed to the loader as the output
/// module, or "" when it may be: it must be a regular file (a FIFO would hold
/// the loader up), of a size a module can have, a shared object of this
/// program's ELF class, byte order and machine, whose program headers and
/// loaded segments lie inside the file (a file cut short would fault in the
/// loader). Looked at without waiting on the file.
QString AudioModuleProblem(const QString& path);

/// The function the module exports: a new output for `format` on the
/// system's default device, or null when there is none. The name carries the
/// interface's version, so that a module of another build is not taken.
using MakeAudioOutputFunction = AudioOutput* (*)(const PcmFormat* format);
inline constexpr char kMakeAudioOutputSymbol[] = "keld_make_audio_output_1";

}  // namespace keld::audio
