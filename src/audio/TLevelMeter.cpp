/*
 * Draws one channel's level as a lime bar with a yellow two-pixel peak mark, with both heights
 * taken from LevelBallistics at the meter's own elapsed time. Feed hands each level to the
 * ballistics with that time and starts a 30 ms repaint timer, which keeps repainting while the
 * peak falls and stops itself once the peak has reached 0.
 */
#include "TLevelMeter.h"

#include <QPainter>

namespace keld::audio {

namespace {
constexpr int kRepaintMs = 30;
}  // namespace

TLevelMeter::TLevelMeter(QWidget* parent) : QWidget(parent)
{
    elapsed_.start();
    repaint_.setInterval(kRepaintMs);
    connect(&repaint_, &QTimer::timeout, this, [this] {
        update();
        if (PeakLevel() <= 0.0) {
            repaint_.stop();  // nothing moves any more
        }
    });
}

void TLevelMeter::Feed(double level)
{
    ballistics_.Feed(level, elapsed_.elapsed());
    if (!repaint_.isActive()) {
        repaint_.start();
    }
    update();
}

void TLevelMeter::Reset()
{
    ballistics_.Reset();
    update();
}

void TLevelMeter::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 30, 36));
    const std::int64_t now = elapsed_.elapsed();
    const int h = height();
    // Bar and Peak are scaled by the height, so a bar of 0.5 on a 100-pixel meter fills its lower
    // 50 pixels.
    const int bar = static_cast<int>(ballistics_.Bar(now) * h);
    painter.fillRect(0, h - bar, width(), bar, QColor(0, 255, 0));  // lime
    const int peak = static_cast<int>(ballistics_.Peak(now) * h);
    if (peak > 0) {
        painter.fillRect(0, h - peak, width(), 2, QColor(255, 255, 0));
    }
}

}  // namespace keld::audio
