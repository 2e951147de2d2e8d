// The waveform panel of the converter's SUB page: the energy of the left and
// the right channel in two strips, the cue markers, a play cursor that
// follows the player, a scroll gauge with the time under the cursor, and a
// gauge for the vertical magnification.
//
// The strips show the images of `Canvas` (a WaveformRenderer); every drawing
// operation of the panel draws there and then has the strips repainted.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QSize>
#include <QSlider>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "audio/PanelPlayer.h"
#include "audio/WaveformRenderer.h"

namespace keld::audio {

class WaveformPanel : public QWidget {
    Q_OBJECT

public:
    /// The panel's size on the converter's main window.
    static constexpr QSize kDefaultSize{731, 155};

    /// Any size works: the strips and the scroll gauge take what the panel
    /// has beyond (or below) the default size; the rest keeps its size.
    explicit WaveformPanel(QWidget* parent = nullptr, QSize size = kDefaultSize);
    ~WaveformPanel() override;

    /// The main window's loading flag: while it answers true, painting,
    /// SetEnergyData, SetMarkers, SetZoom and SetVerticalScale keep their data
    /// but draw nothing.
    void SetLoadingFlag(std::function<bool()> loading) { loading_ = std::move(loading); }
    bool IsLoading() const { return loading_ && loading_(); }
    /// The player to drive (may be null: nothing is played).
    void SetPlayer(PanelPlayer* player) { player_ = player; }
    PanelPlayer* Player() const { return player_; }

    // ---- Data ------------------------------------------------------------------
    /// Takes the energy data of a load (`recordBytes` of records after the
    /// header, played at `sampleRate`) and draws it at zoom 1.
    void SetEnergyData(std::vector<std::uint8_t> energy, std::uint32_t recordBytes, double sampleRate);
    /// The cue time texts, one a line (START, STANDBY, END, STOP).
    void SetMarkers(const QString& text);

    /// Back to the state before any file: no data and no cue marks, the
    /// cursor and PositionScroll at the start, the time label at its first text,
    /// empty strips.
    void ForgetFile();

    // ---- Drawing -----------------------------------------------------------------
    void ClearWaveform();
    void DrawWaveform(int zoom);
    /// Moves the cursor to `x` (in strip pixels) and scrolls the strips so
    /// that it stays in view.
    void DrawCursor(int x);
    /// Strips `n` times as wide as their frames (scrolled back to the start).
    void SetZoom(int n);
    /// Vertical magnification 1..20.
    void SetVerticalScale(int m);

    // ---- Gauges ------------------------------------------------------------------
    void ApplyHorizontalZoom();
    void ApplyVerticalZoom();
    void FollowScroll();
    /// Runs both magnification gauges' handlers as if they had changed.
    void InitScales();
    /// Puts PositionScroll at `a` / `b` of its range.
    void SetScrollFraction(double a, double b);
    /// "hh:mm:ss.cc" of position `position` of `max` over the whole data.
    QString FormatPanelTime(int position, int max) const;

    // ---- Player --------------------------------------------------------------------
    /// The player's time of strip position `position`; none without data or player.
    std::optional<int> MillisecondsAt(int position) const;
    /// Plays from the time of strip position `position` (nothing before data).
    void SeekAndPlay(int position);
    /// Moves the stopped player to the time of strip position `position`, without playing.
    void SeekTo(int position);

    // ---- View ----------------------------------------------------------------------
    /// Zooms `steps` steps in (out when negative), within HorizontalZoom's range.
    void ZoomBy(int steps);
    /// Scrolls the strips `pixels` to the left (right when negative), within their ends.
    void ScrollViewBy(int pixels);
    /// The player's position report (ms): moves PositionScroll and the cursor.
    void FollowPlayPosition(qint64 milliseconds);
    /// The player's time text, shown in TimeIndicator once a waveform has
    /// been drawn (before that the label keeps the panel's own time).
    void ShowPlayTime(const QString& text);
    /// Whether TimeIndicator shows the player's time texts.
    bool ShowsPlayTime() const { return showsPlayTime_; }

    // ---- State ---------------------------------------------------------------------
    WaveformRenderer Canvas;        ///< the strips' images, the data and the drawing state
    double FramesPerBlockCopy = 0;  ///< the header's frames per block; 0 until data is present

    // ---- Controls ------------------------------------------------------------------
    QFrame* OuterFrame;
    QFrame* InnerArea;
    QFrame* StripBase;
    QFrame* LeftStripFrame;
    QFrame* RightStripFrame;
    QWidget* LeftStrip;   ///< left channel strip
    QWidget* RightStrip;  ///< right channel strip
    QFrame* ZoomArea;
    QSlider* VerticalZoom;
    QLabel* VerticalZoomLabel;
    QFrame* GaugeArea;
    QScrollBar* PositionScroll;  ///< positions are x in LeftStrip; max = LeftStrip's width
    QLabel* TimeIndicator;
    QLabel* HorizontalZoomLabel;
    QSlider* HorizontalZoom;

signals:
    /// VerticalZoom's position changed (1..20; 20 is magnification 1).
    void VerticalZoomChanged(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Ctrl and + (or =) zooms in, Ctrl and - zooms out.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class WaveStrip;

    void Relayout();
    /// Strip geometry, images and PositionScroll's range for zoom `n`, without drawing.
    void PlaceStrips(int n);
    void KeepCursorInView(int x);
    void RefreshStrips();
    /// Redraws everything on the canvas, as a paint of a strip does.
    bool PaintCanvas();
    /// The strip under the global point, or null.
    QWidget* StripAt(const QPoint& global) const;
    void StripMousePress(QMouseEvent* event);
    void StripMouseMove(QMouseEvent* event);
    void StripMouseRelease(QMouseEvent* event);
    /// The wheel over a strip scrolls the strips; with Ctrl held it zooms.
    void WheelOnStrips(QWheelEvent* event);

    std::function<bool()> loading_;
    PanelPlayer* player_ = nullptr;
    int stripZoom_ = 1;      ///< the n of the last SetZoom
    bool dragging_ = false;  ///< the left button went down on a strip
    bool painting_ = false;  ///< inside a strip's paintEvent
    bool showsPlayTime_ = false;
};

}  // namespace keld::audio
