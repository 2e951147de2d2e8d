/*
 * Loads a wave file's audio on a worker thread and plays it through an AudioFilePlayer, keeping a
 * hidden widget's time label, an optional status label and two position callbacks in step.
 * StartLoading starts LoadThreadThread, which reads the whole file with ReadInBlocks, parses it
 * with ParseWave and builds energy data, reporting percentages through ReportProgress. The load's
 * end is queued back to the GUI thread, which hands over the data, clears the loading flag and
 * posts LoadFinishedEvent. While loading_ is set, the transport calls do nothing or only warn. A
 * 30 ms timer reports the position while playing, and the output's stop signal ends it and shows a
 * cue's stop text.
 */
#include "TMOPlayer.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

#include "ChunkIds.h"
#include "EnergyData.h"
#include "FileSystem.h"
#include "KeldSummary.h"
#include "RiffFile.h"

namespace keld::audio {

// Set by the constructor; the destructor clears it only while it still points to that player.
TMOPlayer* MOPlayer = nullptr;

namespace {

constexpr int kTickMs = 30;
// The least time between two progress calls sent from the worker to the GUI thread.
constexpr auto kProgressSpacing = std::chrono::milliseconds(15);
constexpr std::size_t kReadBlock = 512;
// 512 blocks of 512 bytes, 262144 bytes per read.
constexpr std::size_t kReadPiece = kReadBlock * 512;  // 256 KiB
const char* const kLoadingWarning = "ファイルの読み込み中です。";

/// The wave held in memory: format and the bytes of its data chunk.
struct MemoryWave {
    WaveFormat format;
    std::span<const std::uint8_t> samples;
};

// Finds the WAVE form, its fmt chunk and its data chunk (id in either case), then clamps the data
// to the buffer: DataPos 44 and Size 1000 in a 500-byte buffer give 456 sample bytes. The samples
// point into `bytes`, so that buffer must outlive `wave`. True only for PCM (tag 1) with at least
// one channel.
bool ParseWave(std::span<const std::uint8_t> bytes, MemoryWave& wave)
{
    MemoryByteView view(bytes.data(), bytes.size());
    RiffFile riff(view);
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
    const std::uint64_t first = std::min<std::uint64_t>(data.DataPos, bytes.size());
    const std::uint64_t size = std::min<std::uint64_t>(data.Size, bytes.size() - first);
    wave.samples = bytes.subspan(first, size);
    return wave.format.FormatTag == 1 && wave.format.Channels != 0;
}

}  // namespace

bool ReadInBlocks(const std::string& path, std::vector<std::uint8_t>& bytes,
                  const std::function<void(std::uint64_t block, int percent)>& afterBlock)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    struct stat info {};
    // When fstat fails the size is 0: the loop does not run and the result is an empty buffer,
    // still true.
    const std::uint64_t size = ::fstat(fd.Get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    bytes.resize(size);
    // The file comes in large pieces straight into the buffer; the progress
    // still follows the 512-byte blocks, as if each had been read on its own.
    const std::uint64_t blocks = size / kReadBlock;
    std::uint64_t count = 0;
    std::uint64_t block = 0;
    while (count < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, size - count));
        const ssize_t got = ReadFully(fd.Get(), bytes.data() + count, want);
        // A read error or a file shorter than its stated size ends the loop, and the buffer is
        // trimmed to what was read.
        if (got <= 0) {
            break;
        }
        count += static_cast<std::uint64_t>(got);
        // Every whole block now covered by `count` is passed, so one large piece can report up to
        // 512 blocks. With a 5120-byte file, block 1 reports 5 + 2 × 512 × 45 / 5120 = 14 and
        // block 9 reports 50.
        for (; block < blocks && (block + 1) * kReadBlock <= count; ++block) {
            if (block % 10 != 0 && afterBlock) {
                afterBlock(block, static_cast<int>(5 + (block + 1) * kReadBlock * 45 / size));
            }
        }
    }
    bytes.resize(count);
    return true;
}

// The widget stays hidden. Output failures become warnings, and the output's stop ends the
// position timer.
TMOPlayer::TMOPlayer(UserPrompt& prompt, ProgressSink* progress, QWidget* parent)
    : QWidget(parent), prompt_(prompt), progress_(progress)
{
    MOPlayer = this;
    hide();
    Label1 = new QLabel(QStringLiteral("00:00.000"), this);
    MMHiTimer1.setInterval(kTickMs);
    MMHiTimer1.setTimerType(Qt::PreciseTimer);
    connect(&MMHiTimer1, &QTimer::timeout, this, &TMOPlayer::MMHiTimer1Timer);
    connect(&MMAudioPlayer, &AudioFilePlayer::Stopped, this, &TMOPlayer::MMAudioPlayerStop);
    connect(&MMAudioPlayer, &AudioFilePlayer::OutputFailed, this,
            [this](const QString& message) { prompt_.Warning(message.toStdString()); });
}

TMOPlayer::~TMOPlayer()
{
    // The worker calls into this object, so it must have finished before the object goes.
    if (loadThread_) {
        loadThread_->wait();
    }
    if (MOPlayer == this) {
        MOPlayer = nullptr;
    }
}

void TMOPlayer::SetLoadTarget(QObject* mainWindow, std::function<void(int)> setTag)
{
    mainWindow_ = mainWindow;
    setTag_ = std::move(setTag);
}

bool TMOPlayer::Loading() const
{
    return loading_;
}

void TMOPlayer::StartLoading(const QString& path, const std::string& fileName, EnergyReceiver target)
{
    if (progress_ != nullptr) {
        progress_->Begin("読み込み中　");
    }
    // The progress window is told to begin even when a load runs; the running load goes on
    // untouched.
    if (Loading()) {
        return;
    }
    if (loadThread_) {
        // The previous worker may still be exiting after its end was handed over; it must finish
        // before its QThread is replaced.
        loadThread_->wait();
    }
    // Starting at 0 makes the worker's first report of 5 differ, so it is not dropped as a repeat.
    lastProgress_ = 0;
    pendingProgress_ = -1;
    lastProgressCall_ = {};
    loading_ = true;
    loadThread_.reset(
        QThread::create(&TMOPlayer::LoadThreadThread, this, path.toStdString(), fileName, std::move(target)));
    loadThread_->start(QThread::LowPriority);
}

void TMOPlayer::ReportProgress(int percent)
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
    // When a call is already queued, it will show this newer pending value, so nothing else is
    // needed.
    if (progressCallQueued_ || now - lastProgressCall_ < kProgressSpacing) {
        return;
    }
    progressCallQueued_ = true;
    lastProgressCall_ = now;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before showing, so a report that arrives meanwhile can queue the
            // next call.
            progressCallQueued_ = false;
            ShowPendingProgress();
        },
        Qt::QueuedConnection);
}

void TMOPlayer::ShowPendingProgress()
{
    // Taking the value and leaving -1 keeps one percentage from being shown twice.
    const int percent = pendingProgress_.exchange(-1);
    if (percent != -1 && progress_ != nullptr) {
        progress_->SetProgress(percent);
    }
}

void TMOPlayer::LoadThreadThread(std::string path, std::string fileName, EnergyReceiver target)
{
    ReportProgress(5);
    std::vector<std::uint8_t> bytes;
    MemoryWave wave;
    std::vector<std::uint8_t> energy;
    const bool loaded = ReadInBlocks(path, bytes, [this](std::uint64_t, int percent) { ReportProgress(percent); })
                        && ParseWave(bytes, wave);
    if (loaded) {
        const auto frameBytes = static_cast<std::uint64_t>(wave.format.BlockAlign);
        // Only 16-bit frames of exactly two bytes per channel are counted; any other layout builds
        // energy data from 0 frames. Stereo with BlockAlign 4 and 1,000,000 sample bytes gives
        // 250,000 frames.
        const bool sixteenBit = wave.format.BitsPerSample == 16 && frameBytes == 2U * wave.format.Channels;
        const std::uint64_t frames =
            sixteenBit ? std::min<std::uint64_t>(wave.samples.size() / frameBytes, INT32_MAX) : 0;
        energy = BuildEnergyData(fileName, wave.format.Channels, static_cast<std::int32_t>(frames), wave.samples,
                                 [this](int percent) { ReportProgress(percent); });
    }
    // The end, in this order on the GUI thread: the data handed over, the
    // loading flag cleared, the end posted to the main window.
    const int rate = static_cast<int>(wave.format.SamplesPerSec);
    QMetaObject::invokeMethod(
        this,
        [this, loaded, rate, energy = std::move(energy), target = std::move(target)]() mutable {
            if (loaded && target) {
                // The record bytes are what follows the header, or 0 when the data is shorter: 568
                // + 4000 bytes give 4000.
                const auto records =
                    static_cast<std::uint32_t>(energy.size() - std::min<std::size_t>(energy.size(), kEnergyHeaderSize));
                target(std::move(energy), records, rate);
            }
            // Shows a percentage still held back by the spacing before the load is marked as
            // ended.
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

void TMOPlayer::PlayFrom(int milliseconds)
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    // A start at 0 plays on from the current position, which PlayRange relies on after its own
    // seek; any other value, negative ones included, stops first and then seeks.
    if (milliseconds != 0) {
        MMAudioPlayer.Stop();
        MMAudioPlayer.SetPosition(std::max(milliseconds, 0));
    }
    MMHiTimer1.start();
    MMAudioPlayer.Play();
}

void TMOPlayer::PlayRange(int from, int until, const QString& stopText)
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    MMAudioPlayer.Stop();
    // If the output still reports playing after Stop, the range is not started.
    if (IsPlaying()) {
        return;
    }
    // Clears the stop text, which is then set for this range, with `until` as the new play length.
    ResetPlayLength();
    MMAudioPlayer.SetPlayLength(until);
    StopText = stopText;
    // Position first, then play from it: PlayFrom(0) would not seek to a range starting at 0.
    MMAudioPlayer.SetPosition(std::max(from, 0));
    PlayFrom(0);
}

void TMOPlayer::StopPlayback()
{
    if (Loading()) {
        prompt_.Warning(kLoadingWarning);
        return;
    }
    MMAudioPlayer.Stop();
    MMHiTimer1.stop();
}

void TMOPlayer::SeekTo(int milliseconds)
{
    // Ignored while loading or playing; otherwise the play length returns to the file's and the
    // stop text is cleared.
    if (Loading() || IsPlaying()) {
        return;
    }
    ResetPlayLength();
    MMAudioPlayer.SetPosition(std::max(milliseconds, 0));
}

void TMOPlayer::ResetPlayLength()
{
    MMAudioPlayer.SetPlayLength(MMAudioPlayer.FileLength());
    StopText.clear();
}

bool TMOPlayer::IsPlaying() const
{
    return (MMAudioPlayer.State() & AudioFilePlayer::Playing) != 0;
}

void TMOPlayer::SetPositionCallback(int kind, PositionCallback callback)
{
    // Kind 1 is the panel's callback and kind 2 the main one; any other kind is ignored.
    if (kind == 1) {
        PanelCallback = callback;
    } else if (kind == 2) {
        MainCallback = callback;
    }
}

void TMOPlayer::MMAudioPlayerStop()
{
    MMHiTimer1.stop();
    // The stop text is only set by PlayRange, so only a cue preview shows it on stopping.
    if (!StopText.isEmpty()) {
        if (StatusLabel) {
            StatusLabel->setText(StopText);
        }
        emit PlayTimeShown(StopText);
    }
}

void TMOPlayer::MMHiTimer1Timer()
{
    // Stopped for the report and restarted only while still playing, so the first tick after
    // playback ends reports the final position and ends the ticking.
    MMHiTimer1.stop();
    const auto position = static_cast<int>(MMAudioPlayer.Position());
    const qint64 length = MMAudioPlayer.PlayLength();
    // 1500 ms of a 6000 ms play length gives 0.25; a zero length gives 0.
    const double ratio = length > 0 ? static_cast<double>(position) / static_cast<double>(length) : 0.0;
    if (PanelCallback != nullptr) {
        PanelCallback(QString(), position, ratio);
    }
    if (MainCallback != nullptr) {
        MainCallback(QString(), position, ratio);
    }
    MMSliderChange(position);
    if (IsPlaying()) {
        MMHiTimer1.start();
    }
}

QString TMOPlayer::PlayTimeText(int milliseconds)
{
    // 3,725,430 ms gives 3725 seconds and 43 hundredths, shown as 01:02:05.43; 65536 seconds wrap
    // to 0.
    const int hundredths = (milliseconds % 1000) * 100 / 1000;
    const auto seconds = static_cast<std::uint16_t>(milliseconds / 1000);
    return QString::asprintf("%02d:%02d:%02d.%02d", (seconds / 60) / 60, (seconds / 60) % 60, seconds % 60, hundredths);
}

void TMOPlayer::MMSliderChange(int position)
{
    MMSliderPosition = position;
    const QString text = PlayTimeText(position);
    Label1->setText(text);
    // The status label is a QPointer, so a label that has been destroyed is skipped.
    if (StatusLabel) {
        StatusLabel->setText(text);
    }
    emit PlayTimeShown(text);
}

}  // namespace keld::audio
