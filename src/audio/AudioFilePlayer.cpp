/*
 * Streams the PCM frames of a WAVE file's data chunk from disk to an audio output, and turns what
 * it hands over into level signals. SetFileName checks the format through KeldFile and records
 * where the whole frames of the data chunk lie. Play turns the position and play length from
 * milliseconds into byte offsets, opens a DataChunkDevice over that range, then asks the output
 * maker for a sink and starts it. A 10 ms timer runs CheckEnd, which ends playback through Finish
 * once the sink has played every delivered frame or has failed.
 */
#include "audio/AudioFilePlayer.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/KeldFile.h"

namespace keld::audio {

namespace {

// Poll period of CheckEnd, so the end is noticed up to this long after the last frame has played.
constexpr int kEndCheckMs = 10;
const char* const kNoOutput = "音声出力装置を使用できません。再生することはできません。";

/// Peak magnitude 0.0 to 1.0 of sample `index` of the piece.
double SampleLevel(const char* data, qint64 index, int bytesPerSample)
{
    // 8-bit samples are unsigned around 128, so 0 gives 1.0 and 255 gives 127/128. Signed widths
    // divide by the size of the most negative value, so only that value gives exactly 1.0.
    switch (bytesPerSample) {
    case 1:
        return std::abs(static_cast<int>(static_cast<unsigned char>(data[index])) - 128) / 128.0;
    case 2:
        return std::abs(static_cast<int>(qFromLittleEndian<qint16>(data + 2 * index))) / 32768.0;
    case 4:
        return std::abs(static_cast<double>(qFromLittleEndian<qint32>(data + 4 * index))) / 2147483648.0;
    default:
        return 0;
    }
}

}  // namespace

// A range with last before first leaves 0 bytes, so the device hands over only silence.
DataChunkDevice::DataChunkDevice(const QString& path, qint64 first, qint64 last, const PcmFormat& format)
    : file_(path), first_(first), remaining_(std::max<qint64>(0, last - first)), format_(format)
{
}

bool DataChunkDevice::open(OpenMode mode)
{
    // The seek comes before QIODevice::open, so a file that cannot be reached at first_ leaves the
    // device closed and Play drops it.
    if (!file_.open(QIODevice::ReadOnly) || !file_.seek(first_)) {
        return false;
    }
    return QIODevice::open(mode);
}

qint64 DataChunkDevice::bytesAvailable() const
{
    // Once the range is spent this is only the QIODevice buffer, yet readData keeps giving
    // silence.
    return remaining_ + QIODevice::bytesAvailable();
}

qint64 DataChunkDevice::readData(char* data, qint64 maxSize)
{
    // At least 1, so the rounding below never divides by zero for a format without channels.
    const int frameBytes = std::max(1, format_.BytesPerFrame());
    if (remaining_ == 0) {
        // Rounded down to whole frames: maxSize 1000 with 6-byte frames gives 996. 8-bit silence
        // is 0x80, the unsigned midpoint.
        const qint64 silence = maxSize / frameBytes * frameBytes;
        std::memset(data, format_.bytesPerSample == 1 ? 0x80 : 0, static_cast<std::size_t>(silence));
        return silence;
    }
    // maxSize 4097 with 4-byte frames asks for 4096; a maxSize smaller than one frame reads
    // nothing.
    const qint64 want = std::min(maxSize, remaining_) / frameBytes * frameBytes;
    if (want <= 0) {
        return 0;
    }
    const qint64 got = file_.read(data, want) / frameBytes * frameBytes;
    if (got <= 0) {
        remaining_ = 0;  // the file ended early: silence from here
        // This recursion runs once: remaining_ is now 0, so the silence branch answers.
        return readData(data, maxSize);
    }
    remaining_ -= got;
    delivered_ += got;
    // Only the first two channels are measured: sample i goes to the left slot when i % channels
    // is 0 and to the right when it is 1. For stereo 16-bit, 8 bytes hold samples 0 and 2 (left)
    // and 1 and 3 (right).
    if (OnPeaks) {
        const int channels = std::max(1, format_.channels);
        double peaks[2] = {0, 0};
        const qint64 samples = got / format_.bytesPerSample;
        for (qint64 i = 0; i < samples; ++i) {
            const int slot = channels >= 2 && (i % channels) == 1 ? 1 : 0;
            if ((i % channels) < 2) {
                peaks[slot] = std::max(peaks[slot], SampleLevel(data, i, format_.bytesPerSample));
            }
        }
        OnPeaks(peaks[0], channels >= 2 ? peaks[1] : peaks[0]);
    }
    return got;
}

AudioFilePlayer::AudioFilePlayer(QObject* parent) : QObject(parent), makeOutput_(MakeDefaultAudioOutput)
{
    endCheck_.setInterval(kEndCheckMs);
    connect(&endCheck_, &QTimer::timeout, this, &AudioFilePlayer::CheckEnd);
}

AudioFilePlayer::~AudioFilePlayer()
{
    // device_ is declared after sink_, so it is destroyed first; the sink is stopped here so it no
    // longer pulls from a device being destroyed.
    endCheck_.stop();
    if (sink_) {
        sink_->Stop();
    }
}

bool AudioFilePlayer::SetFileName(const QString& path)
{
    // A running playback ends here and emits Stopped before the old file is dropped.
    Stop();
    path_.clear();
    fileLength_ = playLength_ = position_ = 0;
    if (path.isEmpty()) {
        return false;
    }
    SilentPrompt silent;
    KeldFile file(path.toStdString(), silent, KeldFile::kOpenPerOperation);
    // Each reader must return 1 before the summary is used.
    if (file.State() == 0 || file.ReadFormat() != 1 || file.ReadDataPosition() != 1) {
        return false;
    }
    const WaveFormat& wave = file.Summary.Format;
    PcmFormat format;
    format.sampleRate = static_cast<int>(wave.SamplesPerSec);
    format.channels = wave.Channels;
    format.bytesPerSample = wave.BitsPerSample / 8;
    // The sampleRate test catches a SamplesPerSec too large for int. BlockAlign must match the
    // frame size used for every offset.
    if (wave.FormatTag != 1 || (wave.BitsPerSample != 8 && wave.BitsPerSample != 16 && wave.BitsPerSample != 32)
        || wave.Channels == 0 || wave.SamplesPerSec == 0 || format.sampleRate <= 0
        || wave.BlockAlign != format.BytesPerFrame()) {
        return false;
    }
    const qint64 fileSize = QFileInfo(path).size();
    dataFirst_ =
        static_cast<qint64>(std::min<std::uint64_t>(file.Summary.DataPosition, static_cast<std::uint64_t>(fileSize)));
    // A chunk claiming more than the file holds plays only the bytes present. For a 1000-byte file
    // with data at 44 claiming 4000 bytes, 956 are held: 239 frames of 4 bytes.
    const qint64 held = std::min<qint64>(file.Summary.DataSize, fileSize - dataFirst_);
    dataBytes_ = held / format.BytesPerFrame() * format.BytesPerFrame();
    format_ = format;
    path_ = path;
    // Truncated: 100 frames at 44100 Hz give 2 ms.
    fileLength_ =
        static_cast<qint64>(static_cast<double>(dataBytes_) / format.BytesPerFrame() * 1000.0 / format.sampleRate);
    playLength_ = fileLength_;
    return true;
}

qint64 AudioFilePlayer::FramesOf(qint64 milliseconds) const
{
    // Truncates: 1 ms at 44100 Hz is 44 frames.
    return static_cast<qint64>(static_cast<double>(milliseconds) * format_.sampleRate / 1000.0);
}

void AudioFilePlayer::Play()
{
    // Does nothing while playing or paused; Restart resumes a pause.
    if (state_ != 0 || path_.isEmpty()) {
        return;
    }
    const qint64 frameBytes = format_.BytesPerFrame();
    // At 44100 Hz stereo 16-bit, 500 ms is 22050 frames, so playback starts 88200 bytes past
    // dataFirst_. Both ends are capped at the data's end.
    const qint64 first = dataFirst_ + std::min(FramesOf(position_) * frameBytes, dataBytes_);
    const qint64 last = dataFirst_ + std::min(FramesOf(playLength_) * frameBytes, dataBytes_);
    startedAt_ = position_;
    endsAt_ = playLength_;
    // Nothing to play, so the position moves to the play length and Stopped is emitted without
    // Started.
    if (last <= first) {
        position_ = std::max(position_, playLength_);
        emit Stopped();
        return;
    }
    // The data first: an output (the module loaded, a device asked for) is
    // made only for a file that can be read.
    device_ = std::make_unique<DataChunkDevice>(path_, first, last, format_);
    device_->OnPeaks = [this](double left, double right) {
        const double gain = volume_ / 32768.0;
        // Slot 1 is the right channel, so the arguments are swapped; the gain makes levels follow
        // the volume.
        emit Levels(right * gain, left * gain);
    };
    if (!device_->open(QIODevice::ReadOnly)) {
        device_.reset();
        emit Stopped();
        return;
    }
    // No maker, or a maker that returns null, both count as no output.
    sink_ = makeOutput_ ? makeOutput_(format_) : nullptr;
    if (!sink_) {
        device_.reset();
        FailOutput();
        return;
    }
    sink_->SetVolume(volume_ / 32768.0);
    if (!sink_->Start(device_.get())) {
        sink_.reset();
        device_.reset();
        FailOutput();
        return;
    }
    state_ = Playing;
    endCheck_.start();
    emit Started(startedAt_);
}

void AudioFilePlayer::FailOutput()
{
    emit OutputFailed(QString::fromUtf8(kNoOutput));
    emit Stopped();
}

void AudioFilePlayer::CheckEnd()
{
    // While paused ProcessedUSecs stops advancing, so the check just waits.
    if (!sink_ || !device_ || (state_ & Paused) != 0) {
        return;
    }
    const bool sinkFailed = sink_->Failed();
    // Done once the output has played every frame of the range, compared in
    // whole frames rather than ms: at 44.1 kHz the frames of a range in ms
    // rarely last a whole number of ms.
    const qint64 sentUs = device_->Delivered() / format_.BytesPerFrame() * 1000000 / format_.sampleRate;
    if (sinkFailed || (device_->AllDelivered() && sink_->ProcessedUSecs() >= sentUs)) {
        // Set before Finish clears the state, so Position reports the end of the range.
        position_ = endsAt_;
        Finish();
    }
}

void AudioFilePlayer::Finish()
{
    // The timer stops first, then the sink is stopped and released before the device it reads
    // from.
    endCheck_.stop();
    if (sink_) {
        sink_->Stop();
    }
    sink_.reset();
    device_.reset();
    state_ = 0;
    emit Levels(0, 0);
    emit Stopped();
}

void AudioFilePlayer::Stop()
{
    if (state_ == 0) {
        return;
    }
    // Read before Finish clears state_, since afterwards Position would only return position_.
    position_ = Position();
    Finish();
}

void AudioFilePlayer::Pause()
{
    if (state_ == Playing && sink_) {
        sink_->Suspend();
        state_ = Playing | Paused;
    }
}

void AudioFilePlayer::Restart()
{
    if (state_ == (Playing | Paused) && sink_) {
        sink_->Resume();
        state_ = Playing;
    }
}

qint64 AudioFilePlayer::Position() const
{
    if (state_ != 0 && sink_) {
        // Capped at endsAt_, because the device keeps feeding silence after the range.
        return std::min(startedAt_ + sink_->ProcessedUSecs() / 1000, endsAt_);
    }
    return position_;
}

void AudioFilePlayer::SetPosition(qint64 milliseconds)
{
    const bool playing = state_ != 0;
    // A running playback restarts at the new position, emitting Stopped, then Started.
    if (playing) {
        Stop();
    }
    position_ = std::clamp<qint64>(milliseconds, 0, fileLength_);
    if (playing) {
        Play();
    }
}

void AudioFilePlayer::SetPlayLength(qint64 milliseconds)
{
    // Ignored while playing or paused, because the running range was fixed at Play.
    if (state_ == 0) {
        playLength_ = std::clamp<qint64>(milliseconds, 0, fileLength_);
    }
}

void AudioFilePlayer::SetVolume(int volume)
{
    // 16384 gives an output volume of 0.5.
    volume_ = std::clamp(volume, 0, 32768);
    if (sink_) {
        sink_->SetVolume(volume_ / 32768.0);
    }
}

}  // namespace keld::audio
