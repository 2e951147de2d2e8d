/*
 * Builds the window's FileView from a KeldFile and formats its values for display. Format figures
 * become printf-style text. The CM record's fields are read by name and converted from CP932, and
 * for multi-line fields every CR LF or lone CR becomes "\n". The bext Description fills Remarks,
 * and the document lists, file kind and length alarm are copied across. WaveformMarkers joins the
 * same four cue times that ViewOf shows.
 */
#include "converter/FileView.h"

#include <QFile>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/KeldFile.h"

namespace keld::converter {

namespace {

/// CP932 text of the record as shown.
QString Shown(const std::string& cp932Text)
{
    return QString::fromStdString(cp932::ToUtf8(cp932Text));
}

/// CP932 text of a multi-line field, its CR LF (or lone CR) breaks made lines.
QString ShownLines(const std::string& cp932Text)
{
    QString text = Shown(cp932Text);
    // CR LF must be replaced before lone CR so that each pair becomes one "\n": "a\r\nb\rc" gives
    // "a\nb\nc", while the reverse order would give "a\n\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString FourCharacters(FourCC id)
{
    // fromLatin1 maps each byte of the FourCC text to exactly one character, so no byte is lost or
    // merged.
    return QString::fromLatin1(FourCCText(id));
}

// Lists the documents of `kind` in the order ListDocuments returns them, with each CP932 name
// converted for display.
QStringList DocumentNames(const KeldFile& file, int kind)
{
    std::vector<std::string> names;
    file.ListDocuments(kind, names);
    QStringList shown;
    for (const std::string& name : names) {
        shown << Shown(name);
    }
    return shown;
}

}  // namespace

FileView ViewOf(const KeldFile& file)
{
    const KeldSummary& summary = file.Summary;
    const WaveFormat& format = summary.Format;
    FileView view;
    // The stored name is decoded with the file system's local 8-bit encoding, not as CP932 like
    // the record fields.
    view.FileName = QFile::decodeName(QByteArray::fromStdString(summary.FileName));
    // Only tag 1 is named; any other tag shows as its number, e.g. tag 3 gives "3:その他".
    view.FileType = format.FormatTag == 1 ? QStringLiteral("1:PCM")
                                          : QString::asprintf("%d:その他", static_cast<int>(format.FormatTag));
    view.Channels = format.Channels == 2 ? QStringLiteral("STEREO") : QStringLiteral("MONO");
    // Hz to kHz with a field width of 4: 44100 gives "44.1" and 8000 gives " 8.0".
    view.SamplingFreq = QString::asprintf("%4.1f", format.SamplesPerSec * 0.001);
    view.AverageBytes = QString::asprintf("%d", static_cast<int>(format.AvgBytesPerSec));
    view.BlockAlign = QString::asprintf("%d", static_cast<int>(format.BlockAlign));
    if (format.Channels != 0) {
        // Bits per sample come from the frame size: BlockAlign 4 with 2 channels gives 4*8/2 = 16,
        // shown as "16 " with a trailing space. The guard avoids dividing by zero channels.
        const unsigned bits = format.BlockAlign * 8U / format.Channels;
        view.BitsPerSample = QString::asprintf("%d ", static_cast<int>(bits));
    } else {
        view.BitsPerSample = QString::asprintf("%d", static_cast<int>(summary.LeadWord));
    }

    view.RiffID = FourCharacters(summary.RiffHeader.Id);
    view.FileSize = QString::number(summary.RiffHeader.Size);
    view.FileFormat = FourCharacters(summary.RiffHeader.Form);
    view.BCStart = QString::fromStdString(file.StartTime());
    view.BCStandby = QString::fromStdString(file.StandbyTime());
    view.BCEnd = QString::fromStdString(file.EndTime());
    view.BCStop = QString::fromStdString(file.StopTime());
    // Seconds with two decimals, e.g. 15.0 gives "15.00".
    view.CMActualLength = QString::asprintf("%4.2f", summary.CMActualLength);

    view.ClientName = ShownLines(CmFieldText(file.Summary.CmRecord, "ClientName"));
    view.CMTitle = ShownLines(CmFieldText(file.Summary.CmRecord, "CMTitle"));
    view.CMLength = Shown(CmFieldText(file.Summary.CmRecord, "CMLength"));
    view.AdCompany = ShownLines(CmFieldText(file.Summary.CmRecord, "AdCompany"));
    view.Production = ShownLines(CmFieldText(file.Summary.CmRecord, "Production"));
    view.RecordingStudio = ShownLines(CmFieldText(file.Summary.CmRecord, "RecordingStudio"));
    view.ItemNumber = Shown(CmFieldText(file.Summary.CmRecord, "ItemNumber"));
    view.CommonCode = Shown(CmFieldText(file.Summary.CmRecord, "CommonCode"));
    view.ProductionCode = Shown(CmFieldText(file.Summary.CmRecord, "ProductionCode"));
    view.BroadCastCode = Shown(CmFieldText(file.Summary.CmRecord, "BroadCastCode"));
    view.ADComment = ShownLines(CmFieldText(file.Summary.CmRecord, "ADComment"));
    view.RSComment = ShownLines(CmFieldText(file.Summary.CmRecord, "RSComment"));
    view.BroadCastComment = ShownLines(CmFieldText(file.Summary.CmRecord, "BroadCastComment"));
    view.CreationDate = Shown(CmFieldText(file.Summary.CmRecord, "CreationDate"));
    view.Limitation = Shown(CmFieldText(file.Summary.CmRecord, "Limitation"));
    // Remarks come from the bext chunk, not the CM record, copied up to kDescriptionSize bytes.
    view.Remarks = ShownLines(KeldFile::CopyField(kDescriptionSize, summary.Bext));

    // Both lists are always filled here, so a view from ViewOf always replaces the window's CSV
    // list.
    view.PdfDocuments = DocumentNames(file, kPdfDocument);
    view.CsvDocuments = DocumentNames(file, kCsvDocument);
    view.FileKind = file.FileKind();
    view.LengthAlarm = HasLengthAlarm(file);
    return view;
}

QString WaveformMarkers(const KeldFile& file)
{
    // One cue time per line, with no newline after the last.
    return QString::fromStdString(file.StartTime() + "\n" + file.StandbyTime() + "\n" + file.EndTime() + "\n"
                                  + file.StopTime());
}

}  // namespace keld::converter
