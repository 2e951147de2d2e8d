// The CHECK page's graph of the measured span: the short-term loudness over
// time against the rules' target band, the integrated loudness as a line,
// the cue marks as the waveform panel draws them, the head and tail silence
// shaded and the play position. A click on it asks to play from the frame
// under the pointer.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

#include "converter/ConverterCheck.h"

namespace keld::converter {

class LoudnessCurvePanel : public QWidget {
    Q_OBJECT

public:
    explicit LoudnessCurvePanel(QWidget* parent = nullptr);

    /// Shows the span, the curve and the figures of `check`.
    void ShowCheck(const ConverterCheck& check);
    /// Shows nothing (an empty plot).
    void Clear();
    /// Draws the play position at `frame` of the data; none hides it.
    void SetPlayFrame(std::optional<std::uint64_t> frame);
    std::optional<std::uint64_t> PlayFrame() const { return playFrame_; }

    /// Where the span is drawn, in widget coordinates.
    QRect PlotRect() const;
    /// The frame of the data under x, when x lies on the plot of a span.
    std::optional<std::uint64_t> FrameAt(int x) const;
    /// The x of `frame` of the data (outside the plot when outside the span);
    /// none without a span.
    std::optional<double> XOf(std::uint64_t frame) const;
    /// The y of `lkfs` on the loudness scale, clamped to the plot.
    double YOf(double lkfs) const;

signals:
    /// A click on the plot: play from `frame` of the data.
    void PlayFromFrame(quint64 frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawScale(QPainter& painter, const QRect& plot) const;
    void DrawShading(QPainter& painter, const QRect& plot) const;
    void DrawCurve(QPainter& painter) const;
    void DrawMarks(QPainter& painter, const QRect& plot) const;

    std::optional<ConverterCheck> check_;
    std::optional<std::uint64_t> playFrame_;
    double top_ = -5.0;      ///< LKFS at the plot's top
    double bottom_ = -45.0;  ///< LKFS at the plot's bottom
    bool pressed_ = false;   ///< the left button went down on the plot
};

}  // namespace keld::converter
