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

// Geometry at the default size (731 x 155). Panel3 is the whole panel with a
// border of 2; Panel9 fills it. In Panel9: Base (left, above Panel1), Panel2
// (15 wide, right of Base) and Panel1 (14 high, at the bottom). In Base,
// inside its bevel and border of 4: LBase (61 high) over RBase (the rest).
// Strips lie 3 pixels inside LBase and RBase (bevel and border of 2).
constexpr int kPanel3Border = 2;
constexpr int kPanel2Width = 15;
constexpr int kPanel1Height = 14;
constexpr int kBaseBottomGap = 2;  ///< between Base and Panel1
constexpr int kBaseInset = 5;      ///< Base's bevel and border
constexpr int kLBaseHeight = 61;
constexpr int kStripInset = 3;  ///< LBase's and RBase's bevel and border
constexpr int kGaugeHeight = 62;
constexpr int kScaleLabelHeight = 26;  ///< two lines: "X" over the factor
constexpr int kScrollBarRoom = 248;    ///< Panel1's width beside ScrollBar2 (479 of 727)
constexpr int kTimeLabelWidth = 80;
const QString kFirstTimeText = QStringLiteral("00:00:00:00");  ///< the time label before any file

constexpr QRgb kBaseColor = 0xE4E4E4;

/// The whole-number part of `value`, kept within [low, high]; NaN gives `low`.
int TruncClamped(double value, int low, int high)
{
    if (!(value >= low)) {
        return low;
    }
    if (value >= high) {
        return high;
    }
    return static_cast<int>(value);
}

QFrame* MakeFrame(QWidget* parent, const char* name, int shape)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(shape);
    frame->setLineWidth(1);
    return frame;
}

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
    WaveStrip(WaveformPanel* panel, WaveformRenderer::Strip strip, QWidget* parent, const char* name)
        : QWidget(parent), panel_(panel), strip_(strip)
    {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (panel_->PaintCanvas()) {
            QPainter(this).drawImage(0, 0, ImageView(panel_->Canvas.Image(strip_)));
        }
    }
    void mousePressEvent(QMouseEvent* event) override { panel_->StripMousePress(event); }
    void mouseMoveEvent(QMouseEvent* event) override { panel_->StripMouseMove(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { panel_->StripMouseRelease(event); }

private:
    WaveformPanel* panel_;
    WaveformRenderer::Strip strip_;
};

WaveformPanel::WaveformPanel(QWidget* parent, QSize size) : QWidget(parent)
{
    setObjectName(QStringLiteral("WavPanel"));
    resize(size);

    Panel3 = MakeFrame(this, "Panel3", QFrame::Panel | QFrame::Raised);
    Panel9 = MakeFrame(Panel3, "Panel9", QFrame::NoFrame);
    Base = MakeFrame(Panel9, "Base", QFrame::Panel | QFrame::Raised);
    QPalette basePalette = Base->palette();
    basePalette.setColor(QPalette::Window, QColor(kBaseColor));
    Base->setPalette(basePalette);
    Base->setAutoFillBackground(true);
    LBase = MakeFrame(Base, "LBase", QFrame::Panel | QFrame::Sunken);
    RBase = MakeFrame(Base, "RBase", QFrame::Panel | QFrame::Sunken);
    PBL = new WaveStrip(this, WaveformRenderer::kLeft, LBase, "PBL");
    PBR = new WaveStrip(this, WaveformRenderer::kRight, RBase, "PBR");

    Panel2 = MakeFrame(Panel9, "Panel2", QFrame::NoFrame);
    YGageMag = new QSlider(Qt::Vertical, Panel2);
    YGageMag->setObjectName(QStringLiteral("YGageMag"));
    YGageMag->setRange(1, 20);
    YGageMag->setValue(20);
    // The gauge's top is the largest magnification: dragging it up makes the waveform taller.
    YGageMag->setInvertedAppearance(true);
    YGageMag->setInvertedControls(true);
    // "X 20" does not fit the gauge's 15 pixels on one line: "X" stands over the factor.
    MagScale = MakeLabel(Panel2, "MagScale", QStringLiteral("X 1"));
    MagScale->setWordWrap(true);

    Panel1 = MakeFrame(Panel9, "Panel1", QFrame::NoFrame);
    ScrollBar2 = new QScrollBar(Qt::Horizontal, Panel1);
    ScrollBar2->setObjectName(QStringLiteral("ScrollBar2"));
    ScrollBar2->setMinimum(0);
    ScrollBar2->setValue(0);
    TimeIndicator = MakeLabel(Panel1, "TimeIndicator", kFirstTimeText);
    MagTime = MakeLabel(Panel1, "MagTime", QStringLiteral("X 1"));
    MagTime->hide();
    XGageMag = new QSlider(Qt::Horizontal, Panel1);
    XGageMag->setObjectName(QStringLiteral("XGageMag"));
    XGageMag->setRange(1, 20);
    XGageMag->setValue(1);
    XGageMag->hide();

    setFocusPolicy(Qt::ClickFocus);  // for the zoom keys
    for (QWidget* strip : {PBL, PBR}) {
        strip->setFocusPolicy(Qt::ClickFocus);
        strip->setFocusProxy(this);
    }

    Relayout();
    Canvas.ClearWaveform();

    connect(XGageMag, &QAbstractSlider::valueChanged, this, [this] { XGageMagChange(); });
    // Only a change of the gauge itself is reported to the owner; InitScales is not a change.
    connect(YGageMag, &QAbstractSlider::valueChanged, this, [this] {
        YGageMagChange();
        emit YGageMagChanged(YGageMag->value());
    });
    connect(ScrollBar2, &QAbstractSlider::valueChanged, this, [this] { ScrollBar2Change(); });
    ScrollBar2->installEventFilter(this);
    PBL->installEventFilter(this);
    PBR->installEventFilter(this);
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
    Panel3->setGeometry(0, 0, width(), height());
    const int innerW = atLeast0(width() - 2 * kPanel3Border);
    const int innerH = atLeast0(height() - 2 * kPanel3Border);
    Panel9->setGeometry(kPanel3Border, kPanel3Border, innerW, innerH);

    const int baseW = atLeast0(innerW - kPanel2Width);
    const int baseH = atLeast0(innerH - kPanel1Height - kBaseBottomGap);
    Base->setGeometry(0, 0, baseW, baseH);
    const int frameW = atLeast0(baseW - 2 * kBaseInset);
    LBase->setGeometry(kBaseInset, kBaseInset, frameW, kLBaseHeight);
    RBase->setGeometry(kBaseInset, kBaseInset + kLBaseHeight, frameW, atLeast0(baseH - 2 * kBaseInset - kLBaseHeight));

    Panel2->setGeometry(baseW, 0, kPanel2Width, baseH);
    YGageMag->setGeometry(0, 0, kPanel2Width, kGaugeHeight);
    MagScale->setGeometry(0, kGaugeHeight, kPanel2Width, kScaleLabelHeight);

    Panel1->setGeometry(0, atLeast0(innerH - kPanel1Height), innerW, kPanel1Height);
    const int scrollW = atLeast0(innerW - kScrollBarRoom);
    ScrollBar2->setGeometry(0, 0, scrollW, kPanel1Height);
    TimeIndicator->setGeometry(scrollW + 6, 0, kTimeLabelWidth, kPanel1Height);
    MagTime->setGeometry(scrollW + 6 + kTimeLabelWidth, 0, 40, kPanel1Height);
    XGageMag->setGeometry(scrollW + 6 + kTimeLabelWidth + 40, 0, 100, kPanel1Height);

    PlaceStrips(stripZoom_);
}

void WaveformPanel::PlaceStrips(int n)
{
    PBL->setGeometry(kStripInset, kStripInset, std::max(n * (LBase->width() - 2 * kStripInset), 0),
                     std::max(LBase->height() - 2 * kStripInset, 0));
    PBR->setGeometry(kStripInset, kStripInset, std::max(n * (RBase->width() - 2 * kStripInset), 0),
                     std::max(RBase->height() - 2 * kStripInset, 0));
    Canvas.ResizeStrips({PBL->width(), PBL->height()}, {PBR->width(), PBR->height()});
    ScrollBar2->setMaximum(PBL->width());
}

void WaveformPanel::KeepCursorInView(int x)
{
    const int left = PBL->x();
    const int frameW = LBase->width();
    if (3 - left < x && x < frameW - 3 - left) {
        return;
    }
    int edge = 3;
    if (x > frameW - 6) {
        // The cursor at 19/20 of the frame, unless that scrolls past the strip's end.
        const int n = ((frameW - 6) / 20) * 19 - x + 3;
        edge = n < frameW - PBL->width() - 6 ? frameW - PBL->width() - 3 : n;
    }
    PBL->move(edge, PBL->y());
    PBR->move(edge, PBR->y());
}

// ---- Data and drawing --------------------------------------------------------------

void WaveformPanel::SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate)
{
    Canvas.SetEnergyData(std::move(energy), recordBytes, sampleRate);
    FramesPerBlockCopy = Canvas.FramesPerBlock;
    {
        const QSignalBlocker quiet(XGageMag);  // a new file is shown whole
        XGageMag->setValue(1);
        MagTime->setText(QStringLiteral("X 1"));
    }
    if (IsLoading()) {
        return;
    }
    ClearWaveform();
    DrawWaveform(1);
    SetZoom(1);
}

void WaveformPanel::SetMarkers(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList split = lines.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.endsWith(QLatin1Char('\n'))) {
        split.removeLast();  // a line end closes the last line
    }
    Canvas.MarkerList.clear();
    for (const QString& line : split) {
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
        const QSignalBlocker quiet(ScrollBar2);  // no cursor is drawn for the move
        ScrollBar2->setValue(0);
    }
    PBL->move(kStripInset, PBL->y());
    PBR->move(kStripInset, PBR->y());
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
    showsPlayTime_ = true;
    Canvas.DrawWaveform(zoom);
    RefreshStrips();
}

void WaveformPanel::DrawCursor(int x)
{
    Canvas.DrawCursor(x);
    KeepCursorInView(x);
    RefreshStrips();
}

void WaveformPanel::SetZoom(int n)
{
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
    if (!painting_) {
        PBL->update();
        PBR->update();
    }
}

bool WaveformPanel::PaintCanvas()
{
    if (IsLoading()) {
        return false;
    }
    painting_ = true;
    ClearWaveform();
    if (Canvas.HasData()) {
        // The cursor is redrawn where it is; a repaint does not scroll to it,
        // so a view scrolled away from the cursor stays where it was put.
        DrawWaveform(Canvas.ZoomFactor);
        Canvas.DrawCursor(ScrollBar2->value());
    }
    painting_ = false;
    return true;
}

// ---- Gauges ----------------------------------------------------------------------

void WaveformPanel::XGageMagChange()
{
    // The cursor keeps its time: it moves with the strips' new width and stays in view.
    const double fraction =
        ScrollBar2->maximum() > 0 ? static_cast<double>(ScrollBar2->value()) / ScrollBar2->maximum() : 0.0;
    MagTime->setText(QString::asprintf("X %d", XGageMag->value()));
    SetZoom(XGageMag->value());
    const int x = TruncClamped(fraction * ScrollBar2->maximum(), 0, ScrollBar2->maximum());
    {
        const QSignalBlocker quiet(ScrollBar2);
        ScrollBar2->setValue(x);
    }
    if (!IsLoading() && Canvas.HasData()) {
        DrawCursor(x);
    }
}

void WaveformPanel::ZoomBy(int steps)
{
    XGageMag->setValue(XGageMag->value() + steps);
}

void WaveformPanel::ScrollViewBy(int pixels)
{
    // The strips' left edge runs from 3 (their start in view) to where their end is in view.
    const int frameW = LBase->width();
    const int lowest = std::min(3, frameW - PBL->width() - 3);
    const int edge = std::clamp(PBL->x() - pixels, lowest, 3);
    PBL->move(edge, PBL->y());
    PBR->move(edge, PBR->y());
}

void WaveformPanel::YGageMagChange()
{
    // The gauge's top (its maximum) is magnification 1.
    const int m = YGageMag->maximum() - YGageMag->value() + 1;
    MagScale->setText(QString::asprintf("X %d", m));
    SetVerticalScale(m);
}

void WaveformPanel::ScrollBar2Change()
{
    const int position = ScrollBar2->value();
    DrawCursor(position);
    // While the player plays (or pauses) it writes its own time to the label.
    if (player_ == nullptr || !player_->IsPlaying()) {
        TimeIndicator->setText(FormatPanelTime(position, ScrollBar2->maximum()));
    }
}

void WaveformPanel::InitScales()
{
    XGageMagChange();
    YGageMagChange();
    Canvas.ZoomFactor = 1;
}

void WaveformPanel::SetScrollFraction(double a, double b)
{
    if (b == 0) {
        return;
    }
    ScrollBar2->setValue(
        TruncClamped(std::trunc(ScrollBar2->maximum() * a / b), ScrollBar2->minimum(), ScrollBar2->maximum()));
}

QString WaveformPanel::FormatPanelTime(int position, int max) const
{
    if (max == 0 || Canvas.SampleRate == 0) {
        return QStringLiteral("00:00:00.00");
    }
    const double t = Canvas.BlockCount * Canvas.FramesPerBlock / Canvas.SampleRate * position / max;
    const int s = TruncClamped(t, 0, INT_MAX);
    const int hundredths = TruncClamped((t - s) * 100, 0, 99);
    return QString::asprintf("%02d:%02d:%02d.%02d", s / 3600, (s % 3600) / 60, (s % 3600) % 60, hundredths);
}

// ---- Player ----------------------------------------------------------------------

std::optional<int> WaveformPanel::MillisecondsAt(int position) const
{
    if (FramesPerBlockCopy == 0 || player_ == nullptr) {
        return std::nullopt;
    }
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
    const double x = std::trunc(static_cast<double>(milliseconds) * 0.1 * Canvas.FramesPerBlock
                                * (Canvas.SampleRate / FramesPerBlockCopy) * Canvas.ScrollScale);
    ScrollBar2->setValue(TruncClamped(x, ScrollBar2->minimum(), ScrollBar2->maximum()));
    DrawCursor(ScrollBar2->value());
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
    for (QWidget* strip : {PBL, PBR}) {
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
        ScrollBar2->setValue(strip->mapFromGlobal(global).x());
    }
}

void WaveformPanel::StripMouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        SeekAndPlay(ScrollBar2->value());
        return;
    }
    if (!dragging_) {
        return;
    }
    StripMouseMove(event);
    dragging_ = false;
    if (StripAt(event->globalPosition().toPoint()) != nullptr) {
        SeekAndPlay(ScrollBar2->value());
    }
}

bool WaveformPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBar2) {
        if (event->type() == QEvent::MouseButtonPress && player_ != nullptr) {
            player_->StopPlayback();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            SeekTo(ScrollBar2->value());  // the next play starts there; the gauge itself never plays
        }
    } else if ((watched == PBL || watched == PBR) && event->type() == QEvent::Wheel) {
        WheelOnStrips(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WaveformPanel::WheelOnStrips(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const int notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (notches == 0) {
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        ZoomBy(notches);  // away from the user: closer
    } else {
        ScrollViewBy(-notches * std::max(LBase->width() / 10, 1));  // away from the user: towards the start
    }
}

void WaveformPanel::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        switch (event->key()) {
        case Qt::Key_Plus:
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
    QWidget::keyPressEvent(event);
}

}  // namespace keld::audio
