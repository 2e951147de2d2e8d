// A vertical level meter: a lime bar with a yellow peak mark, for one channel,
// on a dBFS scale (LevelMeterScale draws the scale's marks beside it).
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "audio/LevelBallistics.h"

namespace keld::audio {

/// The lowest level a meter shows, in dBFS; its top is 0 dBFS.
inline constexpr double kMeterFloorDb = -60.0;

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    /// The time in milliseconds the meter moves by.
    using Clock = std::function<std::int64_t()>;

    /// `clock`: empty for the real time since the meter was made.
    explicit LevelMeter(QWidget* parent = nullptr, Clock clock = {});

    /// Where a level (0.0 to 1.0 of full scale) stands on the meter: 0.0 at
    /// kMeterFloorDb and below, 1.0 at 0 dBFS, even steps in dB between.
    static double Fraction(double level);

    /// A measured peak of the audio sent to the output, 0.0 to 1.0.
    void Feed(double level);
    /// Drops the meter to 0 at once.
    void Reset();
    /// The peak mark's level now.
    double PeakLevel() const { return ballistics_.Peak(clock_()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelBallistics ballistics_;
    QElapsedTimer elapsed_;
    Clock clock_;
    QTimer repaint_;
};

/// The dBFS marks of the meters beside it (0, -10, ... kMeterFloorDb), with
/// the values of every other one. It reaches kMargin above and below the
/// meters, so that the values at their ends have room.
class LevelMeterScale : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMargin = 5;

    explicit LevelMeterScale(QWidget* parent = nullptr);
    /// The height within the scale of `db` (dBFS), measured as the meters do.
    int MarkY(double db) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace keld::audio
