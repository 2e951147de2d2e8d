// The tags of the converter window's picture buttons and lamps. A tag picks
// the picture list by its hundreds digit (0 TransportPictures, 2 CommandPictures) and the
// pictures by the rest: tag mod 100 is the normal picture (a lamp lit), the
// next index the pressed one (a lamp unlit). A released button runs the
// command of its tag.
#pragma once

namespace keld::converter {

enum class ButtonTag : int {
    // Transport and playback controls (TransportPictures).
    Stop = 2,
    Play = 4,
    Pause = 6,
    Volume = 8,
    VolumeHandle = 9,
    Exit = 10,
    BCStartCue = 18,
    BCStandbyCue = 20,
    BCEndCue = 22,
    BCStopCue = 24,
    Position = 26,
    PositionHandle = 27,
    // The file kind lamps (TransportPictures).
    SpotLamp = 12,
    KeldLamp = 14,
    WavLamp = 16,
    // File commands and the length alarm (CommandPictures).
    SavePdf = 204,
    Open = 208,
    ShowPdf = 210,
    Save = 212,
    Export = 214,
    ShowCsv = 216,
    AlarmLamp = 218,
    Import = 220,
    SelectCsvProgram = 222,
    SelectPdfProgram = 224,
    SaveCsv = 226,
    // The CHECK page's rules keys and the verdict lamps (CommandPictures): a
    // verdict lamp shows its tag's picture lit for a pass, the next unlit,
    // the two after lit for a warning and a failure.
    ChooseRules = 231,
    BuiltInRules = 233,
    VerdictLamp = 235,     ///< small, beside the file kind lamps
    BigVerdictLamp = 239,  ///< on the CHECK page
};

/// The tag's number as the buttons carry it.
constexpr int TagNumber(ButtonTag tag)
{
    return static_cast<int>(tag);
}

/// The picture list group of a tag: 0 transport (TransportPictures), 2 file commands (CommandPictures).
constexpr int TagGroup(ButtonTag tag)
{
    return TagNumber(tag) / 100;
}

/// The picture of a lamp lit and unlit.
constexpr int LitPicture(ButtonTag lamp)
{
    return TagNumber(lamp) % 100;
}
constexpr int UnlitPicture(ButtonTag lamp)
{
    return LitPicture(lamp) + 1;
}

}  // namespace keld::converter
