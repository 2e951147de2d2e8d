// The waveform panel: layout, gauges, time text, the player requests of the
// mouse and the gauges, the cursor kept in view, the loading flag, painting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <climits>
#include <functional>
#include <utility>

#include "WaveTestSupport.h"
#include "audio/WaveformPanel.h"

namespace keld::audio::test {
namespace {

using Calls = std::vector<std::string>;

// Each test gets a panel wired to a FakePanelPlayer and a loading flag. `player` and `loading` are
// declared before `panel`, so they are built before it and destroyed after it: the panel keeps a
// pointer to the player and a lambda that reads `loading` through `this`.
class WavPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.SetPlayer(&player);
        // The flag is read through a lambda rather than passed as a value, so a test can flip
        // `loading` at any time and the panel sees the current value on its next check.
        panel.SetLoadingFlag([this] { return loading; });
    }

    /// 60 s of silence at 48 kHz: 7500 blocks on 696 columns.
    void LoadMinute(double rate = kRate)
    {
        // Stereo, every value zero: 7503 records × 2 channels × 2 bytes gives 30012 record bytes
        // after the header.
        std::vector<std::uint8_t> energy = FlatEnergy(2, kMinuteRecords, 0);
        // The record byte count is taken before the call, so it is read from the vector while the
        // vector still holds the data it is about to hand over.
        const std::uint32_t recordBytes = RecordBytes(energy);
        panel.SetEnergyData(std::move(energy), recordBytes, rate);
    }

    // Both helpers return the renderer's current strip images as QImages, so the tests can read
    // pixels from them and compare them.
    QImage Left() const { return ImageView(panel.Canvas.Image(WaveformRenderer::kLeft)); }
    QImage Right() const { return ImageView(panel.Canvas.Image(WaveformRenderer::kRight)); }

    FakePanelPlayer player;
    bool loading = false;
    WaveformPanel panel;
};

/// Sends a mouse event to `target` for the point `global`; a move carries the
/// left button as held.
void Mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    // The event's own button is NoButton for a move, and the given button otherwise. The held
    // buttons are empty for a release and hold the button otherwise, so a press reports it pressed
    // and held, and a move reports it held.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // The local position comes from mapping `global` into `target`, so a point over another
    // widget, or outside the panel, still reaches `target` with coordinates off its area.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), changed, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

QPoint At(QWidget* strip, int x)
{
    // Row 10 lies inside both strips, which are 55 and 58 rows high at the default size.
    return strip->mapToGlobal(QPoint(x, 10));
}

// ---- Layout --------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    QSize size;
    bool resizedLater;  ///< made at the default size, resized before it is shown
    // In every case the frame is the panel width minus 29, for example 731 − 29 = 702.
    int frameW;         ///< LeftStripFrame and RightStripFrame
    // The RightStripFrame height is the panel height minus 91, for example 155 − 91 = 64. The left
    // frame stays 61 high whatever the size.
    int rBaseH;
    // The PositionScroll width is the panel width minus 252, for example 731 − 252 = 479.
    int scrollW;
};

class WavPanelLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavPanelLayout, shouldGiveTheStripsAndTheScrollGaugeWhatThePanelHasBeyondTheDefault)
{
    const LayoutCase& c = GetParam();
    // A ResizedLater panel is built at kDefaultSize, then resized and shown, so the delayed resize
    // must reach the same geometry as building at the size directly.
    WaveformPanel panel(nullptr, c.resizedLater ? WaveformPanel::kDefaultSize : c.size);
    if (c.resizedLater) {
        panel.resize(c.size);
        panel.show();
    }
    EXPECT_EQ(panel.LeftStripFrame->size(), QSize(c.frameW, 61));
    EXPECT_EQ(panel.RightStripFrame->size(), QSize(c.frameW, c.rBaseH));
    // Each strip sits 3 pixels inside its frame on every side, so it is frameW − 6 wide and 61 − 6
    // = 55 high.
    EXPECT_EQ(panel.LeftStrip->geometry(), QRect(3, 3, c.frameW - 6, 55));
    EXPECT_EQ(panel.RightStrip->geometry(), QRect(3, 3, c.frameW - 6, c.rBaseH - 6));
    // The renderer's images follow the strips' sizes, so a resize reallocates them as well.
    EXPECT_EQ(ImageView(panel.Canvas.Image(WaveformRenderer::kLeft)).size(), panel.LeftStrip->size());
    EXPECT_EQ(ImageView(panel.Canvas.Image(WaveformRenderer::kRight)).size(), panel.RightStrip->size());
    EXPECT_EQ(panel.PositionScroll->width(), c.scrollW);
    // The gauge has one step per strip column, from 0 to the strip width.
    EXPECT_EQ(panel.PositionScroll->maximum(), c.frameW - 6);
    EXPECT_EQ(panel.GaugeArea->height(), 14);
    EXPECT_EQ(panel.ZoomArea->width(), 15);
    EXPECT_EQ(panel.VerticalZoom->height(), 62);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WavPanelLayout,
                         ::testing::Values(LayoutCase{"MainWindow", {731, 155}, false, 702, 64, 479},
                                           LayoutCase{"Larger", {931, 255}, false, 902, 164, 679},
                                           LayoutCase{"ResizedLater", {831, 175}, true, 802, 84, 579}),
                         [](const auto& info) { return std::string(info.param.name); });

// Vertical position 20 stands for magnification 1 (see the gauge test below). The horizontal gauge
// and its label stay hidden until data arrives. The starting time text has a colon before the last
// field, while ShowPlayTime and FormatPanelTime give a dot.
TEST_F(WavPanelTest, shouldStartWithoutDataAtMagnification1)
{
    EXPECT_EQ(panel.VerticalZoom->value(), 20);
    EXPECT_EQ(panel.HorizontalZoom->value(), 1);
    EXPECT_TRUE(panel.HorizontalZoom->isHidden());
    EXPECT_TRUE(panel.HorizontalZoomLabel->isHidden());
    EXPECT_EQ(panel.TimeIndicator->text(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(panel.Canvas.VerticalScale, 1);
    EXPECT_FALSE(panel.Canvas.HasData());
    EXPECT_EQ(panel.FramesPerBlockCopy, 0);
}

// ---- Data ----------------------------------------------------------------------------------

TEST_F(WavPanelTest, shouldDrawNewDataAtZoom1AndShowThePlayersTimeFromThen)
{
    panel.ShowPlayTime(QStringLiteral("00:00:01.00"));
    // Before any energy data the panel ignores the player's time, so the indicator keeps its
    // starting text.
    EXPECT_NE(panel.TimeIndicator->text(), QStringLiteral("00:00:01.00")) << "before any waveform";
    LoadMinute();
    // 7503 records make 7500 blocks, as the support header states. At 384 frames per block that is
    // 2,880,000 frames, which is 60 s at 48 kHz.
    EXPECT_EQ(panel.Canvas.BlockCount, 7500U);
    EXPECT_EQ(panel.FramesPerBlockCopy, 384);
    EXPECT_EQ(panel.Canvas.ZoomFactor, 1);
    panel.ShowPlayTime(QStringLiteral("00:00:02.00"));
    EXPECT_EQ(panel.TimeIndicator->text(), QStringLiteral("00:00:02.00"));
    // Silence: the waveform runs along the middle rows.
    EXPECT_EQ(RowsOf(Left(), 300, kWaveColor), (std::vector<int>{27, 28}));
    // On the 58-row right strip, silence draws on row 29 alone.
    EXPECT_EQ(RowsOf(Right(), 300, kWaveColor), std::vector<int>{29});
}

TEST_F(WavPanelTest, shouldTakeOneMarkerALine)
{
    // CR LF, a lone CR and a lone LF each end a line. An empty line between two others is kept, a
    // trailing line break adds no empty entry, and a null string gives no markers.
    const std::vector<std::pair<QString, std::vector<std::string>>> cases{
        {QStringLiteral("a\r\nb\n"), {"a", "b"}},
        {QStringLiteral("a\rb"), {"a", "b"}},
        {QStringLiteral("a\n\nb"), {"a", "", "b"}},
        {QString(), {}},
    };
    for (const auto& [text, lines] : cases) {
        panel.SetMarkers(text);
        EXPECT_EQ(panel.Canvas.MarkerList, lines) << text.toStdString();
    }
}

// ---- Gauges --------------------------------------------------------------------------------

TEST_F(WavPanelTest, shouldTurnYGageMagPositionsIntoMagnifications)
{
    std::vector<int> emitted;
    QObject::connect(&panel, &WaveformPanel::VerticalZoomChanged,
                     [&emitted](int position) { emitted.push_back(position); });
    struct Step {
        int position;
        const char* caption;
        int scale;
    };
    // A gauge position p gives magnification 21 − p: 1 gives 20, 20 gives 1, and 5 gives 16. The
    // label shows the magnification as "X n".
    for (const Step& step : {Step{1, "X 20", 20}, Step{20, "X 1", 1}, Step{5, "X 16", 16}}) {
        panel.VerticalZoom->setValue(step.position);
        EXPECT_EQ(panel.VerticalZoomLabel->text(), QString::fromLatin1(step.caption)) << step.position;
        EXPECT_EQ(panel.Canvas.VerticalScale, step.scale) << step.position;
    }
    // The signal carries the raw gauge position, not the magnification, once for each change.
    EXPECT_EQ(emitted, (std::vector<int>{1, 20, 5}));
}

TEST_F(WavPanelTest, shouldZoomWithXGageMagAndRunBothGaugesOnInitScales)
{
    LoadMinute();
    // Position 18 is magnification 21 − 18 = 3.
    panel.VerticalZoom->setValue(18);
    // Horizontal magnification 3 widens both strips to 3 × 696 = 2088 columns, and the scroll
    // gauge's maximum follows them.
    panel.HorizontalZoom->setValue(3);
    EXPECT_EQ(panel.HorizontalZoomLabel->text(), QStringLiteral("X 3"));
    EXPECT_EQ(panel.LeftStrip->geometry(), QRect(3, 3, 3 * 696, 55));
    EXPECT_EQ(panel.RightStrip->geometry(), QRect(3, 3, 3 * 696, 58));
    EXPECT_EQ(panel.PositionScroll->maximum(), 3 * 696);

    // The scale and label are spoiled on purpose, so InitScales must rebuild both from the
    // vertical gauge's position 18.
    panel.Canvas.VerticalScale = 7;
    panel.VerticalZoomLabel->clear();
    panel.InitScales();
    EXPECT_EQ(panel.VerticalZoomLabel->text(), QStringLiteral("X 3"));
    EXPECT_EQ(panel.Canvas.VerticalScale, 3);
    // After InitScales, Canvas.ZoomFactor reads 1 while the strips keep the 2088-column width set
    // by the horizontal gauge.
    EXPECT_EQ(panel.Canvas.ZoomFactor, 1);
    EXPECT_EQ(panel.LeftStrip->width(), 3 * 696);
}

TEST_F(WavPanelTest, shouldEnlargeTheWaveformWhenTheVerticalGaugeIsDraggedUp)
{
    panel.show();
    QSlider* gauge = panel.VerticalZoom;
    // Where the gauge draws its handle, as QSlider itself works it out.
    QStyleOptionSlider option;
    // These fields mirror how QSlider fills its own style option, so the handle rectangle computed
    // here is the one the gauge hit-tests.
    option.initFrom(gauge);
    option.orientation = gauge->orientation();
    option.minimum = gauge->minimum();
    option.maximum = gauge->maximum();
    option.sliderPosition = gauge->sliderPosition();
    option.sliderValue = gauge->value();
    option.singleStep = gauge->singleStep();
    option.pageStep = gauge->pageStep();
    // For a vertical slider, QSlider sets upsideDown to the inverse of invertedAppearance.
    option.upsideDown = !gauge->invertedAppearance();
    const QPoint handle =
        gauge->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, gauge).center();
    // The drag starts from position 20, which is magnification 1.
    ASSERT_EQ(panel.Canvas.VerticalScale, 1);
    QTest::mousePress(gauge, Qt::LeftButton, Qt::NoModifier, handle);
    // Without this check, a missed press would let the move and release do nothing, and the real
    // failure would show up later as a puzzling scale.
    ASSERT_TRUE(gauge->isSliderDown()) << "the press missed the handle";
    // A move 25 pixels up with the left button held must shift the position far enough to give a
    // magnification above 5, which is a position below 16.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle - QPoint(0, 25)),
                     gauge->mapToGlobal(QPointF(handle - QPoint(0, 25))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(gauge, &move);
    QTest::mouseRelease(gauge, Qt::LeftButton, Qt::NoModifier, handle - QPoint(0, 25));
    EXPECT_GT(panel.Canvas.VerticalScale, 5);
    EXPECT_EQ(panel.VerticalZoomLabel->text(), QString::asprintf("X %d", panel.Canvas.VerticalScale));
}

TEST_F(WavPanelTest, shouldShowEveryMagnificationReadablyUnderTheGauge)
{
    QLabel* label = panel.VerticalZoomLabel;
    // The label must use a font of at least 10 pixels with no letter spacing, so the check below
    // measures readable text.
    EXPECT_GE(label->font().pixelSize(), 10);
    EXPECT_EQ(label->font().letterSpacing(), 0.0);
    const QFontMetrics metrics(label->font());
    // These positions give the captions X 1, X 10, X 11 and X 20, covering one-digit and two-digit
    // numbers.
    for (const int position : {20, 11, 10, 1}) {
        panel.VerticalZoom->setValue(position);
        // Each word has to fit the label's width, so wrapping can only fall between "X" and the
        // number, never inside a word.
        for (const QString& word : label->text().split(QLatin1Char(' '))) {
            EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << label->text().toStdString();
        }
        // Once wrapped, the caption's height must still fit within the label.
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
    }
}

/// The view of a zoomed panel: Ctrl with the wheel or with + and - zooms, the
/// plain wheel scrolls the strips.
TEST_F(WavPanelTest, shouldZoomWithCtrlAndTheWheelOrTheKeysAndScrollWithThePlainWheel)
{
    LoadMinute();
    panel.show();
    // 348 is half of 696. Under zoom the value must become zoom × 348, as checked below.
    panel.PositionScroll->setValue(348);  // the cursor in the middle
    const auto wheel = [this](int notches, Qt::KeyboardModifiers modifiers) {
        const QPointF at(10, 10);
        // 120 angle-delta units are one wheel notch in Qt. A positive value means the wheel turned
        // away from the user.
        QWheelEvent event(at, panel.LeftStrip->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.LeftStrip, &event);
    };
    // INT_MIN marks a step whose exact left edge is not checked. Only the cursor's on-screen
    // column, strip x plus cursor, has to fall within the frame.
    constexpr int kCursorInView = INT_MIN;  // zoomed in: the strips are placed to show the cursor
    struct Step {
        const char* what;
        std::function<void()> input;
        int zoom;
        int left;  ///< the strips' left edge
    };
    // The plain wheel moves the strips 70 pixels per notch: two notches towards the user give 3 −
    // 140. Scrolling stops at 3 on the left, and on the right at 702 − 1392 − 3 = −693, where the
    // strip's last column meets the frame's inner right edge.
    const Step steps[] = {
        {"Ctrl and the wheel away", [&] { wheel(1, Qt::ControlModifier); }, 2, 3},
        {"Ctrl and +", [&] { QTest::keyClick(&panel, Qt::Key_Plus, Qt::ControlModifier); }, 3, kCursorInView},
        {"Ctrl and -", [&] { QTest::keyClick(&panel, Qt::Key_Minus, Qt::ControlModifier); }, 2, 3},
        {"the wheel towards", [&] { wheel(-2, Qt::NoModifier); }, 2, 3 - 140},
        {"the wheel away", [&] { wheel(1, Qt::NoModifier); }, 2, 3 - 70},
        {"the wheel far away", [&] { wheel(20, Qt::NoModifier); }, 2, 3},
        {"the wheel far towards", [&] { wheel(-30, Qt::NoModifier); }, 2, 702 - 2 * 696 - 3},
        {"Ctrl and the wheel towards", [&] { wheel(-1, Qt::ControlModifier); }, 1, 3},
    };
    for (const Step& step : steps) {
        step.input();
        EXPECT_EQ(panel.LeftStrip->width(), step.zoom * 696) << step.what;
        // The cursor keeps its time across zoom changes because the gauge value scales with the
        // zoom, so 348 becomes 696 at zoom 2.
        EXPECT_EQ(panel.PositionScroll->value(), step.zoom * 348) << step.what << ": the cursor keeps its time";
        if (step.left == kCursorInView) {
            const int onScreen = panel.LeftStrip->x() + panel.PositionScroll->value();
            EXPECT_TRUE(0 <= onScreen && onScreen < panel.LeftStripFrame->width()) << step.what << ": " << onScreen;
        } else {
            EXPECT_EQ(panel.LeftStrip->x(), step.left) << step.what;
        }
        // The right strip always moves with the left one.
        EXPECT_EQ(panel.RightStrip->x(), panel.LeftStrip->x()) << step.what;
    }
    // Zooming and scrolling the view never reach the player.
    EXPECT_EQ(player.calls, Calls{});
}

struct TimeCase {
    const char* name;
    double rate;
    int position;
    int max;
    const char* text;
};

// This reuses the fixture, so each case loads the minute of silence at its own sample rate.
class WavPanelTime : public WavPanelTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(WavPanelTime, shouldGiveTheTimeOfAPositionOverTheWholeData)
{
    LoadMinute(GetParam().rate);
    // The time is position / max of the whole data's duration. At 480 Hz the same 2,880,000 frames
    // last 6000 s, which is 01:40:00. One column of 696 is 0.0862 s, shown truncated as .08. A max
    // of 0 gives zero time.
    EXPECT_EQ(panel.FormatPanelTime(GetParam().position, GetParam().max), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Positions, WavPanelTime,
                         ::testing::Values(TimeCase{"Start", kRate, 0, 696, "00:00:00.00"},
                                           TimeCase{"End", kRate, 696, 696, "00:01:00.00"},
                                           TimeCase{"Half", kRate, 348, 696, "00:00:30.00"},
                                           TimeCase{"HundredthsTruncated", kRate, 1, 696, "00:00:00.08"},  // 0.086 s
                                           TimeCase{"EndOfLongerData", 480, 696, 696, "01:40:00.00"},      // 6000 s
                                           TimeCase{"NoRange", kRate, 10, 0, "00:00:00.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlayingCase {
    const char* name;
    bool playing;
    const char* text;
};

class WavPanelScrollWhile : public WavPanelTest, public ::testing::WithParamInterface<PlayingCase> {};

TEST_P(WavPanelScrollWhile, shouldMoveTheCursorAndShowTheTimeOnlyWhenThePlayerIsStill)
{
    LoadMinute();
    player.playing = GetParam().playing;
    panel.PositionScroll->setValue(174);
    EXPECT_EQ(panel.Canvas.CursorX, 174);
    EXPECT_FALSE(panel.Canvas.CursorHidden);
    // Column 174 is 174 / 696 of 60 s, which is 15 s. While the player is playing, the cursor
    // still moves but the indicator keeps its old text.
    EXPECT_EQ(panel.TimeIndicator->text(), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Player, WavPanelScrollWhile,
                         ::testing::Values(PlayingCase{"Still", false, "00:00:15.00"},
                                           PlayingCase{"Playing", true, "00:00:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavPanelTest, shouldClampScrollFractionsToTheGauge)
{
    const std::vector<std::pair<std::pair<double, double>, int>> cases{
        {{1, 4}, 174}, {{1, 3}, 232}, {{2, 1}, 696}, {{-1, 2}, 0}, {{1, 0}, 0}};
    for (const auto& [fraction, position] : cases) {
        // Each case starts from 0, so a result of 0 proves nothing was carried over from the
        // previous case.
        panel.PositionScroll->setValue(0);
        panel.SetScrollFraction(fraction.first, fraction.second);
        EXPECT_EQ(panel.PositionScroll->value(), position) << fraction.first << "/" << fraction.second;
    }
}

// ---- Player requests -------------------------------------------------------------------------

struct ClickCase {
    const char* name;
    bool right;  ///< RightStrip, else LeftStrip
    int x;
    // For example, 100 / 696 × 60000 = 8620.7, which truncates to 8620, and 300 columns give
    // 25862.07, which truncates to 25862.
    int ms;  ///< x / 696 of 60 s, truncated
};

class WavPanelClick : public WavPanelTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WavPanelClick, shouldStopThenPlayFromTheTimeOfTheClickedColumn)
{
    LoadMinute();
    QWidget* strip = GetParam().right ? panel.RightStrip : panel.LeftStrip;
    Mouse(strip, QEvent::MouseButtonPress, At(strip, GetParam().x));
    Mouse(strip, QEvent::MouseButtonRelease, At(strip, GetParam().x));
    EXPECT_EQ(panel.PositionScroll->value(), GetParam().x);
    EXPECT_EQ(panel.Canvas.CursorX, GetParam().x);
    // A click always stops playback first, resets the play length, and then plays from the
    // column's time.
    EXPECT_EQ(player.calls, (Calls{"StopPlayback", "ResetPlayLength", "PlayFrom " + std::to_string(GetParam().ms)}));
}

INSTANTIATE_TEST_SUITE_P(Strips, WavPanelClick,
                         ::testing::Values(ClickCase{"Left", false, 100, 8620}, ClickCase{"Right", true, 300, 25862}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavPanelTest, shouldFollowADragAcrossBothStripsAndStayStoppedWhenReleasedElsewhere)
{
    LoadMinute();
    Mouse(panel.LeftStrip, QEvent::MouseButtonPress, At(panel.LeftStrip, 50));
    // The move is sent to the pressed left strip even though the point lies over the right strip
    // at column 350, just as Qt's implicit mouse grab would deliver it.
    Mouse(panel.LeftStrip, QEvent::MouseMove, At(panel.RightStrip, 350));  // the pressed strip gets the moves
    EXPECT_EQ(panel.PositionScroll->value(), 350);
    // 350 / 696 × 60 = 30.172 s, shown truncated as 30.17.
    EXPECT_EQ(panel.TimeIndicator->text(), QStringLiteral("00:00:30.17"));
    Mouse(panel.LeftStrip, QEvent::MouseButtonRelease, panel.mapToGlobal(QPoint(-40, -40)));
    // Releasing the button outside both strips adds no play request. StopPlayback is the only call
    // for the whole drag.
    EXPECT_EQ(player.calls, Calls{"StopPlayback"});
    EXPECT_EQ(panel.PositionScroll->value(), 350);

    // Another button plays from the cursor when it is released.
    Mouse(panel.RightStrip, QEvent::MouseButtonPress, At(panel.RightStrip, 10), Qt::RightButton);
    Mouse(panel.RightStrip, QEvent::MouseButtonRelease, At(panel.RightStrip, 10), Qt::RightButton);
    // Releasing another button plays from the cursor at column 350, which is 30172 ms, not from
    // the clicked column 10.
    EXPECT_EQ(player.calls, (Calls{"StopPlayback", "ResetPlayLength", "PlayFrom 30172"}));
}

TEST_F(WavPanelTest, shouldStopWhileScrollBar2IsHeldAndOnReleaseOnlyMoveThePlayerToItsPosition)
{
    LoadMinute();
    const QPoint onBar(5, 7);
    Mouse(panel.PositionScroll, QEvent::MouseButtonPress, panel.PositionScroll->mapToGlobal(onBar));
    // Pressing the gauge stops the player at once, before any value changes.
    EXPECT_EQ(player.calls, Calls{"StopPlayback"});
    panel.PositionScroll->setValue(300);
    Mouse(panel.PositionScroll, QEvent::MouseButtonRelease, panel.PositionScroll->mapToGlobal(onBar));
    // On release, the player is only moved to the gauge's 300 columns (25862 ms). The gauge never
    // issues a PlayFrom.
    EXPECT_EQ(player.calls, (Calls{"StopPlayback", "SeekTo 25862"}));  // the gauge never starts playback
}

TEST_F(WavPanelTest, shouldNeitherPlayNorFollowThePlayerBeforeData)
{
    // Without data, SeekAndPlay, a right click and FollowPlayPosition must all leave the player,
    // the gauge and the hidden cursor untouched.
    panel.SeekAndPlay(100);
    Mouse(panel.LeftStrip, QEvent::MouseButtonPress, At(panel.LeftStrip, 100), Qt::RightButton);
    Mouse(panel.LeftStrip, QEvent::MouseButtonRelease, At(panel.LeftStrip, 100), Qt::RightButton);
    panel.FollowPlayPosition(5000);
    EXPECT_EQ(player.calls, Calls{});
    EXPECT_EQ(panel.PositionScroll->value(), 0);
    EXPECT_TRUE(panel.Canvas.CursorHidden);
}

TEST_F(WavPanelTest, shouldMoveScrollBar2AndTheCursorToThePlayersPosition)
{
    LoadMinute();
    player.playing = true;
    // 8700 ms is 8700 / 60000 × 696 = 100.9 columns, which truncates to column 100.
    panel.FollowPlayPosition(8700);  // 100.9 columns
    EXPECT_EQ(panel.PositionScroll->value(), 100);
    EXPECT_EQ(panel.Canvas.CursorX, 100);
    EXPECT_FALSE(panel.Canvas.CursorHidden);
}

// ---- Cursor in view ----------------------------------------------------------------------------

struct ViewCase {
    const char* name;
    int zoom;
    std::vector<int> cursor;  ///< DrawCursor at each in turn
    int left;                 ///< the strips' left edge afterwards
};

class WavPanelCursorView : public WavPanelTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(WavPanelCursorView, shouldScrollTheStripsOnlyWhenTheCursorLeavesTheFrame)
{
    // Zoom 2 makes the strips 1392 columns wide inside the 702-pixel frame. No data is loaded,
    // because these cases depend only on widths.
    panel.SetZoom(GetParam().zoom);
    for (const int x : GetParam().cursor) {
        panel.DrawCursor(x);
    }
    EXPECT_EQ(panel.LeftStrip->pos(), QPoint(GetParam().left, 3));
    EXPECT_EQ(panel.RightStrip->pos(), QPoint(GetParam().left, 3));
}

// When the cursor leaves the view, the strips shift so it lands at column 649 of the frame: 1000 −
// 351 = 649. At 1040 it is still visible at 689, so nothing moves. Placing 1390 at 649 would need
// −741, which is clamped to −693. Moving back to 100 would need 549, which is clamped to 3.
INSTANTIATE_TEST_SUITE_P(Cursor, WavPanelCursorView,
                         ::testing::Values(ViewCase{"Zoom1", 1, {500, 695, 696}, 3},
                                           // Past the frame: the cursor lands at 646 + 3 in the frame.
                                           ViewCase{"PastTheFrame", 2, {1000}, -351},
                                           ViewCase{"StillInView", 2, {1000, 1040}, -351},
                                           // Not beyond the strip's end: its last column at the frame's right border.
                                           ViewCase{"NearTheEnd", 2, {1390}, -693},
                                           ViewCase{"BackLeftOfTheView", 2, {1000, 100}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Loading and painting ------------------------------------------------------------------------

TEST_F(WavPanelTest, shouldKeepDataButDrawNothingWhileLoading)
{
    // copy() gives deep copies of the starting images, so the comparisons below catch any drawing
    // done into the renderer's images while loading.
    const QImage left = Left().copy();
    const QImage right = Right().copy();
    // The flag is set before the data arrives, so the load itself must not draw.
    loading = true;
    LoadMinute();
    panel.SetMarkers(QStringLiteral("00:00:15.00"));
    panel.SetVerticalScale(4);
    panel.SetZoom(1);
    (void)panel.LeftStrip->grab();
    (void)panel.RightStrip->grab();
    // While loading, the panel still takes in the blocks, markers and scale, even though both
    // strips stay exactly as they were.
    EXPECT_EQ(panel.Canvas.BlockCount, 7500U);
    EXPECT_EQ(panel.Canvas.MarkerList, std::vector<std::string>{"00:00:15.00"});
    EXPECT_EQ(panel.Canvas.VerticalScale, 4);
    EXPECT_EQ(Left(), left);
    EXPECT_EQ(Right(), right);

    loading = false;
    // Clearing the flag is not enough on its own. The next scale change redraws with the stored
    // data.
    panel.SetVerticalScale(4);
    // Column 174 is the 15 s marker's column, and both strips now show colour 0xF1E86C there.
    EXPECT_EQ(Rgb(Left(), 174, 10), 0xF1E86CU);
    EXPECT_EQ(Rgb(Right(), 174, 10), 0xF1E86CU);
}

TEST_F(WavPanelTest, shouldPaintTheRedrawnCanvasWithTheCursorAtScrollBar2)
{
    LoadMinute();
    panel.PositionScroll->setValue(100);
    // Two grabs give two separate paints, each converted to RGB32 to match the renderer's image
    // format for the comparisons.
    const QImage first = panel.LeftStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage second = panel.LeftStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(first, Left());
    // Both grabs must match the canvas, so every paint redraws it in full rather than XORing the
    // cursor onto the previous paint.
    EXPECT_EQ(second, first);  // each paint redraws: the cursor is not XORed away
    // The cursor at gauge value 100 XORs the strip background in column 100.
    EXPECT_EQ(Rgb(first, 100, 0), kStripBackground ^ kCursorXor);
    // Away from the cursor, the silent waveform is left on its middle rows.
    EXPECT_EQ(RowsOf(first, 300, kWaveColor), (std::vector<int>{27, 28}));
}

}  // namespace
}  // namespace keld::audio::test
