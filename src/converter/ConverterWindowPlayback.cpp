// The main window's playback controls: transport and cue buttons, the volume
// track with its handle, the position bar with its handle, and the settings
// they keep (volume in slot 106, the waveform's vertical gauge in slot 112).
#include <QMouseEvent>

#include <algorithm>

#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/CheckPage.h"
#include "converter/ConverterWindow.h"
#include "settings/WorkSettings.h"

namespace keld::converter {

namespace {

using settings::WorkSlot;

// The distance is measured as the Manhattan length from the press, so moving 1 pixel right and 1
// down already starts the drag.
constexpr int kDragThreshold = 2;  // pixels the pointer moves before a handle drag starts

}  // namespace

// ---- Transport ------------------------------------------------------------------

void ConverterWindow::TransportCommand(ButtonTag tag)
{
    // Exit closes the window without handing the command to the transport.
    if (tag == ButtonTag::Exit) {
        close();
        return;
    }
    // If the session has no transport, the command does nothing, but the play, pause and stop
    // buttons are still updated.
    if (PlaybackTransport* transport = session_->Transport()) {
        transport->Command(tag);
    }
    ShowTransportUsed(tag);
}

void ConverterWindow::ShowTransportUsed(ButtonTag tag)
{
    // Of play, pause and stop only the one just used may look pressed.
    for (ui::ImageButton* button : {PlayButton, PauseButton, StopButton}) {
        // A button is put back to normal unless it is the one just used or its picture index
        // already equals its tag modulo 100. For a tag of 312, the index is compared with 12.
        if (button->Tag() != TagNumber(tag) && button->PictureIndex() != button->Tag() % 100) {
            button->ShowNormal();
        }
    }
}

// The handle's left edge runs over the bar's width less the handle's own. With a bar at x 100 that
// is 400 wide, a 20-pixel handle and a ratio of 0.5, the handle moves to 100 + 380 × 0.5 = 290; at
// 1.0 its right edge meets the bar's.
void ConverterWindow::FollowPlayPosition(qint64 milliseconds, double ratio)
{
    PositionHandle->move(PositionBar->x() + static_cast<int>((PositionBar->width() - PositionHandle->width()) * ratio),
                         PositionHandle->y());
    if (checkPage_ != nullptr) {
        checkPage_->ShowPlayTime(static_cast<int>(milliseconds));
    }
}

void ConverterWindow::RememberVerticalZoom(int position)
{
    parts_.settings->WriteWorkInteger(WorkSlot::WaveformZoom, position);
}

// ---- Volume -------------------------------------------------------------------------

int ConverterWindow::VolumeAt(int x) const
{
    // Maps a track-relative x to a volume that is 0 at x 20. With a 224-pixel track, x 120 gives
    // 100 × 32768 / 200 = 16384, and x 219, the last x taken, gives 32604.
    return ((x - 20) * 32768) / (VolumeTrack->width() - 24);
}

int ConverterWindow::HandleLeftFor(int volume) const
{
    // This is VolumeAt's inverse, in window coordinates; integer division can leave the handle a
    // pixel short of where the volume was set.
    return VolumeTrack->x() + volume * (VolumeTrack->width() - 24) / 32768 + 20;
}

void ConverterWindow::RestoreVolume()
{
    VolumeHandle->move(HandleLeftFor(session_->RestoreVolume()), VolumeHandle->y());
}

bool ConverterWindow::SetVolumeAt(int x, int y)
{
    // Only x from 20 to width − 5 and y from 1 to 24 are taken; anywhere else nothing moves and
    // the volume stays as it was.
    if (!(0 < y && y < 25 && 20 <= x && x < VolumeTrack->width() - 4)) {
        return false;
    }
    VolumeHandle->move(VolumeTrack->x() + x, VolumeHandle->y());
    session_->SetVolume(VolumeAt(x));
    return true;
}

void ConverterWindow::DragVolumeTo(int x)
{
    // The pointer's height does not matter while the handle is held; beyond
    // the track's ends the volume stays at the nearest end.
    SetVolumeAt(std::clamp(x, 20, VolumeTrack->width() - 5), 1);
}

// ---- Position bar -----------------------------------------------------------------

bool ConverterWindow::PositionBarUsable() const
{
    // ShowWaveform enables the waveform, and the session's WaveformDisabled disables it.
    return !Busy() && WaveformView->isEnabled();
}

int ConverterWindow::PositionSpan() const
{
    // For example, a 400-pixel bar with a 20-pixel handle gives a span of 390.
    return PositionBar->width() - PositionHandle->width() / 2;
}

void ConverterWindow::MovePositionHandle(int x, int y, bool seek)
{
    const int span = PositionSpan();
    // Points outside y 1 to 20 or x 2 to span − 3 change nothing. When `seek` is set, playback
    // starts from the scroll position that SetScrollFraction has just set.
    if (0 < y && y <= 20 && 2 <= x && x < span - 2) {
        PositionHandle->move(PositionBar->x() + x, PositionHandle->y());
        WaveformView->SetScrollFraction(x, span);
        if (seek) {
            WaveformView->SeekAndPlay(WaveformView->PositionScroll->value());
        }
    }
}

bool ConverterWindow::PlaybackControlEvent(QObject* watched, QEvent* event)
{
    const bool onVolume = watched == VolumeTrack || watched == VolumeHandle;
    const bool onPosition = watched == PositionBar || watched == PositionHandle;
    // Events on other widgets, and non-mouse events, return false and go on to the caller; each
    // mouse press, move and release on these four controls is consumed.
    if (!onVolume && !onPosition) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint inWindow = static_cast<QWidget*>(watched)->mapTo(this, mouse->position().toPoint());
    const QPoint onTrack = inWindow - VolumeTrack->pos();
    const QPoint onBar = inWindow - PositionBar->pos();
    audio::AudioFilePlayer* output = parts_.player != nullptr ? &parts_.player->Output() : nullptr;

    if (onVolume) {  // the volume works also while a save runs
        if (type == QEvent::MouseButtonPress) {
            const bool onHandle = watched == VolumeHandle;
            // A press on the track moves the volume there with any button, but only a left press
            // holds it. volumeDragging_ then starts true, so moves after a track press follow at
            // once, without the threshold.
            const bool taken = !onHandle && SetVolumeAt(onTrack.x(), onTrack.y());
            // A press on the handle, or one the track takes, holds the volume until the release.
            dragStart_ = inWindow;
            volumeHeld_ = mouse->button() == Qt::LeftButton && (onHandle || taken);
            volumeDragging_ = taken;
        } else if (type == QEvent::MouseMove && volumeHeld_ && (mouse->buttons() & Qt::LeftButton) != 0) {
            volumeDragging_ = volumeDragging_ || (inWindow - dragStart_).manhattanLength() >= kDragThreshold;
            if (volumeDragging_) {
                DragVolumeTo(onTrack.x());
            }
        } else if (type == QEvent::MouseButtonRelease) {
            volumeHeld_ = false;
            volumeDragging_ = false;
        }
        return true;
    }

    // While the bar is unusable, its mouse events are still consumed, so nothing below reacts to
    // them.
    if (!PositionBarUsable()) {
        return true;
    }
    if (type == QEvent::MouseButtonPress && watched == PositionBar) {
        const int span = PositionSpan();
        if (0 < onBar.y() && onBar.y() <= 20 && 2 <= onBar.x() && onBar.x() < span - 2) {
            PositionHandle->move(PositionBar->x() + onBar.x(), PositionHandle->y());
            if (output != nullptr) {
                output->Stop();
            }
            WaveformView->SetScrollFraction(onBar.x(), span);
            WaveformView->SeekAndPlay(WaveformView->PositionScroll->value());
        }
    } else if (type == QEvent::MouseButtonPress) {
        // A press on the handle only stops the output and records where a drag would start; the
        // handle itself moves only on later moves.
        dragStart_ = inWindow;
        positionDragging_ = false;
        if (output != nullptr) {
            output->Stop();
        }
    } else if (type == QEvent::MouseMove && watched == PositionHandle && (mouse->buttons() & Qt::LeftButton) != 0) {
        positionDragging_ = positionDragging_ || (inWindow - dragStart_).manhattanLength() >= kDragThreshold;
        if (positionDragging_) {
            setCursor(Qt::SizeHorCursor);
            // During a drag, the handle follows only while the pointer is over the bar, and
            // nothing plays until the release.
            if (PositionBar->geometry().contains(inWindow)) {
                MovePositionHandle(onBar.x(), onBar.y(), false);
            }
        }
    } else if (type == QEvent::MouseButtonRelease && watched == PositionHandle && positionDragging_) {
        // Only a release after a drag acts. Playback then starts from where the handle ends; a
        // release outside both the handle and the bar leaves the handle at its last position
        // without seeking.
        positionDragging_ = false;
        unsetCursor();
        if (PositionHandle->geometry().contains(inWindow)) {  // dropped on the handle itself
            WaveformView->SetScrollFraction(PositionHandle->x() - PositionBar->x(), PositionSpan());
            WaveformView->SeekAndPlay(WaveformView->PositionScroll->value());
        } else if (PositionBar->geometry().contains(inWindow)) {
            MovePositionHandle(onBar.x(), onBar.y(), true);
        }
    }
    return true;
}

}  // namespace keld::converter
