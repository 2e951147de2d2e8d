// Opening a file and showing what it holds.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CmRecordLayout.h"
#include "ConverterFiles.h"
#include "Cp932.h"
#include "FileSystem.h"
#include "TKELDMainBR.h"
#include "TLevelMeter.h"
#include "TMOPlayer.h"
#include "TPROGForm.h"
#include "WorkSettings.h"
#include "TWavPanel.h"

namespace keld::converter {

namespace {

using settings::WorkSlot;

// Picture numbers of the lamps: kind lamps in ComDataRes, the alarm in VornDataRes.
constexpr int kSpotLit = 12;
// Each file kind has a lit and an unlit picture; ShowFileKind first puts all three kind lamps on
// their unlit picture and then lights at most one of them.
constexpr int kSpotUnlit = 13;
constexpr int kKeldLit = 14;
constexpr int kKeldUnlit = 15;
constexpr int kWavLit = 16;
constexpr int kWavUnlit = 17;
constexpr int kAlarm = 18;
constexpr int kNoAlarm = 19;
// Lamp tags: the hundreds digit picks the picture list (0 ComDataRes, 2 VornDataRes).
constexpr int kSpotTag = 12;
constexpr int kKeldTag = 14;
constexpr int kWavTag = 16;
// 218 has the hundreds digit 2, while the three kind tags are all below 100, so by the rule above
// the alarm lamp draws from a different picture list than the kind lamps.
constexpr int kAlarmTag = 218;

// The open dialog offers only *.wav names.
const QString kOpenFilter = QStringLiteral("KELD files (*.wav)");
// Asked as a Confirmation only when Modified is set; a refusal ends OpenFile before anything has
// changed.
constexpr std::string_view kUnsavedQuestion = "編集データが保存されていません。新しいファイルを開いてよろしいですか？";
// A refusal of this warning, or of kDriveWarning, does not end the open: the loop shows the dialog
// again for another file.
constexpr std::string_view kReadOnlyWarning =
    "ファイルが読み込み専用のため、上書き保存することはできません。\nファイルを開きますか？";
constexpr std::string_view kDriveWarning =
    "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\nファイルを開きますか？";
// Both error reports add a newline and the path after this text.
constexpr std::string_view kCannotOpen = "ファイルを開くことができません。";

/// The folder part of `path` with its trailing separator, "" when it has none.
QString FolderPart(const QString& path)
{
    // For "/a/b/c.wav", lastIndexOf gives 4 and left(5) keeps "/a/b/"; with no '/' it gives -1,
    // and left(0) keeps "".
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

/// A file that can be read: a regular file (never a pipe or a device, which
/// could keep the open waiting) that this process may open for reading.
bool IsReadableFile(const QString& path)
{
    const std::string native = Native(path);
    // RegularFileMode yields no value for anything but a regular file, and access(R_OK) then
    // checks read permission with the process's real user and group ids.
    return RegularFileMode(native).has_value() && ::access(native.c_str(), R_OK) == 0;
}

/// CP932 text of the record as shown.
QString Shown(const std::string& cp932Text)
{
    return QString::fromStdString(cp932::ToUtf8(cp932Text));
}

/// CP932 text of a multi-line field, its CR LF (or lone CR) breaks made lines.
QString ShownLines(const std::string& cp932Text)
{
    QString text = Shown(cp932Text);
    // CR LF is replaced before the lone CR, so "a\r\nb" gives one break and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

/// The text of the CM record's field `name`.
std::string CmText(const TBWFChunck& file, std::string_view name)
{
    return CmFieldText(file.Summary.CmRecord, name);
}

QString FourCharacters(FourCC id)
{
    return QString::fromLatin1(FourCCText(id));
}

void FillList(QTreeWidget* list, const std::vector<std::string>& names)
{
    // The list is cleared first, so each call shows only the names it is given, each converted
    // from CP932.
    list->clear();
    for (const std::string& name : names) {
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{Shown(name)}));
    }
}

/// Shows picture `index` of the list that `tag` selects.
void ShowLamp(ui::ImageButton* lamp, int tag, int index)
{
    // SetTag runs only when the tag differs; ShowPicture then picks the picture from the list that
    // the tag selects.
    if (lamp->Tag() != tag) {
        lamp->SetTag(tag);
    }
    lamp->ShowPicture(index);
}

}  // namespace

void TKELDMainBR::OpenFile(const QString& path)
{
    if (Modified && !prompt_->Ask(UserPrompt::Kind::Confirmation, kUnsavedQuestion)) {
        return;
    }
    // Loading stays true through the dialog loop, and every early return below clears it again.
    Loading = true;

    ui::FileDialogRequest request;
    request.filter = kOpenFilter;
    // An empty path means the dialog comes first, seeded with the last opened path: its folder,
    // and its name when it still exists as a file.
    const bool askFirst = path.isEmpty();
    if (askFirst) {
        FilePath = parts_.settings->ReadWorkString(WorkSlot::LastOpened);
        request.folder = FolderPart(FilePath);
        if (QFileInfo(FilePath).isFile()) {
            request.fileName = QFileInfo(FilePath).fileName();
        }
    } else {
        // A given path is made absolute and tried on the first pass without the dialog.
        FilePath = QFileInfo(path).absoluteFilePath();
    }

    // Choose a file until one is taken (or the dialog is cancelled).
    for (bool ask = askFirst;; ask = true) {
        if (ask) {
            const ui::FileDialogResult chosen = dialogs_->OpenFile(this, request);
            if (!chosen.accepted) {
                // On cancel, the folder of the name the dialog held at close is stored, so the
                // next dialog starts there ("" when that name has no '/').
                parts_.settings->WriteWorkString(WorkSlot::LastOpened, FolderPart(chosen.nameAtClose));
                Loading = false;
                return;
            }
            FilePath = chosen.path;
        }
        // An unreadable file ends the whole open with an error instead of offering the dialog
        // again.
        if (!IsReadableFile(FilePath)) {
            prompt_->Error(std::string(kCannotOpen) + "\n" + FilePath.toStdString());
            Loading = false;
            return;
        }
        // LastOpened is written before the warnings, so a file refused at a warning is still
        // remembered.
        parts_.settings->WriteWorkString(WorkSlot::LastOpened, FilePath);
        bool take = true;
        // When CheckWritable returns 0 for the folder, only a read-only file is warned about; any
        // other result asks the drive warning.
        if (CheckWritable(Native(FolderPart(FilePath))) == 0) {
            if (IsReadOnlyFile(FilePath)) {
                take = prompt_->Ask(UserPrompt::Kind::Warning, kReadOnlyWarning);
            }
        } else {
            take = prompt_->Ask(UserPrompt::Kind::Warning, kDriveWarning);
        }
        if (take) {
            break;
        }
        // Another file: the dialog starts in the folder of this one, with no name.
        request.folder = FolderPart(FilePath);
        request.fileName.clear();
    }

    Loading = true;
    const CursorScope hourglass;
    // The old fields and the old file are dropped before the new file is built, so a failure below
    // leaves an empty form and an empty FileSlots[0].
    ClearFileInfo();
    FileSlots[0].reset();

    auto file = std::make_unique<TBWFChunck>(Native(FilePath), *prompt_, TBWFChunck::kKeptOpen);
    // A State of 0 is reported here; a CheckFile result of -1 ends the open with no message from
    // this method, and in both cases the wave panel is disabled.
    if (file->State() == 0) {
        prompt_->Error(std::string(kCannotOpen) + "\n" + FilePath.toStdString());
    }
    if (file->State() == 0 || file->CheckFile() == -1) {
        Loading = false;
        WaveIndicator->setEnabled(false);
        return;
    }
    // The progress sink is attached before the file moves into FileSlots[0], so every read below
    // can report to the progress form.
    file->SetProgressSink(parts_.progForm);
    FileSlots[0] = std::move(file);
    TBWFChunck& current = *FileSlots[0];

    current.ReadRiffHeader();
    current.ReadFormat();
    current.ReadBext();
    current.ReadCueList();
    // The cue count is copied into the summary after ReadCueList and before the CM record is read;
    // UpdateCMLength runs only after both the CM record and the data position have been read.
    current.Summary.SummaryCueCount = current.CueCount();
    current.ReadCmRecord();
    current.ReadDataPosition();
    current.UpdateCMLength();
    // A CM version of 0 becomes 100 before display; Modified is cleared afterwards, so this change
    // alone does not count as an edit.
    if (CmVersion(current.Summary.CmRecord) == 0) {
        SetCmVersion(current.Summary.CmRecord, 100);
    }

    ShowFileInfo(current);
    Modified = false;
    current.BuildChunkMap(Native(FilePath));

    // LoadDone stays false while a player loads the wave; with no player it is set true at once.
    LoadDone = false;
    if (parts_.player != nullptr) {
        audio::TMOPlayer& player = *parts_.player;
        // Only FormatTag 1 (PCM) is handed to MMAudioPlayer.
        if (current.Summary.Format.FormatTag == 1) {
            player.MMAudioPlayer.SetFileName(FilePath);  // a file it cannot play only stays silent
        }
        player.StopText.clear();
        Tag = 1;
        // The callback holds a QPointer, so energy data that arrives after the panel is gone is
        // dropped instead of reaching a deleted widget.
        player.StartLoading(FilePath, current.Summary.FileName,
                            [panel = QPointer<audio::TWavPanel>(WaveIndicator)](
                                std::vector<std::uint8_t> energy, std::uint32_t recordBytes, int rate) {
                                if (panel) {
                                    panel->SetEnergyData(std::move(energy), recordBytes, rate);
                                }
                            });
    } else {
        LoadDone = true;  // nothing to load: the watchdog ends the open
    }
    // The markers are the start, standby, end and stop times, in that order, joined by newlines.
    WaveIndicator->SetMarkers(QString::fromStdString(current.StartTime() + "\n" + current.StandbyTime() + "\n"
                                                     + current.EndTime() + "\n" + current.StopTime()));
    WaveIndicator->setEnabled(true);
}

void TKELDMainBR::ClearFileInfo()
{
    // Field colours go back to black before the fields empty; Modified is cleared at the end, so
    // an emptied form counts as unedited.
    ResetFieldColors();
    for (QLineEdit* field : {ItemNumber, ProductionCode, BroadCastCode, CommonCode, FileType, Channels, SamplingFreq,
                             CMActualLength, CreationDate, Limitation, CsvApplicationName, PdfApplicationName,
                             BWFFileName, CMLength}) {
        field->clear();
    }
    for (QPlainTextEdit* field : {AdCompany, Production, RecordingStudio, RSComment, ADComment, Remarks,
                                  BroadCastComment, ClientName, CMTitle}) {
        field->clear();
    }
    // The SUB page describes the same file: it empties with the rest.
    for (QLineEdit* field : {FileType1, Channels1, SamplingFreq1, AverageBytes, BitsPerSample, BlockAlign, RiffID,
                             FileSize, FileFormat, BCStart, BCStandby, BCEnd, BCStop, CMActualLength1,
                             CMActualLength2}) {
        field->clear();
    }
    CSVList->clear();
    PDFList->clear();
    Modified = false;
}

void TKELDMainBR::ShowFileInfo(TBWFChunck& file)
{
    const KeldSummary& summary = file.Summary;
    const WaveFormat& format = summary.Format;
    // StationFieldsEmpty is true while the fields fill and is recomputed at the end from
    // BroadCastCode and BroadCastComment.
    StationFieldsEmpty = true;
    // QFile::decodeName decodes the name bytes with the local 8-bit file name encoding.
    BWFFileName->setText(QFile::decodeName(QByteArray::fromStdString(summary.FileName)));

    // FormatTag 1 shows "1:PCM"; any other tag, for example 3, shows its number followed by ":"
    // and a Japanese label.
    const QString fileType = format.FormatTag == 1 ? QStringLiteral("1:PCM")
                                                   : QString::asprintf("%d:その他", static_cast<int>(format.FormatTag));
    const QString channels = format.Channels == 2 ? QStringLiteral("STEREO") : QStringLiteral("MONO");
    // The rate is shown in kHz with one decimal: 44100 * 0.001 gives "44.1", and 8000 gives " 8.0"
    // because the width is 4.
    const QString rate = QString::asprintf("%4.1f", format.SamplesPerSec * 0.001);
    FileType->setText(fileType);
    Channels->setText(channels);
    SamplingFreq->setText(rate);
    AverageBytes->setText(QString::asprintf("%d", static_cast<int>(format.AvgBytesPerSec)));
    BlockAlign->setText(QString::asprintf("%d", static_cast<int>(format.BlockAlign)));
    FileType1->setText(fileType);
    Channels1->setText(channels);
    SamplingFreq1->setText(rate);
    if (format.Channels != 0) {
        // For BlockAlign 4 and 2 channels, 4 * 8 / 2 gives 16, shown as "16 " with a trailing
        // space; a channel count of 0 shows LeadWord instead and avoids the division.
        const unsigned bits = format.BlockAlign * 8U / format.Channels;
        BitsPerSample->setText(QString::asprintf("%d ", static_cast<int>(bits)));
    } else {
        BitsPerSample->setText(QString::asprintf("%d", static_cast<int>(summary.LeadWord)));
    }

    RiffID->setText(FourCharacters(summary.RiffHeader.Id));
    FileSize->setText(QString::number(summary.RiffHeader.Size));
    FileFormat->setText(FourCharacters(summary.RiffHeader.Form));
    BCStart->setText(QString::fromStdString(file.StartTime()));
    BCStandby->setText(QString::fromStdString(file.StandbyTime()));
    BCEnd->setText(QString::fromStdString(file.EndTime()));
    BCStop->setText(QString::fromStdString(file.StopTime()));

    // With "%4.2f", 15.0 gives "15.00"; the same string fills all three actual-length fields.
    const QString actualLength = QString::asprintf("%4.2f", summary.CMActualLength);
    CMActualLength->setText(actualLength);
    CMActualLength1->setText(actualLength);
    ClientName->setPlainText(ShownLines(CmText(file, "ClientName")));
    CMTitle->setPlainText(ShownLines(CmText(file, "CMTitle")));
    CMLength->setText(Shown(CmText(file, "CMLength")));
    ShowLengthAlarm(file);
    ShowFileKind(file);

    AdCompany->setPlainText(ShownLines(CmText(file, "AdCompany")));
    Production->setPlainText(ShownLines(CmText(file, "Production")));
    RecordingStudio->setPlainText(ShownLines(CmText(file, "RecordingStudio")));
    ItemNumber->setText(Shown(CmText(file, "ItemNumber")));
    CommonCode->setText(Shown(CmText(file, "CommonCode")));
    ProductionCode->setText(Shown(CmText(file, "ProductionCode")));
    BroadCastCode->setText(Shown(CmText(file, "BroadCastCode")));
    ADComment->setPlainText(ShownLines(CmText(file, "ADComment")));
    RSComment->setPlainText(ShownLines(CmText(file, "RSComment")));
    BroadCastComment->setPlainText(ShownLines(CmText(file, "BroadCastComment")));

    std::vector<std::string> names;
    file.ListDocuments(kPdfDocument, names);
    FillList(PDFList, names);
    file.ListDocuments(kCsvDocument, names);
    FillList(CSVList, names);

    CreationDate->setText(Shown(CmText(file, "CreationDate")));
    Limitation->setText(Shown(CmText(file, "Limitation")));
    // The Remarks text comes from the Bext description through CopyField with kDescriptionSize,
    // not from the CM record.
    Remarks->setPlainText(ShownLines(TBWFChunck::CopyField(kDescriptionSize, summary.Bext)));
    // The CSV and PDF program names come from the work settings, not from the file.
    CsvApplicationName->setText(parts_.settings->ReadWorkString(WorkSlot::CsvProgram));
    PdfApplicationName->setText(parts_.settings->ReadWorkString(WorkSlot::PdfProgram));
    CMActualLength2->setText(actualLength);
    StationFieldsEmpty = BroadCastCode->text().isEmpty() && BroadCastComment->toPlainText().isEmpty();
}

void TKELDMainBR::ShowFileKind(const TBWFChunck& file)
{
    ShowLamp(BTIndSpot, kSpotTag, kSpotUnlit);
    ShowLamp(BTIndKELD, kKeldTag, kKeldUnlit);
    ShowLamp(BTIndWav, kWavTag, kWavUnlit);
    // FileKind 1, 2 or 3 lights the SPOT, KELD or WAV lamp; any other value leaves all three
    // unlit.
    switch (file.FileKind()) {
    case 1:
        BTIndSpot->ShowPicture(kSpotLit);
        break;
    case 2:
        BTIndKELD->ShowPicture(kKeldLit);
        break;
    case 3:
        BTIndWav->ShowPicture(kWavLit);
        break;
    default:
        break;
    }
}

void TKELDMainBR::ShowLengthAlarm(const TBWFChunck& file)
{
    // The alarm lamp always carries kAlarmTag and shows either the alarm or the no-alarm picture.
    ShowLamp(BTAlart, kAlarmTag, HasLengthAlarm(file) ? kAlarm : kNoAlarm);
}

void TKELDMainBR::ResetFieldColors()
{
    // Only these five fields have their text colour reset.
    for (QWidget* field : std::initializer_list<QWidget*>{CMLength, PDFList, CreationDate, Limitation, CommonCode}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, Qt::black);  // the text colour the fields are made with
        field->setPalette(palette);
    }
}

}  // namespace keld::converter
