/*
 * Draws a loudness check as a graph and turns clicks on it into play requests. ShowCheck keeps a
 * copy of the check and widens the loudness scale to fit its levels. paintEvent draws the scale,
 * then, clipped to the plot, the shading, the curve, the cue marks and the play line. XOf and YOf
 * map frames and LKFS values to pixels, and FrameAt inverts XOf for the mouse handlers. A press on
 * the plot arms pressed_, and only a release that is also on the plot emits PlayFromFrame.
 */
#include "converter/LoudnessCurvePanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "audio/WaveformRenderer.h"
#include "model/KeldFile.h"
#include "ui/UiLook.h"

namespace keld::converter {

namespace {

// Room around the plot for the loudness scale (left) and the time scale (below).
constexpr int kLeftMargin = 40;
constexpr int kRightMargin = 6;
constexpr int kTopMargin = 6;
constexpr int kBottomMargin = 18;

/// Steps of the loudness and the time scale.
constexpr double kLoudnessStep = 5.0;

// The band and silence colours carry alpha (60 and 70) because they are drawn over the grid, which
// must stay visible through them.
const QColor kPlotFill{0x17, 0x1D, 0x24};
const QColor kGrid{0x33, 0x3E, 0x4B};
const QColor kScaleInk{0x4A, 0x55, 0x61};
const QColor kBand{0x3C, 0xE0, 0x6A, 60};
const QColor kSilence{0x9A, 0xA4, 0xAF, 70};
const QColor kIntegrated{0xF0, 0xA3, 0x30};
const QColor kCurve{0xE6, 0xEC, 0xF2};

QColor MarkColour(int cue)
{
    // Takes its colour from the waveform renderer so each cue has the same colour in both panels.
    return QColor::fromRgb(audio::WaveformRenderer::MarkerColor(cue));
}

/// A step of the time scale that gives about five to ten ticks over `seconds`.
double TimeStep(double seconds)
{
    // Returns the first step that gives ten ticks or fewer: 45 s tries 45, 22.5, then 9, so the
    // step is 5. Any span over 600 s gets 120.
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0}) {
        if (seconds / step <= 10.0) {
            return step;
        }
    }
    return 120.0;
}

}  // namespace

LoudnessCurvePanel::LoudnessCurvePanel(QWidget* parent) : QWidget(parent)
{
    setFont(ui::TextFont(10));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("ショートタームラウドネスのグラフ（クリックでその位置から再生）"));
}

void LoudnessCurvePanel::ShowCheck(const ConverterCheck& check)
{
    check_ = check;
    // The scale keeps the target band and the integrated line in view, with room around them.
    const check::Rule& band = check.rules[check::RuleId::Loudness];
    // Starts from the default -5 to -45 and only ever widens. Each present level gets at least one
    // 5 LKFS step of room, rounded out to a multiple of 5: an integrated level of -50 gives
    // floor(-55/5)*5 = -55 as the bottom, and a level of -2 gives ceil(3/5)*5 = 5 as the top.
    top_ = -5.0;
    bottom_ = -45.0;
    for (const std::optional<double>& level : {band.min, band.max, check.facts.loudness.integrated}) {
        if (level) {
            top_ = std::max(top_, std::ceil((*level + kLoudnessStep) / kLoudnessStep) * kLoudnessStep);
            bottom_ = std::min(bottom_, std::floor((*level - kLoudnessStep) / kLoudnessStep) * kLoudnessStep);
        }
    }
    update();
}

void LoudnessCurvePanel::Clear()
{
    // With no check, paintEvent draws only the empty plot and its loudness scale, and FrameAt
    // refuses every click.
    check_.reset();
    playFrame_.reset();
    update();
}

void LoudnessCurvePanel::SetPlayFrame(std::optional<std::uint64_t> frame)
{
    // Repaints only on a change, so repeated reports of the same position cost nothing.
    if (frame != playFrame_) {
        playFrame_ = frame;
        update();
    }
}

QRect LoudnessCurvePanel::PlotRect() const
{
    return rect().adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

std::optional<std::uint64_t> LoudnessCurvePanel::FrameAt(int x) const
{
    const QRect plot = PlotRect();
    // Returns none when there is no check, the span is empty or x is off the plot.
    if (!check_ || check_->facts.spanTo <= check_->facts.spanFrom || x < plot.left() || x > plot.right()) {
        return std::nullopt;
    }
    const std::uint64_t length = check_->facts.spanTo - check_->facts.spanFrom;
    // The plot's last pixel column stands for the span's last frame.
    const double fraction = plot.width() > 1 ? static_cast<double>(x - plot.left()) / (plot.width() - 1) : 0.0;
    const auto offset = static_cast<std::uint64_t>(std::llround(fraction * static_cast<double>(length - 1)));
    return check_->facts.spanFrom + offset;
}

std::optional<double> LoudnessCurvePanel::XOf(std::uint64_t frame) const
{
    if (!check_ || check_->facts.spanTo <= check_->facts.spanFrom) {
        return std::nullopt;
    }
    const QRect plot = PlotRect();
    // The inverse of FrameAt. For a one-frame span, length is 0 and every frame lands on the left
    // edge. Frames before the span give an x left of the plot.
    const double length = static_cast<double>(check_->facts.spanTo - check_->facts.spanFrom - 1);
    const double offset = static_cast<double>(frame) - static_cast<double>(check_->facts.spanFrom);
    return plot.left() + (length > 0 ? offset / length : 0.0) * (plot.width() - 1);
}

double LoudnessCurvePanel::YOf(double lkfs) const
{
    const QRect plot = PlotRect();
    // The value is clamped so out-of-range levels stick to the edges. With top -5 and bottom -45,
    // -25 LKFS gives 0.5, halfway down.
    const double fraction = std::clamp((top_ - lkfs) / (top_ - bottom_), 0.0, 1.0);
    return plot.top() + fraction * (plot.height() - 1);
}

void LoudnessCurvePanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect plot = PlotRect();
    // The fill and scale are drawn before the check test, so an empty panel still shows its axes.
    painter.fillRect(plot, kPlotFill);
    DrawScale(painter, plot);
    if (!check_) {
        return;
    }
    painter.save();
    // Clipping keeps the shading, curve and marks out of the scale margins. The matching restore
    // also undoes the clip before the next paint.
    painter.setClipRect(plot);
    DrawShading(painter, plot);
    DrawCurve(painter);
    DrawMarks(painter, plot);
    if (playFrame_) {
        // The play line is drawn only when its frame falls inside the plot.
        if (const std::optional<double> x = XOf(*playFrame_); x && *x >= plot.left() && *x <= plot.right()) {
            painter.fillRect(QRectF(std::floor(*x), plot.top(), 1, plot.height()), Qt::white);
        }
    }
    painter.restore();
}

void LoudnessCurvePanel::DrawScale(QPainter& painter, const QRect& plot) const
{
    painter.setFont(font());
    // The 0.01 slack makes sure the line at bottom_ is drawn even if repeated subtraction drifts
    // slightly below it.
    for (double level = top_; level >= bottom_ - 0.01; level -= kLoudnessStep) {
        const double y = std::round(YOf(level));
        painter.fillRect(QRectF(plot.left(), y, plot.width(), 1), kGrid);
        painter.setPen(kScaleInk);
        painter.drawText(QRectF(0, y - 7, kLeftMargin - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(level, 'f', 0));
    }
    // Time ticks need a sample rate to turn seconds into frames.
    if (!check_ || check_->facts.format.SamplesPerSec == 0) {
        return;
    }
    const check::Facts& f = check_->facts;
    const double seconds = f.SpanSeconds();
    const double step = TimeStep(seconds);
    // The 1e-9 slack keeps the tick at exactly the span's length. Each tick sits at t*rate frames
    // after spanFrom.
    for (double t = 0; t <= seconds + 1e-9; t += step) {
        const auto frame = f.spanFrom + static_cast<std::uint64_t>(std::llround(t * f.format.SamplesPerSec));
        const double x = std::round(XOf(frame).value_or(plot.left()));
        painter.fillRect(QRectF(x, plot.bottom() + 1, 1, 3), kScaleInk);
        painter.setPen(kScaleInk);
        painter.drawText(QRectF(x - 20, plot.bottom() + 3, 40, 14), Qt::AlignCenter,
                         QString::number(t, 'f', 0) + QStringLiteral("s"));
    }
}

void LoudnessCurvePanel::DrawShading(QPainter& painter, const QRect& plot) const
{
    const check::Facts& f = check_->facts;
    // The target band across the whole span; a missing limit leaves that side open.
    const check::Rule& band = check_->rules[check::RuleId::Loudness];
    // The band is drawn only when there is at least one limit. A missing max extends it to the
    // plot top, and a missing min to just below the plot bottom.
    if (band.min || band.max) {
        const double upper = band.max ? YOf(*band.max) : plot.top();
        const double lower = band.min ? YOf(*band.min) : plot.bottom() + 1.0;
        painter.fillRect(QRectF(plot.left(), upper, plot.width(), lower - upper), kBand);
    }
    // The silence at the head and the tail of the span.
    const auto shade = [&](std::uint64_t from, std::uint64_t to) {
        const double left = XOf(from).value_or(plot.left());
        const double right = XOf(to).value_or(plot.left());
        painter.fillRect(QRectF(left, plot.top(), std::max(right - left, 1.0), plot.height()), kSilence);
    };
    if (f.headFrames && *f.headFrames > 0) {
        // Head and tail lengths are capped at the span length, so the head never runs past spanTo
        // and the tail never starts before spanFrom.
        shade(f.spanFrom, f.spanFrom + std::min(*f.headFrames, f.spanTo - f.spanFrom));
    }
    if (f.tailFrames && *f.tailFrames > 0) {
        shade(f.spanTo - std::min(*f.tailFrames, f.spanTo - f.spanFrom), f.spanTo);
    }
    if (f.loudness.integrated) {
        const double y = std::round(YOf(*f.loudness.integrated));
        painter.setPen(QPen(kIntegrated, 1.5, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right() + 1.0, y));
    }
}

void LoudnessCurvePanel::DrawCurve(QPainter& painter) const
{
    // A point where the window held only digital silence breaks the line.
    const check::LoudnessCurve& curve = check_->curve;
    QPainterPath path;
    bool drawing = false;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const float lkfs = curve.points[i];
        // Point i is placed i+1 steps after firstFrame, so the first point sits one step into the
        // curve. A non-finite value, or a frame with no x, ends the current stroke, and the next
        // point starts a new one.
        const std::uint64_t frame = curve.firstFrame + (i + 1) * std::uint64_t{curve.stepFrames};
        const std::optional<double> x = XOf(frame);
        if (!x || !std::isfinite(lkfs)) {
            drawing = false;
            continue;
        }
        const QPointF point(*x, YOf(lkfs));
        if (drawing) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            drawing = true;
        }
    }
    // Antialiasing is on only for the curve and is switched off afterwards, so the mark rectangles
    // drawn next keep sharp edges.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kCurve, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void LoudnessCurvePanel::DrawMarks(QPainter& painter, const QRect& plot) const
{
    // As the waveform panel draws them: two pixel columns left of the mark's
    // x, from two rows below the top to two above the bottom, in the cue's colour.
    const check::Facts& f = check_->facts;
    // The array order matches the cue index passed to MarkColour: start 0, standby 1, end 2, stop
    // 3.
    const std::array<std::uint32_t, 4> marks{f.start, f.standby, f.end, f.stop};
    for (int cue = 0; cue < 4; ++cue) {
        const std::uint32_t offset = marks[static_cast<std::size_t>(cue)];
        // Cues without an offset, or outside the span, are not drawn.
        if (offset == kNoOffset || offset < f.spanFrom || offset > f.spanTo) {
            continue;
        }
        const int x =
            std::clamp(static_cast<int>(std::lround(XOf(offset).value_or(plot.left()))), plot.left() + 1, plot.right());
        painter.fillRect(QRect(x - 1, plot.top() + 2, 2, plot.height() - 4), MarkColour(cue));
    }
}

void LoudnessCurvePanel::mousePressEvent(QMouseEvent* event)
{
    // The press is armed only for a left click on the plot while a span is shown.
    pressed_ = event->button() == Qt::LeftButton && FrameAt(event->position().toPoint().x()).has_value()
               && PlotRect().contains(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void LoudnessCurvePanel::mouseReleaseEvent(QMouseEvent* event)
{
    // exchange clears pressed_ on every left release. A play request goes out only when both the
    // press and the release land on the plot.
    if (event->button() == Qt::LeftButton && std::exchange(pressed_, false)) {
        const QPoint at = event->position().toPoint();
        if (const std::optional<std::uint64_t> frame = FrameAt(at.x()); frame && PlotRect().contains(at)) {
            emit PlayFromFrame(*frame);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace keld::converter
