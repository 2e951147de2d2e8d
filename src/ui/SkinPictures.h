// The skin: every picture of the two windows, drawn with QPainter. A button
// has two pictures side by side in its list, normal then pressed; a lamp has
// lit then unlit. See SkinLayout.h for where the backgrounds' frames lie.
//
// Each list is made once per process and every Make...() gives a copy of it:
// a picture is drawn the first time any copy asks for it (PictureList), and
// only then. Drawing uses fonts, so a QGuiApplication must exist by then.
#pragma once

#include <QColor>

#include "ui/PictureList.h"

namespace keld::ui {

/// Cue markers, in the order of the cue buttons.
enum Cue : int { kCueStart = 0, kCueStandby = 1, kCueEnd = 2, kCueStop = 3, kCueCount = 4 };

/// The colour of cue `cue` (0..3: START blue, STANDBY green, END red, STOP
/// purple), shared by the cue buttons and the waveform's markers. Any other
/// value gives an invalid QColor.
QColor CueColor(int cue);

/// Pictures shared by both programs (28): transport buttons, volume and
/// position bars with their handles, exit button, the CM / KELD / WAV lamps
/// and the four cue buttons. Indices 0 and 1 are null.
PictureList MakeTransportPictures();

/// The converter's pictures (43): its command and attachment buttons, the
/// length alarm lamp, the three window backgrounds (28: MAIN tab in front,
/// 29: SUB tab in front, 30: CHECK tab in front), the CHECK page's rules keys
/// (31 choose a rules file, 33 back to the built-in rules) and the verdict
/// lamps, 46 x 27 from 35 and 110 x 34 from 39: lit pass, unlit, lit warn,
/// lit fail.
PictureList MakeCommandPictures();

/// The viewer's pictures (12): window background, row background, row select
/// button and the folder, export, exit and eject buttons.
PictureList MakeViewerPictures();

/// Four 480 x 250 splash pictures: 0 the viewer's, 3 the converter's, 1 and 2
/// the post-production and advertising-agency editions.
PictureList MakeSplashPictures();

}  // namespace keld::ui
