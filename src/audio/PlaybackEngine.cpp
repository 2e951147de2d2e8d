#include "audio/PlaybackEngine.h"

#include <QCoreApplication>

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

PlaybackEngine* MOPlayer = nullptr;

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

PlaybackEngine::PlaybackEngine(UserPrompt& prompt, ProgressSink* progress, QWidget* parent)
    : QWidget(parent), prompt_(prompt), progress_(progress)
{
    MOPlayer = this;
    hide();
    Label1 = new QLabel(QStringLiteral("00:00.000"), this);
    MMHiTimer1.setInterval(kTickMs);
    MMHiTimer1.setTimerType(Qt::PreciseTimer);
    connect(&MMHiTimer1, &QTimer::timeout, this, &PlaybackEngine::MMHiTimer1Timer);
    connect(&MMAudioPlayer, &AudioFilePlayer::Stopped, this, &PlaybackEngine::MMAudioPlayerStop);
    connect(&MMAudioPlayer, &AudioFilePlayer::OutputFailed, this,
            [this](const QString& message) { prompt_.Warning(message.toStdString()); });
}

PlaybackEngine::~PlaybackEngine()
{
    if (loadThread_) {
        loadThread_->wait();
    }
    if (MOPlayer == this) {
        MOPlayer = nullptr;
    }
}

void PlaybackEngine::SetLoadTarget(QObject* mainWindow, std::function<void(int)> setTag)
{
    mainWindow_ = mainWindow;
    setTag_ = std::move(setTag);
}

bool PlaybackEngine::Loading() const
{
    return loading_;
}

void PlaybackEngine::StartLoading(const QString& path, const std::string& fileName, EnergyReceiver target)
{
    if (progress_ != nullptr) {
        progress_->Begin("読み込み中　");
    }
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
        QThread::create(&PlaybackEngine::LoadThreadThread, this, path.toStdString(), fileName, std::move(target)));
    loadThread_->start(QThread::LowPriority);
}

void PlaybackEngine::ReportProgress(int percent)
{
    // The worker only notes the percentage; a call crosses to the GUI thread
    // when none waits there and the last one left at least a frame's time ago.
    // The call shows the latest percentage, and the load's end shows the last
    // one, so a fast load does not flood the GUI thread with repaints.
    if (progress_ == nullptr || lastProgress_.exchange(percent) == percent) {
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
    if (percent != -1 && progress_ != nullptr) {
        progress_->SetProgress(percent);
    }
}

void PlaybackEngine::LoadThreadThread(std::string path, std::string fileName, EnergyReceiver target)
{
    ReportProgress(5);
    WaveFormat format;
    std::vector<std::uint8_t> energy;
    const bool loaded = LoadEnergy(path, fileName, format, energy, [this](int percent) { ReportProgress(percent); });
    // The end, in this order on the GUI thread: the data handed over, the
    // loading flag cleared, the end posted to the main window.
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
            if (setTag_) {
                setTag_(0);
            }
            if (mainWindow_) {
                QCoreApplication::postEvent(mainWindow_, new LoadFinishedEvent);
            }
        },
        Qt::QueuedConnection);
}

void PlaybackEngine::PlayFrom(int milliseconds)
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    if (milliseconds != 0) {
        MMAudioPlayer.Stop();
        MMAudioPlayer.SetPosition(std::max(milliseconds, 0));
    }
    MMHiTimer1.start();
    MMAudioPlayer.Play();
}

void PlaybackEngine::PlayRange(int from, int until, const QString& stopText)
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    MMAudioPlayer.Stop();
    if (IsPlaying()) {
        return;
    }
    ResetPlayLength();
    MMAudioPlayer.SetPlayLength(until);
    StopText = stopText;
    // Position first, then play from it: PlayFrom(0) would not seek to a range starting at 0.
    MMAudioPlayer.SetPosition(std::max(from, 0));
    PlayFrom(0);
}

void PlaybackEngine::StopPlayback()
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    MMAudioPlayer.Stop();
    MMHiTimer1.stop();
}

void PlaybackEngine::SeekTo(int milliseconds)
{
    if (Loading() || IsPlaying()) {
        return;
    }
    ResetPlayLength();
    MMAudioPlayer.SetPosition(std::max(milliseconds, 0));
}

void PlaybackEngine::ResetPlayLength()
{
    MMAudioPlayer.SetPlayLength(MMAudioPlayer.FileLength());
    StopText.clear();
}

bool PlaybackEngine::IsPlaying() const
{
    return (MMAudioPlayer.State() & AudioFilePlayer::Playing) != 0;
}

void PlaybackEngine::SetPositionCallback(int kind, PositionCallback callback)
{
    if (kind == 1) {
        PanelCallback = callback;
    } else if (kind == 2) {
        MainCallback = callback;
    }
}

void PlaybackEngine::MMAudioPlayerStop()
{
    MMHiTimer1.stop();
    if (!StopText.isEmpty()) {
        if (StatusLabel) {
            StatusLabel->setText(StopText);
        }
        emit PlayTimeShown(StopText);
    }
}

void PlaybackEngine::MMHiTimer1Timer()
{
    MMHiTimer1.stop();
    const auto position = static_cast<int>(MMAudioPlayer.Position());
    const qint64 length = MMAudioPlayer.PlayLength();
    const double ratio = length > 0 ? static_cast<double>(position) / static_cast<double>(length) : 0.0;
    if (PanelCallback != nullptr) {
        PanelCallback(QString(), position, ratio);
    }
    if (MainCallback != nullptr) {
        MainCallback(QString(), position, ratio);
    }
    MMSliderChange(position);
    emit PlayPositionChanged(position);
    if (IsPlaying()) {
        MMHiTimer1.start();
    }
}

QString PlaybackEngine::PlayTimeText(int milliseconds)
{
    const int hundredths = (milliseconds % 1000) * 100 / 1000;
    const auto seconds = static_cast<std::uint16_t>(milliseconds / 1000);
    return QString::asprintf("%02d:%02d:%02d.%02d", (seconds / 60) / 60, (seconds / 60) % 60, seconds % 60, hundredths);
}

void PlaybackEngine::MMSliderChange(int position)
{
    MMSliderPosition = position;
    const QString text = PlayTimeText(position);
    Label1->setText(text);
    if (StatusLabel) {
        StatusLabel->setText(text);
    }
    emit PlayTimeShown(text);
}

}  // namespace keld::audio
