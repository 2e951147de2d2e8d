// Plays the "data" chunk of a WAVE file through the default audio output,
// streaming it from disk, and reports the peaks of what it sends.
#pragma once

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "audio/AudioOutput.h"

namespace keld::audio {

/// Hands the bytes [first, last) of a file to the output, whole frames at a
/// time, and measures the peak of each channel of what it hands over. After
/// them it hands over silence for as long as it is read, so the output never
/// runs dry: an output that runs dry at the end of its source drains its
/// stream, and with PulseAudio (Qt 6.4) the end of that drain can arrive after
/// the output was stopped and deleted. The player stops the output instead
/// once everything handed over has been played.
class DataChunkDevice final : public QIODevice {
    Q_OBJECT

public:
    DataChunkDevice(const QString& path, qint64 first, qint64 last, const PcmFormat& format);

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override { return false; }
    /// Whether all the bytes of the range have been handed over.
    bool AllDelivered() const { return remaining_ == 0; }
    /// Bytes of the range handed over so far.
    qint64 Delivered() const { return delivered_; }

    /// Receives the peaks (0.0 to 1.0) of the left and right channel of each
    /// piece handed over (mono: the same value twice).
    std::function<void(double left, double right)> OnPeaks;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    qint64 first_;
    qint64 remaining_;
    qint64 delivered_ = 0;
    PcmFormat format_;
};

/// The file player: states stopped, playing, and paused (a paused player also
/// counts as playing). Positions and lengths are in milliseconds.
class AudioFilePlayer final : public QObject {
    Q_OBJECT

public:
    enum StateFlag { Playing = 1, Paused = 2 };

    explicit AudioFilePlayer(QObject* parent = nullptr);
    ~AudioFilePlayer() override;

    /// Takes the file to play (stops first). False, with nothing playable,
    /// when it is not a WAVE file of 8-, 16- or 32-bit linear PCM (an empty
    /// path just leaves the player without a file).
    bool SetFileName(const QString& path);
    QString FileName() const { return path_; }

    void Play();
    void Stop();
    void Pause();
    /// Resumes after Pause.
    void Restart();

    /// The play position (while playing: where the output has got to).
    qint64 Position() const;
    /// Sets the position (clamped to 0 .. FileLength).
    void SetPosition(qint64 milliseconds);
    /// Where playback ends. A new value is taken only while stopped, clamped to FileLength.
    qint64 PlayLength() const { return playLength_; }
    void SetPlayLength(qint64 milliseconds);
    qint64 FileLength() const { return fileLength_; }

    /// 0 to 32768 (full): the output's volume is Volume / 32768.
    int Volume() const { return volume_; }
    void SetVolume(int volume);

    /// A combination of StateFlag.
    int State() const { return state_; }

    /// What makes the output at each Play (the system's default output unless
    /// replaced); a maker that gives none means there is none.
    void SetOutputMaker(AudioOutputMaker maker) { makeOutput_ = std::move(maker); }

signals:
    /// Peaks of the audio sent to the output (0.0 to 1.0, the volume applied)
    /// for level slot 1 (right channel) and slot 2 (left channel); both 0
    /// when playback stops.
    void Levels(double slot1, double slot2);
    /// Playback ended: by Stop or at the play length.
    void Stopped();
    /// Playback started at `milliseconds` (not a Restart after Pause).
    void Started(qint64 milliseconds);
    /// The output cannot be used (no sound server or device); said at every
    /// Play that finds it so, since that Play stays silent.
    void OutputFailed(const QString& message);

private:
    void Finish();
    void CheckEnd();
    /// Says that the output cannot be used and ends the Play that found it so.
    void FailOutput();
    qint64 FramesOf(qint64 milliseconds) const;

    QString path_;
    PcmFormat format_;
    qint64 dataFirst_ = 0;  ///< file position of the first sample byte
    qint64 dataBytes_ = 0;  ///< whole frames of the data chunk held by the file
    qint64 fileLength_ = 0;
    qint64 playLength_ = 0;
    qint64 position_ = 0;   ///< where playback (re)starts
    qint64 startedAt_ = 0;  ///< position when the running playback started
    qint64 endsAt_ = 0;     ///< play length of the running playback
    int volume_ = 32768;
    int state_ = 0;
    AudioOutputMaker makeOutput_;
    std::unique_ptr<AudioOutput> sink_;
    std::unique_ptr<DataChunkDevice> device_;
    QTimer endCheck_;
};

}  // namespace keld::audio
