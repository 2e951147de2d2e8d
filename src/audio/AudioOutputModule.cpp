// The output module: the system's default audio output through the
// multimedia library, loaded by MakeDefaultAudioOutput at the first play.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "audio/AudioOutput.h"

namespace keld::audio {

namespace {

// Adapts a QAudioSink to AudioOutput; the sink pulls its audio from the device passed to Start.
class SinkOutput final : public AudioOutput {
public:
    SinkOutput(const QAudioDevice& device, const QAudioFormat& format) : sink_(device, format) {}
    // Stopping on destruction keeps the sink from reading its source afterwards.
    ~SinkOutput() override { sink_.stop(); }

    bool Start(QIODevice* source) override
    {
        sink_.start(source);
        // Success is judged by the sink's error state right after start.
        return sink_.error() == QAudio::NoError;
    }
    void Stop() override { sink_.stop(); }
    void Suspend() override { sink_.suspend(); }
    void Resume() override { sink_.resume(); }
    void SetVolume(double volume) override { sink_.setVolume(volume); }
    qint64 ProcessedUSecs() const override { return sink_.processedUSecs(); }
    // An underrun only means the source ran short, so CheckEnd does not end playback on it.
    bool Failed() const override { return sink_.error() != QAudio::NoError && sink_.error() != QAudio::UnderrunError; }

private:
    QAudioSink sink_;
};

}  // namespace

}  // namespace keld::audio

// C linkage keeps this name unmangled, so it matches kMakeAudioOutputSymbol for the loader.
// Returns null when there is no default device or the sample width is not 1, 2 or 4; otherwise the
// caller owns the new output.
extern "C" Q_DECL_EXPORT keld::audio::AudioOutput* keld_make_audio_output_1(const keld::audio::PcmFormat* pcm)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return nullptr;
    }
    QAudioFormat format;
    format.setSampleRate(pcm->sampleRate);
    format.setChannelCount(pcm->channels);
    switch (pcm->bytesPerSample) {
    case 1:
        format.setSampleFormat(QAudioFormat::UInt8);
        break;
    case 2:
        format.setSampleFormat(QAudioFormat::Int16);
        break;
    case 4:
        format.setSampleFormat(QAudioFormat::Int32);
        break;
    default:
        return nullptr;
    }
    return new keld::audio::SinkOutput(device, format);
}
