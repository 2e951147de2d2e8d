#include "audio/PlaybackEngine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string_view>

#include <fcntl.h>

#include "audio/EnergyData.h"
#include "model/ByteSource.h"
#include "model/ChunkIds.h"
#include "model/FileSystem.h"
#include "model/KeldSummary.h"
#include "model/RiffFile.h"

namespace keld::audio {

namespace {

constexpr int kTickMs = 30;
constexpr auto kProgressSpacing = std::chrono::milliseconds(15);
constexpr std::uint64_t kReadBlock = 512;  // the block the load's percentages count in
const char* const kLoadingWarning = "ファイルの読み込み中です。";

/// Where a wave's samples lie: its format and its data chunk, clamped to the file.
struct WaveSamples {
    WaveFormat format;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
};

/// Reads the format and finds the data chunk of the wave `file`; false when
/// it has neither or is not PCM with at least one channel.
bool FindWaveSamples(ByteSource& file, WaveSamples& wave)
{
    RiffFile riff(file);
    RiffChunk form;
    RiffChunk fmt;
    RiffChunk data;
    if (!riff.FindRiffForm(kWaveForm, form) || !riff.FindChunk(form, kFmtId, fmt)
        || !riff.FindChunkEitherCase(form, kDataId, kDataUpperId, data)) {
        return false;
    }
    std::uint8_t format[WaveFormat::kSize] = {};
    riff.ReadData(fmt, 0, format, sizeof format);
    wave.format = WaveFormat::FromBytes(format);
    wave.position = std::min<std::uint64_t>(data.DataPos, file.Size());
    wave.size = std::min<std::uint64_t>(data.Size, file.Size() - wave.position);
    return wave.format.FormatTag == 1 && wave.format.Channels != 0;
}

/// The worker's part of a load: the header of the wave `path` read from the
/// file, then its samples streamed from the file through the energy builder
/// into `energy` (16-bit samples only: others give the header alone), the
/// load's percentages to `report`. False, with nothing built, when the file
/// cannot be opened or is not a PCM wave; `format` is the file's then too.
bool LoadEnergy(const std::string& path, std::string_view fileName, WaveFormat& format,
                std::vector<std::uint8_t>& energy, std::function<void(int)> report)
{
    // A plain open: a pipe keeps the load waiting until it is fed, as any reader.
    const std::unique_ptr<ByteSource> file = DescriptorSource(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    if (!file) {
        return false;
    }
    WaveSamples wave;
    const bool parsed = FindWaveSamples(*file, wave);
    format = wave.format;
    const auto frameBytes = static_cast<std::uint64_t>(format.BlockAlign);
    const bool sixteenBit = parsed && format.BitsPerSample == 16 && frameBytes == 2U * format.Channels;
    const std::uint64_t samples = sixteenBit ? wave.size : 0;
    const auto frames =
        static_cast<std::int32_t>(sixteenBit ? std::min<std::uint64_t>(samples / frameBytes, INT32_MAX) : 0);
    LoadProgress progress(file->Size(), EnergyRecordCount(format.Channels, frames), std::move(report));
    if (parsed) {
        // A read that fails or a file cut short meanwhile leaves what was built before.
        BuildEnergyDataFromDescriptor(
            file->Descriptor(), wave.position, samples, fileName, format.Channels, energy,
            [&progress](std::uint64_t done, std::uint64_t total) { progress.Advance(done, total); });
    }
    progress.Finish();
    return parsed;
}

}  // namespace

LoadProgress::LoadProgress(std::uint64_t fileSize, std::uint64_t energyBlocks, std::function<void(int percent)> report)
    : fileSize_(fileSize), fileBlocks_(fileSize / kReadBlock), energyBlocks_(energyBlocks), report_(std::move(report))
{
}

void LoadProgress::Advance(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) {
        return;
    }
    done = std::min(done, total);
    const std::uint64_t steps = fileBlocks_ + energyBlocks_;
    // steps × done / total without overflow for any size a wave's data can have.
    ReportUpTo(steps / total * done + steps % total * done / total);
}

void LoadProgress::Finish()
{
    ReportUpTo(fileBlocks_ + energyBlocks_);
}

void LoadProgress::ReportUpTo(std::uint64_t step)
{
    // Steps without a percentage come at most two in a row (a multiple of 10
    // ending the file's blocks, then the energy data's first block).
    for (std::uint64_t s = step; s > next_ && s + 3 > step; --s) {
        const int percent = PercentOf(s - 1);
        if (percent >= 0) {
            report_(percent);
            break;
        }
    }
    next_ = std::max(next_, step);
}

int LoadProgress::PercentOf(std::uint64_t step) const
{
    if (step < fileBlocks_) {
        return step % 10 == 0 ? -1 : static_cast<int>(5 + (step + 1) * kReadBlock * 45 / fileSize_);
    }
    const std::uint64_t block = step - fileBlocks_;
    return block % 20 == 0 ? -1 : static_cast<int>(50 + block * 40 / energyBlocks_);
}

PlaybackEngine::PlaybackEngine(UserPrompt& prompt, QObject* parent) : QObject(parent), prompt_(prompt)
{
    tick_.setInterval(kTickMs);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &PlaybackEngine::Tick);
    connect(&output_, &AudioFilePlayer::Stopped, this, &PlaybackEngine::OutputStopped);
    connect(&output_, &AudioFilePlayer::Levels, this, &PlaybackEngine::LevelsChanged);
    connect(&output_, &AudioFilePlayer::Started, this, &PlaybackEngine::Started);
    connect(&output_, &AudioFilePlayer::OutputFailed, this,
            [this](const QString& message) { prompt_.Warning(message.toStdString()); });
}

PlaybackEngine::~PlaybackEngine()
{
    if (loadThread_) {
        loadThread_->wait();
    }
}

bool PlaybackEngine::Loading() const
{
    return loading_;
}

void PlaybackEngine::StartLoading(const QString& path, const std::string& fileName, EnergyReceiver target)
{
    emit LoadBegun();
    if (Loading()) {
        return;
    }
    if (loadThread_) {
        loadThread_->wait();
    }
    lastProgress_ = 0;
    pendingProgress_ = -1;
    lastProgressCall_ = {};
    loading_ = true;
    loadThread_.reset(
        QThread::create(&PlaybackEngine::LoadOnWorker, this, path.toStdString(), fileName, std::move(target)));
    loadThread_->start(QThread::LowPriority);
}

void PlaybackEngine::ReportProgress(int percent)
{
    // The worker only notes the percentage; a call crosses to the GUI thread
    // when none waits there and the last one left at least a frame's time ago.
    // The call shows the latest percentage, and the load's end shows the last
    // one, so a fast load does not flood the GUI thread with repaints.
    if (lastProgress_.exchange(percent) == percent) {
        return;
    }
    pendingProgress_ = percent;
    const auto now = std::chrono::steady_clock::now();
    if (progressCallQueued_ || now - lastProgressCall_ < kProgressSpacing) {
        return;
    }
    progressCallQueued_ = true;
    lastProgressCall_ = now;
    QMetaObject::invokeMethod(
        this,
        [this] {
            progressCallQueued_ = false;
            ShowPendingProgress();
        },
        Qt::QueuedConnection);
}

void PlaybackEngine::ShowPendingProgress()
{
    const int percent = pendingProgress_.exchange(-1);
    if (percent != -1) {
        emit LoadProgressed(percent);
    }
}

void PlaybackEngine::LoadOnWorker(std::string path, std::string fileName, EnergyReceiver target)
{
    ReportProgress(5);
    WaveFormat format;
    std::vector<std::uint8_t> energy;
    const bool loaded = LoadEnergy(path, fileName, format, energy, [this](int percent) { ReportProgress(percent); });
    // The end, in this order on the GUI thread: the data handed over, the
    // loading flag cleared, the end reported.
    const int rate = static_cast<int>(format.SamplesPerSec);
    QMetaObject::invokeMethod(
        this,
        [this, loaded, rate, energy = std::move(energy), target = std::move(target)]() mutable {
            if (loaded && target) {
                const auto records =
                    static_cast<std::uint32_t>(energy.size() - std::min<std::size_t>(energy.size(), kEnergyHeaderSize));
                target(std::move(energy), records, rate);
            }
            ShowPendingProgress();
            loading_ = false;
            emit LoadFinished();
        },
        Qt::QueuedConnection);
}

void PlaybackEngine::TakeFile(const QString& path)
{
    output_.SetFileName(path);
    stopText_.clear();
}

void PlaybackEngine::WarnLoading()
{
    prompt_.Warning(kLoadingWarning);
}

void PlaybackEngine::PlayFrom(int milliseconds)
{
    if (Loading()) {
        WarnLoading();
        return;
    }
    if (milliseconds != 0) {
        output_.Stop();
        output_.SetPosition(std::max(milliseconds, 0));
    }
    tick_.start();
    output_.Play();
}

void PlaybackEngine::PlayRange(int from, int until, const QString& stopText)
{
    if (Loading()) {
        WarnLoading();
        return;
    }
    output_.Stop();
    if (IsPlaying()) {
        return;
    }
    ResetPlayLength();
    output_.SetPlayLength(until);
    stopText_ = stopText;
    // Position first, then play from it: PlayFrom(0) would not seek to a range starting at 0.
    output_.SetPosition(std::max(from, 0));
    PlayFrom(0);
}

void PlaybackEngine::StopPlayback()
{
    if (Loading()) {
        WarnLoading();
        return;
    }
    output_.Stop();
    tick_.stop();
}

void PlaybackEngine::Stop()
{
    stopText_.clear();
    output_.Stop();
    output_.SetPlayLength(output_.FileLength());
}

void PlaybackEngine::Pause()
{
    ResetPlayLength();
    output_.Pause();
}

void PlaybackEngine::Resume()
{
    ResetPlayLength();
    output_.Restart();
}

void PlaybackEngine::SeekTo(int milliseconds)
{
    if (Loading() || IsPlaying()) {
        return;
    }
    ResetPlayLength();
    output_.SetPosition(std::max(milliseconds, 0));
}

void PlaybackEngine::ResetPlayLength()
{
    output_.SetPlayLength(output_.FileLength());
    stopText_.clear();
}

bool PlaybackEngine::IsPlaying() const
{
    return (output_.State() & AudioFilePlayer::Playing) != 0;
}

void PlaybackEngine::ShowStoppedAt(int milliseconds)
{
    tick_.stop();
    const qint64 length = output_.PlayLength();
    ShowPosition(milliseconds, length > 0 ? static_cast<double>(milliseconds) / static_cast<double>(length) : 0.0);
}

void PlaybackEngine::OutputStopped()
{
    tick_.stop();
    if (!stopText_.isEmpty()) {
        emit PlayTimeShown(stopText_);
    }
    emit Stopped();
}

void PlaybackEngine::Tick()
{
    tick_.stop();
    const auto position = static_cast<int>(output_.Position());
    const qint64 length = output_.PlayLength();
    ShowPosition(position, length > 0 ? static_cast<double>(position) / static_cast<double>(length) : 0.0);
    if (IsPlaying()) {
        tick_.start();
    }
}

void PlaybackEngine::ShowPosition(int position, double ratio)
{
    shownPosition_ = position;
    emit PositionChanged(position, ratio);
    emit PlayTimeShown(PlayTimeText(position));
}

QString PlaybackEngine::PlayTimeText(int milliseconds)
{
    const int hundredths = (milliseconds % 1000) * 100 / 1000;
    const auto seconds = static_cast<std::uint16_t>(milliseconds / 1000);
    return QString::asprintf("%02d:%02d:%02d.%02d", (seconds / 60) / 60, (seconds / 60) % 60, seconds % 60, hundredths);
}

}  // namespace keld::audio
