#include "FileView.h"

#include <QFile>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CmRecordLayout.h"
#include "Cp932.h"
#include "TBWFChunck.h"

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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

/// The text of the CM record's field `name`.
std::string CmText(const TBWFChunck& file, std::string_view name)
{
    const std::optional<CmField> field = FindCmField(name);
    return field ? TBWFChunck::CopyField(field->Width, CmFieldBytes(file.Summary.CmRecord, *field)) : std::string();
}

QString FourCharacters(FourCC id)
{
    return QString::fromLatin1(FourCCText(id));
}

QStringList DocumentNames(const TBWFChunck& file, int kind)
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

FileView ViewOf(const TBWFChunck& file)
{
    const KeldSummary& summary = file.Summary;
    const WaveFormat& format = summary.Format;
    FileView view;
    view.FileName = QFile::decodeName(QByteArray::fromStdString(summary.FileName));
    view.FileType = format.FormatTag == 1 ? QStringLiteral("1:PCM")
                                          : QString::asprintf("%d:その他", static_cast<int>(format.FormatTag));
    view.Channels = format.Channels == 2 ? QStringLiteral("STEREO") : QStringLiteral("MONO");
    view.SamplingFreq = QString::asprintf("%4.1f", format.SamplesPerSec * 0.001);
    view.AverageBytes = QString::asprintf("%d", static_cast<int>(format.AvgBytesPerSec));
    view.BlockAlign = QString::asprintf("%d", static_cast<int>(format.BlockAlign));
    if (format.Channels != 0) {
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
    view.CMActualLength = QString::asprintf("%4.2f", summary.CMActualLength);

    view.ClientName = ShownLines(CmText(file, "ClientName"));
    view.CMTitle = ShownLines(CmText(file, "CMTitle"));
    view.CMLength = Shown(CmText(file, "CMLength"));
    view.AdCompany = ShownLines(CmText(file, "AdCompany"));
    view.Production = ShownLines(CmText(file, "Production"));
    view.RecordingStudio = ShownLines(CmText(file, "RecordingStudio"));
    view.ItemNumber = Shown(CmText(file, "ItemNumber"));
    view.CommonCode = Shown(CmText(file, "CommonCode"));
    view.ProductionCode = Shown(CmText(file, "ProductionCode"));
    view.BroadCastCode = Shown(CmText(file, "BroadCastCode"));
    view.ADComment = ShownLines(CmText(file, "ADComment"));
    view.RSComment = ShownLines(CmText(file, "RSComment"));
    view.BroadCastComment = ShownLines(CmText(file, "BroadCastComment"));
    view.CreationDate = Shown(CmText(file, "CreationDate"));
    view.Limitation = Shown(CmText(file, "Limitation"));
    view.Remarks = ShownLines(TBWFChunck::CopyField(kDescriptionSize, summary.Bext));

    view.PdfDocuments = DocumentNames(file, kPdfDocument);
    view.CsvDocuments = DocumentNames(file, kCsvDocument);
    view.FileKind = file.FileKind();
    view.LengthAlarm = HasLengthAlarm(file);
    return view;
}

QString WaveformMarkers(const TBWFChunck& file)
{
    return QString::fromStdString(file.StartTime() + "\n" + file.StandbyTime() + "\n" + file.EndTime() + "\n"
                                  + file.StopTime());
}

}  // namespace keld::converter
