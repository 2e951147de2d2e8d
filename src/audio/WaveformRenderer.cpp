#include "WaveformRenderer.h"

#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <algorithm>
#include <cmath>
#include <utility>

namespace keld::audio {

namespace {

/// Records at the end of the energy data that are not drawn (mono: six),
/// and one more for the part of a record that the audio does not fill.
constexpr double kUndrawnRecords = 7.0;

std::uint32_t U32At(const std::array<std::uint8_t, kEnergyHeaderSize>& header, std::size_t offset)
{
    return static_cast<std::uint32_t>(header[offset]) | static_cast<std::uint32_t>(header[offset + 1]) << 8
           | static_cast<std::uint32_t>(header[offset + 2]) << 16
           | static_cast<std::uint32_t>(header[offset + 3]) << 24;
}

/// Runs `draw` with a painter on `image` (nothing on an empty image).
template <typename Draw>
void PaintOn(QImage& image, Draw draw)
{
    if (image.isNull()) {
        return;
    }
    QPainter painter(&image);
    draw(painter, image.width(), image.height());
}

/// The column of a position that may lie far outside a strip: truncated, and
/// kept within a range that QPainter's coordinates handle (such columns are
/// off the strip either way).
int Column(double x)
{
    constexpr double kFar = 1 << 24;
    return static_cast<int>(std::clamp(x, -kFar, kFar));
}

}  // namespace

std::uint32_t WaveformRenderer::CountBlocks(std::uint32_t recordBytes, std::uint32_t channels,
                                            std::uint32_t bytesPerValue)
{
    const std::uint64_t record = std::uint64_t{channels} * bytesPerValue;
    if (recordBytes <= 12 || record == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>((recordBytes - 12U) / record);
}

void WaveformRenderer::SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate)
{
    EnergyStream = std::move(energy);
    Header.fill(0);
    std::copy_n(EnergyStream.begin(), std::min(EnergyStream.size(), Header.size()), Header.begin());
    SampleRate = sampleRate;
    BlockCount = CountBlocks(recordBytes, Channels(), BytesPerValue());
    FramesPerBlock = U32At(Header, kEnergyFramesPerBlockAt);
    TotalScaled = 1000.0 * FramesPerBlock * BlockCount;
    CursorHidden = true;
}

std::uint32_t WaveformRenderer::Channels() const
{
    return U32At(Header, kEnergyChannelsAt);
}

std::uint32_t WaveformRenderer::BytesPerValue() const
{
    return U32At(Header, kEnergyBytesPerValueAt);
}

std::uint16_t WaveformRenderer::ValueAt(std::size_t offset) const
{
    // A record byte count larger than the data leaves the missing values 0.
    const std::size_t at = kEnergyHeaderSize + offset;
    if (at + 2 > EnergyStream.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(EnergyStream[at] | EnergyStream[at + 1] << 8);
}

void WaveformRenderer::ResizeStrips(QSize left, QSize right)
{
    const std::array<QSize, 2> sizes{left, right};
    for (std::size_t i = 0; i < images_.size(); ++i) {
        if (images_[i].size() == sizes[i]) {
            continue;
        }
        images_[i] = sizes[i].isEmpty() ? QImage() : QImage(sizes[i], QImage::Format_RGB32);
        images_[i].fill(QColor(kStripBackground));
        CursorHidden = true;
    }
}

QImage WaveformRenderer::Stacked() const
{
    const QImage& left = images_[kLeft];
    const QImage& right = images_[kRight];
    QImage both(std::max(left.width(), right.width()), left.height() + right.height(), QImage::Format_RGB32);
    if (both.isNull()) {
        return both;
    }
    both.fill(QColor(kStripBackground));
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(0, left.height(), right);
    return both;
}

void WaveformRenderer::ClearWaveform()
{
    for (QImage& image : images_) {
        PaintOn(image, [](QPainter& painter, int width, int height) {
            painter.fillRect(0, 0, width, height, QColor(kStripBackground));
            painter.setPen(QPen(QColor(kGuideLineColor), 1));
            const int quarter = height / 4;
            painter.drawLine(0, quarter, width, quarter);
            painter.drawLine(0, 3 * quarter, width, 3 * quarter);
        });
    }
}

void WaveformRenderer::DrawWaveform(int zoom)
{
    if (!HasData() || TotalScaled == 0) {
        return;
    }
    CursorHidden = true;
    ZoomFactor = zoom;
    const double width = images_[kLeft].width();
    if (zoom != 0) {
        PixelsPerBlock = width / BlockCount / zoom;
        if (PixelsPerBlock == 0) {
            PixelsPerBlock = 1.0;
        }
    }
    ScrollScale = width / (0.1 * TotalScaled);

    // One zigzag per strip: for the first record of each pixel column a
    // stroke from the value to its mirror image, joined to the one before.
    const std::uint32_t valueBytes = BytesPerValue();
    const std::size_t recordBytes = std::size_t{Channels()} * valueBytes;
    const bool stereo = Channels() >= 2;
    const auto scale = static_cast<std::uint32_t>(VerticalScale);
    const int heightL = images_[kLeft].height();
    const int heightR = images_[kRight].height();
    std::array<std::vector<QLine>, 2> lines;
    std::array<QPoint, 2> pen{QPoint(0, heightL / 2), QPoint(0, heightR / 2)};
    const auto lineTo = [&lines, &pen](Strip strip, int x, int y) {
        lines[strip].emplace_back(pen[strip], QPoint(x, y));
        pen[strip] = QPoint(x, y);
    };
    int last = -1;
    for (std::uint32_t p = 0; p < BlockCount; ++p) {
        const int x = Column(p * PixelsPerBlock);
        if (x == last) {
            continue;
        }
        last = x;
        const std::size_t record = std::size_t{p} * recordBytes;
        const std::uint32_t valueL = ValueAt(record);
        const std::uint32_t valueR = stereo ? ValueAt(record + valueBytes) : valueL;
        // Unsigned 32-bit arithmetic; a value beyond the strip is clipped.
        const auto yL = static_cast<int>(static_cast<std::uint32_t>(heightL) * (valueL * scale + 32768U) / 65535U);
        const auto yR = static_cast<int>(static_cast<std::uint32_t>(heightR) * (valueR * scale + 32768U) / 65535U);
        lineTo(kLeft, x, yL);
        lineTo(kLeft, x, heightL - yL);
        lineTo(kRight, x, yR);
        lineTo(kRight, x, heightR - yR);
    }
    for (std::size_t i = 0; i < images_.size(); ++i) {
        PaintOn(images_[i], [&](QPainter& painter, int, int) {
            painter.setPen(QPen(QColor(kWaveColor), 1));
            painter.drawLines(lines[i].data(), static_cast<int>(lines[i].size()));
        });
    }
    DrawMarkers();
}

void WaveformRenderer::DrawMarkers()
{
    const int width = images_[kLeft].width();
    const double seconds = BlockCount * FramesPerBlock / SampleRate;
    // The records left undrawn at the end of the data (at most six, and the
    // part of one that the data does not fill) lie right of the strip; a cue
    // among them, as a rule the STOP cue at the very end, is drawn at the
    // strip's right edge. Only a cue further out is not drawn.
    const double undrawn = kUndrawnRecords * FramesPerBlock / SampleRate * width / seconds;
    for (int i = 0; i < MarkerList.size(); ++i) {
        const double at = ParseMarkerTime(MarkerList[i]) * 0.01 * width / seconds;
        if (std::isnan(at) || at >= width + std::max(2.0, undrawn)) {
            continue;  // right of the strip (the pen is two pixels wide, left of x)
        }
        const int x = std::clamp(Column(at), 2, std::max(width, 2));
        QPen pen(MarkerColor(i), 2);
        pen.setCapStyle(Qt::FlatCap);
        for (QImage& image : images_) {
            PaintOn(image, [&](QPainter& painter, int, int height) {
                painter.setPen(pen);
                painter.drawLine(x, 2, x, height - 2);
            });
        }
    }
}

void WaveformRenderer::XorCursorLine(int x)
{
    for (QImage& image : images_) {
        PaintOn(image, [x](QPainter& painter, int, int height) {
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(QPen(QColor(kCursorXor), 1));
            painter.drawLine(x, 0, x, height);
        });
    }
}

void WaveformRenderer::DrawCursor(int x)
{
    if (!CursorHidden) {
        XorCursorLine(CursorX);
    }
    CursorHidden = false;
    XorCursorLine(x);
    CursorX = x;
}

int WaveformRenderer::ParseMarkerTime(QStringView text)
{
    const auto part = [text](qsizetype from) {
        bool ok = false;
        const int value = text.mid(from, 2).toInt(&ok);
        return ok ? value : 0;
    };
    return ((part(0) * 60 + part(3)) * 60 + part(6)) * 100 + part(9);
}

QColor WaveformRenderer::MarkerColor(int line)
{
    static constexpr std::array<QRgb, 4> kColors{0xF1E86C, 0xF49DF8, 0x6EC9F2, 0x9BF26E};
    return QColor(kColors[static_cast<std::size_t>(std::clamp(line, 0, 3))]);
}

}  // namespace keld::audio
