/*
 * Builds a waveform widget from nested frames, two strip widgets, two zoom sliders, a scroll bar
 * and a time label, and places them by hand in Relayout. All drawing goes into Canvas, a
 * WaveformRenderer; the strips only show its images from paintEvent, after PaintCanvas has redrawn
 * the waveform and cursor. PositionScroll's value is the cursor's column in strip pixels. Strip
 * drags, the player's position reports and zoom changes all set it, and its valueChanged runs
 * FollowScroll, which draws the cursor and the time. A loading flag lets setters keep their data
 * but skip drawing, and an optional player is stopped, seeked or started from mouse releases.
 */
#include "audio/WaveformPanel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>
#include <QStringList>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/PixelImageView.h"

namespace keld::audio {

namespace {

// Geometry at the default size (731 x 155). OuterFrame is the whole panel with a
// border of 2; InnerArea fills it. In InnerArea: StripBase (left, above GaugeArea), ZoomArea
// (15 wide, right of StripBase) and GaugeArea (14 high, at the bottom). In StripBase,
// inside its bevel and border of 4: LeftStripFrame (61 high) over RightStripFrame (the rest).
// Strips lie 3 pixels inside LeftStripFrame and RightStripFrame (bevel and border of 2).
constexpr int kPanel3Border = 2;
// Width of ZoomArea and of the VerticalZoom slider and label inside it; StripBase gets the inner
// width less this.
constexpr int kPanel2Width = 15;
// Height of GaugeArea and of every control placed in it.
constexpr int kPanel1Height = 14;
constexpr int kBaseBottomGap = 2;  ///< between StripBase and GaugeArea
constexpr int kBaseInset = 5;      ///< StripBase's bevel and border
// Fixed height of LeftStripFrame; RightStripFrame takes whatever height StripBase has left, 64 at
// the default size.
constexpr int kStripFrameHeight = 61;
constexpr int kStripInset = 3;  ///< LeftStripFrame's and RightStripFrame's bevel and border
// Height of the VerticalZoom slider; its label sits directly below, at y 62.
constexpr int kGaugeHeight = 62;
constexpr int kScaleLabelHeight = 26;  ///< two lines: "X" over the factor
// At the default inner width of 727 this leaves PositionScroll 727 - 248 = 479 wide.
constexpr int kScrollBarRoom = 248;    ///< GaugeArea's width beside PositionScroll (479 of 727)
constexpr int kTimeLabelWidth = 80;
const QString kFirstTimeText = QStringLiteral("00:00:00:00");  ///< the time label before any file

// Fill colour of StripBase, applied through its palette together with autoFillBackground.
constexpr QRgb kBaseColor = 0xE4E4E4;

/// The whole-number part of `value`, kept within [low, high]; NaN gives `low`.
int TruncClamped(double value, int low, int high)
{
    // The negated test is true for NaN as well as for values below low, so both give low. The cast
    // runs only inside [low, high), where it cannot overflow; (3.7, 0, 10) gives 3, (-0.5, 0, 10)
    // gives 0.
    if (!(value >= low)) {
        return low;
    }
    if (value >= high) {
        return high;
    }
    return static_cast<int>(value);
}

// A child frame with the given object name and style and a line width of 1; the parent owns it
// through Qt's object tree.
QFrame* MakeFrame(QWidget* parent, const char* name, int shape)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(shape);
    frame->setLineWidth(1);
    return frame;
}

// A centred label with a 10-pixel font, used for the time and both zoom factors.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    return label;
}

}  // namespace

/// One strip: shows its canvas image and passes the mouse to the panel.
class WaveStrip final : public QWidget {
public:
    // The strip is a descendant of the panel and is deleted with it, so panel_ stays valid for the
    // strip's whole life.
    WaveStrip(WaveformPanel* panel, WaveformRenderer::Strip strip, QWidget* parent, const char* name)
        : QWidget(parent), panel_(panel), strip_(strip)
    {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Each strip's paint redraws the whole canvas first, so repainting both strips redraws it
        // twice; while loading, PaintCanvas returns false and no image is drawn.
        if (panel_->PaintCanvas()) {
            QPainter(this).drawImage(0, 0, ImageView(panel_->Canvas.Image(strip_)));
        }
    }
    // The panel works in global coordinates, so a drag that starts on one strip may continue over
    // the other.
    void mousePressEvent(QMouseEvent* event) override { panel_->StripMousePress(event); }
    void mouseMoveEvent(QMouseEvent* event) override { panel_->StripMouseMove(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { panel_->StripMouseRelease(event); }

private:
    WaveformPanel* panel_;
    WaveformRenderer::Strip strip_;
};

WaveformPanel::WaveformPanel(QWidget* parent, QSize size) : QWidget(parent)
{
    setObjectName(QStringLiteral("WaveformPanel"));
    resize(size);

    OuterFrame = MakeFrame(this, "OuterFrame", QFrame::Panel | QFrame::Raised);
    InnerArea = MakeFrame(OuterFrame, "InnerArea", QFrame::NoFrame);
    StripBase = MakeFrame(InnerArea, "StripBase", QFrame::Panel | QFrame::Raised);
    QPalette basePalette = StripBase->palette();
    basePalette.setColor(QPalette::Window, QColor(kBaseColor));
    StripBase->setPalette(basePalette);
    StripBase->setAutoFillBackground(true);
    LeftStripFrame = MakeFrame(StripBase, "LeftStripFrame", QFrame::Panel | QFrame::Sunken);
    RightStripFrame = MakeFrame(StripBase, "RightStripFrame", QFrame::Panel | QFrame::Sunken);
    // The strips are children of their frames, so a strip widened by zoom is clipped to its frame
    // and scrolled by moving it.
    LeftStrip = new WaveStrip(this, WaveformRenderer::kLeft, LeftStripFrame, "LeftStrip");
    RightStrip = new WaveStrip(this, WaveformRenderer::kRight, RightStripFrame, "RightStrip");

    ZoomArea = MakeFrame(InnerArea, "ZoomArea", QFrame::NoFrame);
    VerticalZoom = new QSlider(Qt::Vertical, ZoomArea);
    VerticalZoom->setObjectName(QStringLiteral("VerticalZoom"));
    VerticalZoom->setRange(1, 20);
    // Value 20 is magnification 1 under ApplyVerticalZoom's formula: 20 - 20 + 1 = 1.
    VerticalZoom->setValue(20);
    // The gauge's top is the largest magnification: dragging it up makes the waveform taller.
    VerticalZoom->setInvertedAppearance(true);
    VerticalZoom->setInvertedControls(true);
    // "X 20" does not fit the gauge's 15 pixels on one line: "X" stands over the factor.
    VerticalZoomLabel = MakeLabel(ZoomArea, "VerticalZoomLabel", QStringLiteral("X 1"));
    VerticalZoomLabel->setWordWrap(true);

    GaugeArea = MakeFrame(InnerArea, "GaugeArea", QFrame::NoFrame);
    PositionScroll = new QScrollBar(Qt::Horizontal, GaugeArea);
    PositionScroll->setObjectName(QStringLiteral("PositionScroll"));
    PositionScroll->setMinimum(0);
    PositionScroll->setValue(0);
    TimeIndicator = MakeLabel(GaugeArea, "TimeIndicator", kFirstTimeText);
    HorizontalZoomLabel = MakeLabel(GaugeArea, "HorizontalZoomLabel", QStringLiteral("X 1"));
    HorizontalZoomLabel->hide();
    HorizontalZoom = new QSlider(Qt::Horizontal, GaugeArea);
    HorizontalZoom->setObjectName(QStringLiteral("HorizontalZoom"));
    HorizontalZoom->setRange(1, 20);
    HorizontalZoom->setValue(1);
    // Both horizontal zoom controls stay hidden; zoom is still reachable through Ctrl with the
    // wheel or the keys, both of which go through ZoomBy.
    HorizontalZoom->hide();

    setFocusPolicy(Qt::ClickFocus);  // for the zoom keys
    for (QWidget* strip : {LeftStrip, RightStrip}) {
        strip->setFocusPolicy(Qt::ClickFocus);
        // The strips pass focus on to the panel, so a click on a strip lets keyPressEvent receive
        // Ctrl + and Ctrl -.
        strip->setFocusProxy(this);
    }

    // Relayout sizes the strips and the canvas images before ClearWaveform paints their guide
    // lines.
    Relayout();
    Canvas.ClearWaveform();

    connect(HorizontalZoom, &QAbstractSlider::valueChanged, this, [this] { ApplyHorizontalZoom(); });
    // Only a change of the gauge itself is reported to the owner; InitScales is not a change.
    connect(VerticalZoom, &QAbstractSlider::valueChanged, this, [this] {
        ApplyVerticalZoom();
        emit VerticalZoomChanged(VerticalZoom->value());
    });
    // Every setValue on PositionScroll that no QSignalBlocker silences draws the cursor and may
    // update the time text.
    connect(PositionScroll, &QAbstractSlider::valueChanged, this, [this] { FollowScroll(); });
    // The filter sees the scroll bar's presses and releases (player control) and wheel events on
    // the strips.
    PositionScroll->installEventFilter(this);
    LeftStrip->installEventFilter(this);
    RightStrip->installEventFilter(this);
}

WaveformPanel::~WaveformPanel() = default;

// ---- Layout --------------------------------------------------------------------

void WaveformPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void WaveformPanel::Relayout()
{
    const auto atLeast0 = [](int value) {
        return std::max(value, 0);
    };
    OuterFrame->setGeometry(0, 0, width(), height());
    const int innerW = atLeast0(width() - 2 * kPanel3Border);
    const int innerH = atLeast0(height() - 2 * kPanel3Border);
    // At the default size of 731 x 155 the inner area is 727 x 151.
    InnerArea->setGeometry(kPanel3Border, kPanel3Border, innerW, innerH);

    const int baseW = atLeast0(innerW - kPanel2Width);
    // At the default size: baseW = 727 - 15 = 712 and baseH = 151 - 14 - 2 = 135.
    const int baseH = atLeast0(innerH - kPanel1Height - kBaseBottomGap);
    StripBase->setGeometry(0, 0, baseW, baseH);
    // 712 - 10 = 702 wide at the default size; the right frame gets 135 - 10 - 61 = 64 rows.
    const int frameW = atLeast0(baseW - 2 * kBaseInset);
    LeftStripFrame->setGeometry(kBaseInset, kBaseInset, frameW, kStripFrameHeight);
    RightStripFrame->setGeometry(kBaseInset, kBaseInset + kStripFrameHeight, frameW,
                                 atLeast0(baseH - 2 * kBaseInset - kStripFrameHeight));

    ZoomArea->setGeometry(baseW, 0, kPanel2Width, baseH);
    VerticalZoom->setGeometry(0, 0, kPanel2Width, kGaugeHeight);
    VerticalZoomLabel->setGeometry(0, kGaugeHeight, kPanel2Width, kScaleLabelHeight);

    // GaugeArea runs along the bottom, at y = 151 - 14 = 137 by default.
    GaugeArea->setGeometry(0, atLeast0(innerH - kPanel1Height), innerW, kPanel1Height);
    const int scrollW = atLeast0(innerW - kScrollBarRoom);
    PositionScroll->setGeometry(0, 0, scrollW, kPanel1Height);
    // Six pixels of room separate the scroll bar from the label.
    TimeIndicator->setGeometry(scrollW + 6, 0, kTimeLabelWidth, kPanel1Height);
    HorizontalZoomLabel->setGeometry(scrollW + 6 + kTimeLabelWidth, 0, 40, kPanel1Height);
    HorizontalZoom->setGeometry(scrollW + 6 + kTimeLabelWidth + 40, 0, 100, kPanel1Height);

    // Keeps the current zoom across resizes.
    PlaceStrips(stripZoom_);
}

void WaveformPanel::PlaceStrips(int n)
{
    // Each strip is n times its frame's width less 3 on each side, and the frame's height less 6:
    // 696 x 55 and 696 x 58 at the default size with n = 1, and 1392 wide with n = 2. Setting the
    // geometry also puts the strips back at x 3, their start.
    LeftStrip->setGeometry(kStripInset, kStripInset, std::max(n * (LeftStripFrame->width() - 2 * kStripInset), 0),
                           std::max(LeftStripFrame->height() - 2 * kStripInset, 0));
    RightStrip->setGeometry(kStripInset, kStripInset, std::max(n * (RightStripFrame->width() - 2 * kStripInset), 0),
                            std::max(RightStripFrame->height() - 2 * kStripInset, 0));
    // The canvas images follow the widgets' sizes; PositionScroll's maximum is the left strip's
    // width, so a scroll value is a strip column.
    Canvas.ResizeStrips({LeftStrip->width(), LeftStrip->height()}, {RightStrip->width(), RightStrip->height()});
    PositionScroll->setMaximum(LeftStrip->width());
}

void WaveformPanel::KeepCursorInView(int x)
{
    const int left = LeftStrip->x();
    const int frameW = LeftStripFrame->width();
    // x is a strip column and left is 3 or less; the cursor counts as visible when its column in
    // the frame, x + left, lies strictly between 3 and frameW - 3.
    if (3 - left < x && x < frameW - 3 - left) {
        return;
    }
    // A cursor within the first frame width scrolls the strips back to their start.
    int edge = 3;
    if (x > frameW - 6) {
        // The cursor at 19/20 of the frame, unless that scrolls past the strip's end.
        const int n = ((frameW - 6) / 20) * 19 - x + 3;
        // Integer division makes the target column slightly less than 19/20. With frameW 702, n =
        // 34 * 19 - x + 3 = 649 - x. At zoom 2 (strip 1392), x = 1000 gives edge -351, putting the
        // cursor at frame column 649. x = 1380 gives n = -731, below the limit -696, so edge = 702
        // - 1392 - 3 = -693 and the strip's end lies at frame column 699.
        edge = n < frameW - LeftStrip->width() - 6 ? frameW - LeftStrip->width() - 3 : n;
    }
    LeftStrip->move(edge, LeftStrip->y());
    RightStrip->move(edge, RightStrip->y());
}

// ---- Data and drawing --------------------------------------------------------------

void WaveformPanel::SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate)
{
    Canvas.SetEnergyData(std::move(energy), recordBytes, sampleRate);
    // A nonzero copy tells MillisecondsAt and FollowPlayPosition that data is present.
    FramesPerBlockCopy = Canvas.FramesPerBlock;
    {
        const QSignalBlocker quiet(HorizontalZoom);  // a new file is shown whole
        HorizontalZoom->setValue(1);
        HorizontalZoomLabel->setText(QStringLiteral("X 1"));
    }
    // While loading, the data is kept and a later strip paint draws it through PaintCanvas.
    if (IsLoading()) {
        return;
    }
    ClearWaveform();
    DrawWaveform(1);
    // SetZoom(1) makes the strips one frame wide again and redraws, so the image ends at zoom 1
    // even when the strips were wider before.
    SetZoom(1);
}

void WaveformPanel::SetMarkers(const QString& text)
{
    QString lines = text;
    // CRLF and lone CR both become LF before splitting.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList split = lines.split(QLatin1Char('\n'));
    // A trailing line end leaves an empty last item, which is dropped. An empty text splits into
    // one empty item, dropped too, giving no markers. "a\nb\n" gives a and b.
    if (lines.isEmpty() || lines.endsWith(QLatin1Char('\n'))) {
        split.removeLast();  // a line end closes the last line
    }
    Canvas.MarkerList.clear();
    for (const QString& line : split) {
        // The list order decides the marker colours: items 0 to 3 each get their own, and later
        // ones share the fourth.
        Canvas.MarkerList.push_back(line.toStdString());
    }
    if (IsLoading()) {
        return;
    }
    ClearWaveform();
    DrawWaveform(1);
}

void WaveformPanel::ForgetFile()
{
    Canvas.SetEnergyData({}, 0, 0);
    FramesPerBlockCopy = 0;
    Canvas.MarkerList.clear();
    Canvas.CursorX = 0;
    {
        const QSignalBlocker quiet(PositionScroll);  // no cursor is drawn for the move
        PositionScroll->setValue(0);
    }
    // The strips scroll back to their start without a redraw of the cursor.
    LeftStrip->move(kStripInset, LeftStrip->y());
    RightStrip->move(kStripInset, RightStrip->y());
    TimeIndicator->setText(kFirstTimeText);
    ClearWaveform();
}

void WaveformPanel::ClearWaveform()
{
    Canvas.ClearWaveform();
    RefreshStrips();
}

void WaveformPanel::DrawWaveform(int zoom)
{
    if (!Canvas.HasData() || Canvas.TotalScaled == 0) {
        return;
    }
    // From the first drawn waveform on, ShowPlayTime's texts reach the time label.
    showsPlayTime_ = true;
    Canvas.DrawWaveform(zoom);
    RefreshStrips();
}

void WaveformPanel::DrawCursor(int x)
{
    // The canvas XORs away the previous cursor column before drawing the new one; KeepCursorInView
    // then scrolls the strips to it.
    Canvas.DrawCursor(x);
    KeepCursorInView(x);
    RefreshStrips();
}

void WaveformPanel::SetZoom(int n)
{
    // Stored so that Relayout keeps this zoom after a resize.
    stripZoom_ = n;
    PlaceStrips(n);
    if (IsLoading()) {
        return;
    }
    ClearWaveform();
    DrawWaveform(1);
}

void WaveformPanel::SetVerticalScale(int m)
{
    Canvas.VerticalScale = m;
    if (IsLoading()) {
        return;
    }
    ClearWaveform();
    DrawWaveform(1);
}

void WaveformPanel::RefreshStrips()
{
    // A paint triggers PaintCanvas, which draws through ClearWaveform and DrawWaveform; calling
    // update from inside it would queue yet another repaint from every repaint.
    if (!painting_) {
        LeftStrip->update();
        RightStrip->update();
    }
}

bool WaveformPanel::PaintCanvas()
{
    if (IsLoading()) {
        return false;
    }
    // Marks the repaint so that RefreshStrips does not call update from inside it.
    painting_ = true;
    ClearWaveform();
    if (Canvas.HasData()) {
        // The cursor is redrawn where it is; a repaint does not scroll to it,
        // so a view scrolled away from the cursor stays where it was put.
        DrawWaveform(Canvas.ZoomFactor);
        Canvas.DrawCursor(PositionScroll->value());
    }
    painting_ = false;
    return true;
}

// ---- Gauges ----------------------------------------------------------------------

void WaveformPanel::ApplyHorizontalZoom()
{
    // The cursor keeps its time: it moves with the strips' new width and stays in view.
    const double fraction =
        PositionScroll->maximum() > 0 ? static_cast<double>(PositionScroll->value()) / PositionScroll->maximum() : 0.0;
    // The cursor keeps its fraction of the range: value 300 of 696 is 0.431, and at zoom 2
    // (maximum 1392) it becomes 600. SetZoom first puts the strips back at their start; DrawCursor
    // then scrolls them to the cursor.
    HorizontalZoomLabel->setText(QString::asprintf("X %d", HorizontalZoom->value()));
    SetZoom(HorizontalZoom->value());
    const int x = TruncClamped(fraction * PositionScroll->maximum(), 0, PositionScroll->maximum());
    {
        // Silenced so FollowScroll does not run; the cursor is drawn below only when there is
        // something to draw.
        const QSignalBlocker quiet(PositionScroll);
        PositionScroll->setValue(x);
    }
    if (!IsLoading() && Canvas.HasData()) {
        DrawCursor(x);
    }
}

void WaveformPanel::ZoomBy(int steps)
{
    // QSlider keeps the value within 1..20 and emits valueChanged only on a real change, so
    // zooming past a limit does nothing.
    HorizontalZoom->setValue(HorizontalZoom->value() + steps);
}

void WaveformPanel::ScrollViewBy(int pixels)
{
    // The strips' left edge runs from 3 (their start in view) to where their end is in view.
    const int frameW = LeftStripFrame->width();
    // At zoom 1 (frame 702, strip 696) lowest is min(3, 3) = 3, so the strips cannot move. At zoom
    // 2 it is 702 - 1392 - 3 = -693.
    const int lowest = std::min(3, frameW - LeftStrip->width() - 3);
    const int edge = std::clamp(LeftStrip->x() - pixels, lowest, 3);
    LeftStrip->move(edge, LeftStrip->y());
    RightStrip->move(edge, RightStrip->y());
}

void WaveformPanel::ApplyVerticalZoom()
{
    // The gauge's top (its maximum) is magnification 1.
    const int m = VerticalZoom->maximum() - VerticalZoom->value() + 1;
    // Slider value 20 gives m = 1 and value 1 gives m = 20.
    VerticalZoomLabel->setText(QString::asprintf("X %d", m));
    SetVerticalScale(m);
}

void WaveformPanel::FollowScroll()
{
    const int position = PositionScroll->value();
    // The scroll value is the strip column, so the cursor lands at the same place the scroll bar
    // shows.
    DrawCursor(position);
    // While the player plays (or pauses) it writes its own time to the label.
    if (player_ == nullptr || !player_->IsPlaying()) {
        TimeIndicator->setText(FormatPanelTime(position, PositionScroll->maximum()));
    }
}

void WaveformPanel::InitScales()
{
    // Both handlers redraw through SetZoom and SetVerticalScale. VerticalZoomChanged is emitted
    // only by the slider's own connection, so this does not report to the owner.
    ApplyHorizontalZoom();
    ApplyVerticalZoom();
    // Later paints, which draw at ZoomFactor, draw at zoom 1.
    Canvas.ZoomFactor = 1;
}

void WaveformPanel::SetScrollFraction(double a, double b)
{
    // A zero divisor leaves the position unchanged.
    if (b == 0) {
        return;
    }
    // With maximum 696, a = 1 and b = 4 give 174; the setValue then runs FollowScroll.
    PositionScroll->setValue(TruncClamped(std::trunc(PositionScroll->maximum() * a / b), PositionScroll->minimum(),
                                          PositionScroll->maximum()));
}

QString WaveformPanel::FormatPanelTime(int position, int max) const
{
    if (max == 0 || Canvas.SampleRate == 0) {
        return QStringLiteral("00:00:00.00");
    }
    // The whole length in seconds, scaled by position / max. 1000 blocks of 441 frames at 44100 is
    // 10 s, so position 348 of 696 gives 5.0 s, shown as "00:00:05.00".
    const double t = Canvas.BlockCount * Canvas.FramesPerBlock / Canvas.SampleRate * position / max;
    const int s = TruncClamped(t, 0, INT_MAX);
    const int hundredths = TruncClamped((t - s) * 100, 0, 99);
    // Hours are not limited to two digits, so 100 hours or more print wider.
    return QString::asprintf("%02d:%02d:%02d.%02d", s / 3600, (s % 3600) / 60, (s % 3600) % 60, hundredths);
}

// ---- Player ----------------------------------------------------------------------

std::optional<int> WaveformPanel::MillisecondsAt(int position) const
{
    if (FramesPerBlockCopy == 0 || player_ == nullptr) {
        return std::nullopt;
    }
    // Since FramesPerBlockCopy equals FramesPerBlock, this is SampleRate times the ScrollScale of
    // the last drawn waveform. For 10 s at 44100 on a 696-pixel strip that is 0.696, so position
    // 348 gives 3480 / 0.696 = 5000 ms. A ScrollScale of 0 makes the result infinite or NaN, and
    // then none is returned.
    const double pixelsPerMs = Canvas.SampleRate / FramesPerBlockCopy * Canvas.FramesPerBlock * Canvas.ScrollScale;
    const double ms = std::trunc(position * 10.0 / pixelsPerMs);
    return std::isfinite(ms) ? std::optional<int>(TruncClamped(ms, INT_MIN, INT_MAX)) : std::nullopt;
}

void WaveformPanel::SeekAndPlay(int position)
{
    if (const std::optional<int> ms = MillisecondsAt(position)) {
        player_->ResetPlayLength();
        player_->PlayFrom(*ms);
    }
}

void WaveformPanel::SeekTo(int position)
{
    if (const std::optional<int> ms = MillisecondsAt(position)) {
        player_->SeekTo(*ms);
    }
}

void WaveformPanel::FollowPlayPosition(qint64 milliseconds)
{
    if (FramesPerBlockCopy == 0) {
        return;
    }
    // The inverse of MillisecondsAt: 5000 ms gives 500 * 441 * 100 * 696 / 44100000 = 348.
    const double x = std::trunc(static_cast<double>(milliseconds) * 0.1 * Canvas.FramesPerBlock
                                * (Canvas.SampleRate / FramesPerBlockCopy) * Canvas.ScrollScale);
    PositionScroll->setValue(TruncClamped(x, PositionScroll->minimum(), PositionScroll->maximum()));
    // valueChanged fires only on a change, so this draws the cursor even when the report maps to
    // the same column.
    DrawCursor(PositionScroll->value());
}

void WaveformPanel::ShowPlayTime(const QString& text)
{
    if (showsPlayTime_) {
        TimeIndicator->setText(text);
    }
}

// ---- Mouse ------------------------------------------------------------------------

QWidget* WaveformPanel::StripAt(const QPoint& global) const
{
    for (QWidget* strip : {LeftStrip, RightStrip}) {
        const QPoint local = strip->mapFromGlobal(global);
        // Only the part of a zoomed strip inside its frame counts.
        if (strip->rect().contains(local) && strip->parentWidget()->rect().contains(strip->mapToParent(local))) {
            return strip;
        }
    }
    return nullptr;
}

void WaveformPanel::StripMousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Only a left press starts a drag; it stops playback and moves the cursor at once through
    // StripMouseMove.
    dragging_ = true;
    if (player_ != nullptr) {
        player_->StopPlayback();
    }
    StripMouseMove(event);
}

void WaveformPanel::StripMouseMove(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (QWidget* strip = dragging_ ? StripAt(global) : nullptr) {
        // Only x counts: a column of the strip under the mouse is a scroll position, and setValue
        // runs FollowScroll.
        PositionScroll->setValue(strip->mapFromGlobal(global).x());
    }
}

void WaveformPanel::StripMouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Any other button's release plays from the cursor, with or without a drag.
        SeekAndPlay(PositionScroll->value());
        return;
    }
    if (!dragging_) {
        return;
    }
    StripMouseMove(event);
    dragging_ = false;
    // A left drag plays only if it ends over the visible part of a strip.
    if (StripAt(event->globalPosition().toPoint()) != nullptr) {
        SeekAndPlay(PositionScroll->value());
    }
}

bool WaveformPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PositionScroll) {
        if (event->type() == QEvent::MouseButtonPress && player_ != nullptr) {
            player_->StopPlayback();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            SeekTo(PositionScroll->value());  // the next play starts there; the gauge itself never plays
        }
    } else if ((watched == LeftStrip || watched == RightStrip) && event->type() == QEvent::Wheel) {
        WheelOnStrips(static_cast<QWheelEvent*>(event));
        // Returning true keeps the wheel event from reaching any other handler.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WaveformPanel::WheelOnStrips(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // One notch is 120 units, and smaller deltas round down to 0 and are ignored. A delta of 240
    // scrolls by -2 * 70 = -140 pixels at frame width 702, moving the strips 140 pixels towards
    // their start.
    const int notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (notches == 0) {
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        ZoomBy(notches);  // away from the user: closer
    } else {
        ScrollViewBy(-notches * std::max(LeftStripFrame->width() / 10, 1));  // away from the user: towards the start
    }
}

void WaveformPanel::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        switch (event->key()) {
        case Qt::Key_Plus:
        // Equal is accepted alongside Plus, so Ctrl and the = key zoom in without Shift.
        case Qt::Key_Equal:
            ZoomBy(1);
            return;
        case Qt::Key_Minus:
            ZoomBy(-1);
            return;
        default:
            break;
        }
    }
    // Keys other than these zoom keys go to QWidget's handling.
    QWidget::keyPressEvent(event);
}

}  // namespace keld::audio
