// A vertical level meter: a lime bar with a yellow peak mark, for one channel.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "LevelBallistics.h"

namespace keld::audio {

class TLevelMeter : public QWidget {
    Q_OBJECT

public:
    explicit TLevelMeter(QWidget* parent = nullptr);

    /// A measured peak of the audio sent to the output, 0.0 to 1.0.
    void Feed(double level);
    /// Drops the meter to 0 at once.
    void Reset();
    /// The peak mark's level now.
    double PeakLevel() const { return ballistics_.Peak(elapsed_.elapsed()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelBallistics ballistics_;
    QElapsedTimer elapsed_;
    QTimer repaint_;
};

}  // namespace keld::audio
