// The main window's picture buttons as commands a user can find: their
// tooltips and accessible names, which of them can run now (the others look
// disabled), and the playback keys of the window.
#include <QKeyEvent>
#include <QTreeWidget>

#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/ConverterWindow.h"

namespace keld::converter {

void ConverterWindow::LabelButtons()
{
    const std::pair<ui::ImageButton*, const char*> names[] = {
        {PlayButton, "再生"},
        {PauseButton, "一時停止"},
        {StopButton, "停止"},
        {VolumeTrack, "音量"},
        {VolumeHandle, "音量つまみ"},
        {PositionBar, "再生位置"},
        {PositionHandle, "再生位置つまみ"},
        {StartCueButton, "BC$STARTから再生"},
        {StandbyCueButton, "BC$STANDBYから再生"},
        {EndCueButton, "BC$ENDの手前3秒を再生"},
        {StopCueButton, "BC$STOPの手前3秒を再生"},
        {OpenButton, "ファイルを開く"},
        {SaveButton, "ファイルを保存"},
        {ImportButton, "CM情報の読み込み"},
        {ExportButton, "CM情報の書き出し"},
        {ExitButton, "終了"},
        {ShowPdfButton, "ナレーション原稿を表示"},
        {SavePdfButton, "ナレーション原稿を保存"},
        {ShowCsvButton, "連絡表を表示"},
        {SaveCsvButton, "連絡表を保存"},
        {SelectCsvProgramButton, "csvファイルの表示アプリケーションを選択"},
        {SelectPdfProgramButton, "pdfファイルの表示アプリケーションを選択"},
    };
    for (const auto& [button, name] : names) {
        button->setToolTip(QString::fromUtf8(name));
        button->setAccessibleName(QString::fromUtf8(name));
    }
}

void ConverterWindow::ConnectButtonStates()
{
    // A file being replaced takes its commands with it until the next one is shown.
    connect(session_.get(), &ConverterSession::FileCleared, this, [this] { EnableCommandButtons(false, false); });
    connect(session_.get(), &ConverterSession::WaveformReady, this, &ConverterWindow::UpdateCommandButtons);
    connect(session_.get(), &ConverterSession::WaveformDisabled, this, &ConverterWindow::UpdateCommandButtons);
    // 表示 and 保存 of a document list act on its selected entry.
    connect(PDFList, &QTreeWidget::itemSelectionChanged, this, &ConverterWindow::UpdateCommandButtons);
    connect(CSVList, &QTreeWidget::itemSelectionChanged, this, &ConverterWindow::UpdateCommandButtons);
    UpdateCommandButtons();
}

bool ConverterWindow::HasAudio() const
{
    return CurrentFile() != nullptr && parts_.player != nullptr && parts_.player->HasFile();
}

void ConverterWindow::UpdateCommandButtons()
{
    EnableCommandButtons(CurrentFile() != nullptr, HasAudio());
}

void ConverterWindow::EnableCommandButtons(bool file, bool audio)
{
    for (ui::ImageButton* button : {SaveButton, ExportButton}) {
        button->setEnabled(file);
    }
    const bool pdfChosen = file && SelectedDocument(kPdfDocument).has_value();
    const bool csvChosen = file && SelectedDocument(kCsvDocument).has_value();
    for (ui::ImageButton* button : {ShowPdfButton, SavePdfButton}) {
        button->setEnabled(pdfChosen);
    }
    for (ui::ImageButton* button : {ShowCsvButton, SaveCsvButton}) {
        button->setEnabled(csvChosen);
    }
    for (ui::ImageButton* button :
         {PlayButton, PauseButton, StopButton, StartCueButton, StandbyCueButton, EndCueButton, StopCueButton}) {
        button->setEnabled(audio);
    }
}

void ConverterWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys that the focused field did not take: Space plays or pauses, Home
    // goes to the start, and on the SUB page Ctrl with + or - zooms the waveform.
    if ((event->modifiers() & Qt::ControlModifier) != 0 && !SubPage->isHidden()) {
        const int key = event->key();
        if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
            WaveformView->ZoomBy(key == Qt::Key_Minus ? -1 : 1);
            return;
        }
    }
    if (event->modifiers() == Qt::NoModifier && !event->isAutoRepeat() && !Busy()) {
        if (event->key() == Qt::Key_Space) {
            if (PlaybackTransport* transport = session_->Transport()) {
                ShowTransportUsed(transport->PlayOrPause());
            }
            return;
        }
        if (event->key() == Qt::Key_Home) {
            GoToStart();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ConverterWindow::GoToStart()
{
    if (PlaybackTransport* transport = session_->Transport()) {
        transport->GoToStart();
    }
}

}  // namespace keld::converter
