// What the converter window shows of one file: every text as it is shown,
// the kind and alarm lamps and the document lists. A plain value, made from
// the file by `ViewOf`.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace keld {
class KeldFile;
}

namespace keld::converter {

struct FileView {
    // Header and format (MAIN and SUB page).
    QString FileName;      ///< the file's name, without its folder
    QString FileType;      ///< "1:PCM", else "<tag>:その他"
    QString Channels;      ///< "STEREO" or "MONO"
    QString SamplingFreq;  ///< kHz, "%4.1f"
    QString AverageBytes;
    QString BlockAlign;
    QString BitsPerSample;  ///< "16 " (from the block alignment), or the file's first word without channels
    QString RiffID;
    QString FileSize;
    QString FileFormat;
    QString BCStart;  ///< cue times, "--:--:--:--" for a missing cue
    QString BCStandby;
    QString BCEnd;
    QString BCStop;
    QString CMActualLength;  ///< seconds, "%4.2f"

    // The CM record, line breaks of multi-line fields as "\n".
    QString ClientName;
    QString CMTitle;
    QString CMLength;
    QString AdCompany;
    QString Production;
    QString RecordingStudio;
    QString ItemNumber;
    QString CommonCode;
    QString ProductionCode;
    QString BroadCastCode;
    QString ADComment;
    QString RSComment;
    QString BroadCastComment;
    QString CreationDate;
    QString Limitation;
    QString Remarks;  ///< the bext Description

    QStringList PdfDocuments;
    /// The CSV documents; none when the list is to stay as the window has it.
    std::optional<QStringList> CsvDocuments;
    QString CsvApplicationName;
    QString PdfApplicationName;

    int FileKind = 0;  ///< 1 CM file, 2 KELD file, 3 plain WAVE file, 0 none
    bool LengthAlarm = false;
};

/// The view of `file`; the application names stay empty (they are settings, not the file's).
FileView ViewOf(const KeldFile& file);

/// The cue marks of the waveform: the four cue times of `file`, one a line.
QString WaveformMarkers(const KeldFile& file);

}  // namespace keld::converter
