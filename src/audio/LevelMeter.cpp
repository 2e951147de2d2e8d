/*
 * Draws one channel's level as a bar and peak mark on a dB scale, with a separate scale widget
 * beside it. LevelMeter passes each fed level and its clock's time to LevelBallistics, and every
 * paint asks it for the bar and peak at that moment, so a timer has to keep repainting while they
 * fall.
 */
#include "audio/LevelMeter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace keld::audio {

namespace {
constexpr int kRepaintMs = 30;
}  // namespace

LevelMeter::LevelMeter(QWidget* parent, Clock clock) : QWidget(parent), clock_(std::move(clock))
{
    elapsed_.start();
    if (!clock_) {
        // elapsed_ is started above, so default times count from construction.
        clock_ = [this] {
            return elapsed_.elapsed();
        };
    }
    repaint_.setInterval(kRepaintMs);
    connect(&repaint_, &QTimer::timeout, this, [this] {
        update();
        // The peak is never below the bar, so at 0 nothing moves and repaints can stop; Feed
        // starts the timer again.
        if (PeakLevel() <= 0.0) {
            repaint_.stop();  // nothing moves any more
        }
    });
}

double LevelMeter::Fraction(double level)
{
    if (!(level > 0.0)) {
        return 0.0;
    }
    // Example: level 0.1 is -20 dB, giving (-20 + 60) / 60 = 0.667; a 120-pixel meter draws an
    // 80-pixel bar.
    const double db = 20.0 * std::log10(std::min(level, 1.0));
    return std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0, 1.0);
}

void LevelMeter::Feed(double level)
{
    ballistics_.Feed(level, clock_());
    if (!repaint_.isActive()) {
        repaint_.start();
    }
    update();
}

void LevelMeter::Reset()
{
    ballistics_.Reset();
    update();
}

void LevelMeter::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 30, 36));
    const std::int64_t now = clock_();
    const int h = height();
    const int bar = static_cast<int>(Fraction(ballistics_.Bar(now)) * h);
    painter.fillRect(0, h - bar, width(), bar, QColor(0, 255, 0));  // lime
    const int peak = static_cast<int>(Fraction(ballistics_.Peak(now)) * h);
    if (peak > 0) {
        painter.fillRect(0, h - peak, width(), 2, QColor(255, 255, 0));
    }
}

LevelMeterScale::LevelMeterScale(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through the scale to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int LevelMeterScale::MarkY(double db) const
{
    const int h = height() - 2 * kMargin;
    const double fraction = std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0, 1.0);
    // The min keeps the floor mark on the last row: with height 110, h is 100 and -60 dB gives 5 +
    // 99, while -20 dB gives 5 + 100 - 66 = 39.
    return kMargin + std::min(h - static_cast<int>(fraction * h), h - 1);  // the meters' bar top at that level
}

void LevelMeterScale::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(QColor(226, 232, 238));  // light, on the dark header
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    constexpr int kTick = 3;
    // Ticks every 10 dB from 0 to -60; labels only at 0, -20, -40 and -60.
    for (int db = 0; db >= static_cast<int>(kMeterFloorDb); db -= 10) {
        const int y = MarkY(db);
        painter.drawLine(0, y, kTick - 1, y);
        if (db % 20 == 0) {
            painter.drawText(QRect(kTick + 1, y - kMargin, width() - kTick - 1, 2 * kMargin + 1),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::number(db));
        }
    }
}

}  // namespace keld::audio
