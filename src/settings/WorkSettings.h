// The work values through which the programs remember folders, files, the
// playback volume and the waveform zoom between runs.
#pragma once

#include <QString>

namespace keld::settings {

/// Every work value slot the programs use. The number is part of the stored
/// value's name ("WorkValue%03d"), which other programs of the station read:
/// it never changes. Slots 102 and 103 are not used.
enum class WorkSlot : int {
    /// The converter: folder of the file last saved (no trailing separator).
    /// The viewer: the folder it lists (with the trailing separator). Shared,
    /// so that the viewer started next lists the folder just saved to.
    Folder = 100,
    LastOpened = 101,    ///< converter: file last opened, or the folder of a cancelled open dialog
    CsvProgram = 104,    ///< converter: program that shows attached CSV files
    PdfProgram = 105,    ///< converter: program that shows attached PDF files
    Volume = 106,        ///< converter: playback volume, 0 to 32767 (integer)
    SavedPdf = 107,      ///< converter: attached PDF file last saved
    SavedCsv = 108,      ///< converter: attached CSV file last saved
    ImportedText = 109,  ///< converter: CM data text last imported
    ExportedText = 110,  ///< converter: CM data text last exported
    ListExport = 111,    ///< viewer: file name last chosen for the list export
    WaveformZoom = 112,  ///< converter: vertical zoom of the waveform panel (integer)
    /// converter: "X,Y", where its main window stood when it was last closed
    ConverterPosition = 113,
    /// viewer: "x,y", where its window stood when it was last closed
    ViewerPosition = 114,
    /// both: the delivery rules file (JSON) the check judges by; "" for the
    /// built-in rules. Shared, so that both programs judge alike.
    RulesFile = 115,
};

/// Reads and writes work values. A missing value reads as 0 or ""; a write
/// that cannot be done is dropped without a report.
class WorkSettings {
public:
    virtual ~WorkSettings() = default;

    virtual int ReadWorkInteger(WorkSlot slot) = 0;
    virtual QString ReadWorkString(WorkSlot slot) = 0;
    virtual void WriteWorkInteger(WorkSlot slot, int value) = 0;
    virtual void WriteWorkString(WorkSlot slot, const QString& text) = 0;
};

}  // namespace keld::settings
