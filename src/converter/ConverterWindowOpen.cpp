// Opening a file and showing what the session reports of it.
#include <QFileInfo>

#include <initializer_list>

#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/ConverterFiles.h"
#include "converter/ConverterWindow.h"
#include "model/Edition.h"

namespace keld::converter {

namespace {

// Replaces every line of `list` with one top-level item per name, its text in column 0. An empty
// `names` leaves the list empty, and since clear() deletes the old items, any selection is lost.
void FillList(QTreeWidget* list, const QStringList& names)
{
    list->clear();
    for (const QString& name : names) {
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    }
}

/// Shows the picture `index` of the list that `tag` selects.
void ShowLamp(ui::ImageButton* lamp, ButtonTag tag, int index)
{
    // The lamp takes `tag`'s number only when it carries another one. The picture is shown after
    // that, so `index` is read against the list of the tag just set.
    if (lamp->Tag() != TagNumber(tag)) {
        lamp->SetTag(TagNumber(tag));
    }
    lamp->ShowPicture(index);
}

}  // namespace

// An empty `path`, as FileCommand passes for Open, goes to the session like any other; the view
// changes only through the session signals wired in ConnectSession.
void ConverterWindow::OpenFile(const QString& path)
{
    session_->OpenFile(path);
}

// ShowTitle is connected after ClearView and ShowView, and Qt calls a signal's directly connected
// slots in the order they were connected, so the title is redrawn once the fields already show the
// new state.
void ConverterWindow::ConnectSession()
{
    ConverterSession* session = session_.get();
    connect(session, &ConverterSession::FileCleared, this, &ConverterWindow::ClearView);
    connect(session, &ConverterSession::FileShown, this, &ConverterWindow::ShowView);
    connect(session, &ConverterSession::WaveformReady, this, &ConverterWindow::ShowWaveform);
    connect(session, &ConverterSession::WaveformDisabled, this, [this] { WaveformView->setEnabled(false); });
    connect(session, &ConverterSession::WaveformChanged, this, [this] { WaveformView->update(); });
    connect(session, &ConverterSession::EnergyDataReady, this,
            [this](const std::vector<std::uint8_t>& energy, std::uint32_t recordBytes, int rate) {
                WaveformView->SetEnergyData(energy, recordBytes, rate);
            });
    connect(session, &ConverterSession::ApplicationNamesChanged, this, &ConverterWindow::ShowApplicationNames);
    connect(session, &ConverterSession::FieldsChecked, this, &ConverterWindow::MarkFailedFields);
    connect(session, &ConverterSession::WindowWanted, this, &ConverterWindow::ComeToFront);
    connect(session, &ConverterSession::MainPageWanted, this, &ConverterWindow::MainTabClick);
    connect(session, &ConverterSession::FileCleared, this, &ConverterWindow::ShowTitle);
    connect(session, &ConverterSession::FileShown, this, &ConverterWindow::ShowTitle);
    connect(session, &ConverterSession::ModifiedChanged, this, &ConverterWindow::ShowTitle);
    // With no player, the session receives no PlaybackStarted or PlaybackAt calls from here.
    if (parts_.player != nullptr) {
        // The live loudness follows the play position, as the waveform's marker does.
        connect(parts_.player, &audio::PlaybackEngine::Started, session, &ConverterSession::PlaybackStarted);
        connect(parts_.player, &audio::PlaybackEngine::PositionChanged, session, &ConverterSession::PlaybackAt);
    }
}

// While no file is open, the caption is only the converter's title. Otherwise, for a modified,
// read-only file named a[*].kld, it reads "a[*].kld* （読み取り専用） — " followed by the title. The '*'
// is added here, not through Qt's modified mark.
void ConverterWindow::ShowTitle()
{
    // The other programs find this window by the converter's title alone
    // (WindowServer), so the caption may say more.
    const QString title = ui::ConverterTitle(kStationEdition);
    const KeldFile* file = CurrentFile();
    if (file == nullptr) {
        setWindowTitle(title);
        return;
    }
    QString name = QFileInfo(FromNative(file->FilePath())).fileName();
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));  // shown as it is, not as the modified mark
    if (Modified()) {
        name += QLatin1Char('*');
    }
    if (session_->ReadOnly()) {
        name += QStringLiteral(" （読み取り専用）");
    }
    setWindowTitle(name + QStringLiteral(" — ") + title);
}

// The red marks are reset first; then every line and text field of both pages and both document
// lists are emptied.
void ConverterWindow::ClearView()
{
    ResetFieldColors();
    for (QLineEdit* field :
         {ItemNumber, ProductionCode, BroadCastCode, CommonCode, FileType, Channels, SamplingFreq, CMActualLength,
          CreationDate, Limitation, CsvApplicationName, PdfApplicationName, FileNameField, CMLength}) {
        field->clear();
    }
    for (QPlainTextEdit* field : {AdCompany, Production, RecordingStudio, RSComment, ADComment, Remarks,
                                  BroadCastComment, ClientName, CMTitle}) {
        field->clear();
    }
    // The SUB page describes the same file: it empties with the rest.
    for (QLineEdit* field :
         {SubFileType, SubChannels, SubSamplingFreq, AverageBytes, BitsPerSample, BlockAlign, RiffID, FileSize,
          FileFormat, BCStart, BCStandby, BCEnd, BCStop, SubActualLength, WaveformActualLength}) {
        field->clear();
    }
    CSVList->clear();
    PDFList->clear();
    // Lamps, position handle and waveform show no file either.
    ShowFileKind(0);
    ShowLengthAlarm(false);
    // Puts the handle at the bar's left edge, where FollowPlayPosition places it for a ratio of 0.
    PositionHandle->move(PositionBar->x(), PositionHandle->y());
    WaveformView->ForgetFile();
}

// Fills both pages from the session's view. FileType, Channels and SamplingFreq appear on the main
// and SUB pages, and CMActualLength on three fields. Text set here does not pass through the code
// field's validator or the comment's keystroke and paste trimming.
void ConverterWindow::ShowView(const FileView& view)
{
    FileNameField->setText(view.FileName);
    FileType->setText(view.FileType);
    Channels->setText(view.Channels);
    SamplingFreq->setText(view.SamplingFreq);
    AverageBytes->setText(view.AverageBytes);
    BlockAlign->setText(view.BlockAlign);
    SubFileType->setText(view.FileType);
    SubChannels->setText(view.Channels);
    SubSamplingFreq->setText(view.SamplingFreq);
    BitsPerSample->setText(view.BitsPerSample);

    RiffID->setText(view.RiffID);
    FileSize->setText(view.FileSize);
    FileFormat->setText(view.FileFormat);
    BCStart->setText(view.BCStart);
    BCStandby->setText(view.BCStandby);
    BCEnd->setText(view.BCEnd);
    BCStop->setText(view.BCStop);

    CMActualLength->setText(view.CMActualLength);
    SubActualLength->setText(view.CMActualLength);
    ClientName->setPlainText(view.ClientName);
    CMTitle->setPlainText(view.CMTitle);
    CMLength->setText(view.CMLength);
    ShowLengthAlarm(view.LengthAlarm);
    ShowFileKind(view.FileKind);

    AdCompany->setPlainText(view.AdCompany);
    Production->setPlainText(view.Production);
    RecordingStudio->setPlainText(view.RecordingStudio);
    ItemNumber->setText(view.ItemNumber);
    CommonCode->setText(view.CommonCode);
    ProductionCode->setText(view.ProductionCode);
    // setText emits textChanged, so FieldUpdated sends the station fields to the session at this
    // point, while the comment and remarks still hold their earlier text until they are set below.
    BroadCastCode->setText(view.BroadCastCode);
    ADComment->setPlainText(view.ADComment);
    RSComment->setPlainText(view.RSComment);
    BroadCastComment->setPlainText(view.BroadCastComment);

    FillList(PDFList, view.PdfDocuments);
    // An absent CsvDocuments keeps the names already listed; a present but empty one clears the
    // list.
    if (view.CsvDocuments) {
        FillList(CSVList, *view.CsvDocuments);
    } else {
        // The CSV list keeps its lines, made anew as a refill makes them (none selected).
        QList<QTreeWidgetItem*> lines;
        for (int i = 0; i < CSVList->topLevelItemCount(); ++i) {
            lines.append(CSVList->topLevelItem(i)->clone());
        }
        // clear() deletes the old items, which is why the clones are taken first; the new items
        // start unselected.
        CSVList->clear();
        CSVList->addTopLevelItems(lines);
    }

    CreationDate->setText(view.CreationDate);
    Limitation->setText(view.Limitation);
    Remarks->setPlainText(view.Remarks);
    ShowApplicationNames(view.CsvApplicationName, view.PdfApplicationName);
    WaveformActualLength->setText(view.CMActualLength);
}

// Enabling the waveform lets PositionBarUsable pass again whenever Busy() is false.
void ConverterWindow::ShowWaveform(const QString& markers)
{
    WaveformView->SetMarkers(markers);
    WaveformView->setEnabled(true);
}

void ConverterWindow::ShowApplicationNames(const QString& csvProgram, const QString& pdfProgram)
{
    CsvApplicationName->setText(csvProgram);
    PdfApplicationName->setText(pdfProgram);
}

// Each lamp is first given its own tag and unlit picture, so at most one is lit afterwards. Kind 1
// lights CmFileLamp, 2 lights KeldFileLamp and 3 lights WaveFileLamp; any other value, such as the
// 0 from ClearView, lights none. The lit picture is shown directly because the tag is already set.
void ConverterWindow::ShowFileKind(int kind)
{
    ShowLamp(CmFileLamp, ButtonTag::SpotLamp, UnlitPicture(ButtonTag::SpotLamp));
    ShowLamp(KeldFileLamp, ButtonTag::KeldLamp, UnlitPicture(ButtonTag::KeldLamp));
    ShowLamp(WaveFileLamp, ButtonTag::WavLamp, UnlitPicture(ButtonTag::WavLamp));
    switch (kind) {
    case 1:
        CmFileLamp->ShowPicture(LitPicture(ButtonTag::SpotLamp));
        break;
    case 2:
        KeldFileLamp->ShowPicture(LitPicture(ButtonTag::KeldLamp));
        break;
    case 3:
        WaveFileLamp->ShowPicture(LitPicture(ButtonTag::WavLamp));
        break;
    default:
        break;
    }
}

void ConverterWindow::ShowLengthAlarm(bool alarm)
{
    const ButtonTag lamp = ButtonTag::AlarmLamp;
    // The alarm lamp keeps the AlarmLamp tag and switches only between its lit and unlit pictures.
    ShowLamp(LengthAlarmLamp, lamp, alarm ? LitPicture(lamp) : UnlitPicture(lamp));
}

void ConverterWindow::ResetFieldColors()
{
    // Covers the four fields MarkFailedFields can turn red, plus PDFList.
    for (QWidget* field : std::initializer_list<QWidget*>{CMLength, PDFList, CreationDate, Limitation, CommonCode}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, Qt::black);  // the text colour the fields are made with
        field->setPalette(palette);
    }
}

}  // namespace keld::converter
