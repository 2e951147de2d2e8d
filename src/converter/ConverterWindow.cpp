/*
 * Builds and runs the converter's main window, a fixed 1022×686 surface of absolutely placed
 * fields, lamps and picture buttons over a background picture, with a header, a transport strip, a
 * command column and a main and a sub page switched by tab labels. A ConverterSession does the
 * opening, saving and checking; it is given the window's prompt, dialogs, messenger and engine
 * player, and the window passes it buttons, shortcuts, dropped files and messages from the window
 * server. Start-up runs in order: the constructor builds everything and restores the saved
 * position, ShowWhenStarted shows the window at once or after the splash timer, and the first show
 * runs FirstActivate and queues OpenStartupFile. Drops and shortcuts are refused while the session
 * is busy or loading, as the command buttons are.
 */
#include "converter/ConverterWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>

#include <utility>

#include "audio/LevelMeter.h"
#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/CheckPage.h"
#include "converter/ConverterFiles.h"
#include "converter/EnginePlayer.h"
#include "model/Edition.h"
#include "settings/WorkSettings.h"
#include "ui/ProgressWindow.h"
#include "ui/SkinLayout.h"
#include "ui/SplashWindow.h"
#include "ui/UiLook.h"
#include "ui/VersionDialog.h"
#include "ui/WindowPosition.h"

namespace keld::converter {

namespace {

namespace layout = ui::layout;

/// A point of the background picture in window coordinates.
QPoint OnWindow(QPoint background)
{
    // Layout constants are given in the background picture's coordinates; adding the picture's
    // origin places them on the window, so a layout rect keeps its size and only its corner moves.
    return background + layout::kBackgroundOrigin;
}

// A single-line field, always 22 pixels high, read-only unless editable is set; the parent widget
// owns it, as with every widget built here.
QLineEdit* Line(QWidget* parent, int x, int y, int width, bool editable = false)
{
    auto* field = new QLineEdit(parent);
    ui::StyleField(field, editable);
    field->setGeometry(x, y, width, 22);
    return field;
}

/// A memo; `field` when given, else a plain one.
QPlainTextEdit* Memo(QWidget* parent, int x, int y, int width, int height, bool editable = false,
                     QPlainTextEdit* field = nullptr)
{
    // A caller may hand in a field it built itself (the station comment is one), so that it gets
    // the same style and geometry as a plain memo.
    if (field == nullptr) {
        field = new QPlainTextEdit(parent);
    }
    ui::StyleField(field, editable);
    field->setGeometry(x, y, width, height);
    return field;
}

// A one-column tree without root decoration, so it reads as a flat list of file names, on the
// read-only fields' background colour.
QTreeWidget* DocumentList(QWidget* parent, int x, int y, int width, int height)
{
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels({QStringLiteral("ファイル名")});
    list->setRootIsDecorated(false);
    list->setFont(ui::TextFont(12));
    list->setGeometry(x, y, width, height);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, ui::kReadOnlyField);
    list->setPalette(palette);
    return list;
}

/// The one local file that a drag carries when it can be a KELD file, or ""
/// (none, several, not a local file, or a file of another kind).
QString DroppedFile(const QMimeData* data)
{
    // A drag of two files, or of one remote URL, gives an empty path, so the window opens nothing
    // rather than choosing one of them.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile()) {
        return {};
    }
    const QString path = data->urls().constFirst().toLocalFile();
    // The empty string is the only "no file" answer; the drag and drop handlers test for it with
    // isEmpty.
    return CouldBeKeldFile(path) ? path : QString();
}

/// A section's frame in page coordinates, offset below its heading band.
QPoint Inside(const layout::Section& section, int x, int y)
{
    // For example, a frame whose top left is (100, 200), with x 8 and y 6, gives (108, 206 +
    // kSectionHeadingHeight).
    return section.frame.topLeft() + QPoint(x, layout::kSectionHeadingHeight + y);
}

}  // namespace

// The hints include no maximize button, and with the fixed size set below the window cannot be
// resized.
ConverterWindow::ConverterWindow(const QString& startupPath, ConverterParts parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      StartupPath(startupPath),
      parts_(parts),
      screenPrompt_(this),
      screenDialogs_(this)
{
    setWindowTitle(ui::ConverterTitle(kStationEdition));
    setFixedSize(1022, 686);
    setFont(ui::TextFont(12));
    setAcceptDrops(true);  // a KELD file dropped on the window is opened

    // The background label is made before every other child, so Qt stacks all later siblings above
    // it; ShowPage gives it its pixmap.
    BaseImage = new QLabel(this);
    BaseImage->move(layout::kBackgroundOrigin);

    // A transparent strip over the top 16 pixels; eventFilter opens the version dialog on a right
    // press here and swallows every other press.
    VersionHotspot = new QWidget(this);
    VersionHotspot->setGeometry(0, 0, 1013, 16);
    VersionHotspot->setAttribute(Qt::WA_TranslucentBackground);
    VersionHotspot->installEventFilter(this);

    // The buttons' busy tests and the waveform's loading flag read session_, which exists only
    // after all building is done, so none of them may be run before then.
    BuildHeader();
    BuildTransport();
    BuildCommands();

    // The tabs are plain labels; eventFilter turns a press on one of them into a page switch.
    MainTab = new QLabel(QStringLiteral("MAIN"), this);
    SubTab = new QLabel(QStringLiteral("   SUB"), this);
    CheckTab = new QLabel(QStringLiteral("CHECK"), this);
    for (auto [tab, rect] : {std::pair{MainTab, layout::kConverterMainTab}, std::pair{SubTab, layout::kConverterSubTab},
                             std::pair{CheckTab, layout::kConverterCheckTab}}) {
        tab->setFont(ui::TabFont());
        tab->setAlignment(Qt::AlignCenter);
        // Each tab rect is in picture coordinates and is moved onto the window with OnWindow,
        // keeping its size.
        tab->setGeometry(QRect(OnWindow(rect.topLeft()), rect.size()));
        tab->setAttribute(Qt::WA_TranslucentBackground);
        tab->installEventFilter(this);
    }

    // Both pages take the same rect; ShowPage keeps only one of them visible.
    const QRect page(OnWindow(layout::kConverterPage.topLeft()), layout::kConverterPage.size());
    MainPage = new QWidget(this);
    MainPage->setGeometry(page);
    SubPage = new QWidget(this);
    SubPage->setGeometry(page);
    BuildMainPage();
    BuildSubPage();

    // Without a player there is no engine player, and the session gets a null pointer for it.
    if (parts_.player != nullptr) {
        enginePlayer_ = std::make_unique<EnginePlayer>(*parts_.player);
    }
    // The session is given the window's own prompt, dialogs and messenger by address, with the
    // settings and progress window from parts_.
    session_ =
        std::make_unique<ConverterSession>(SessionSeams{&screenPrompt_, &screenDialogs_, parts_.settings,
                                                        parts_.progressWindow, &viewerMessenger_, enginePlayer_.get()});
    ConnectSession();
    ConnectCheck();
    SetUpStationFields();
    LabelButtons();
    ConnectButtonStates();

    // The timer's timeout closes the splash and shows the window if ShowWhenStarted asked for that
    // meanwhile.
    SplashTimer = new QTimer(this);
    SplashTimer->setInterval(parts_.splashMilliseconds);
    connect(SplashTimer, &QTimer::timeout, this, &ConverterWindow::CloseSplash);

    if (parts_.progressWindow != nullptr) {
        parts_.progressWindow->SetMainWindow(this);
    }
    // ConnectLoad connects to session_, so it has to come after the session is made.
    if (parts_.player != nullptr) {
        ConnectLoad();
    }
    // The window server is addressed by the fixed edition title, so a second start can find this
    // window whatever file it shows.
    connect(&windowServer_, &ui::WindowServer::MessageReceived, this, &ConverterWindow::OnWindowMessage);
    windowServer_.Listen(ui::ConverterTitle(kStationEdition));  // the caption changes with the file, this name not

    // Keyboard equivalents of the open and save buttons, refused as the buttons are while a save runs.
    const std::pair<QKeySequence::StandardKey, ButtonTag> keys[] = {{QKeySequence::Open, ButtonTag::Open},
                                                                    {QKeySequence::Save, ButtonTag::Save}};
    for (const auto& [key, tag] : keys) {
        // The tag is copied into the lambda as command, since a structured binding cannot be
        // captured by a lambda before C++20.
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this, command = tag] {
            if (!Busy()) {
                FileCommand(command);
            }
        });
    }

    // Shows the main page first, which also loads its background picture.
    MainTabClick();
    // The window waits for the splash's stay, at the place where it was last closed.
    if (parts_.splash != nullptr && parts_.splash->isVisible()) {
        // With no visible splash the timer never runs, and ShowWhenStarted shows the window at
        // once.
        SplashTimer->start();
    }
    // The position text is the one closeEvent saved on the last accepted close.
    ui::RestorePosition(*this, parts_.settings->ReadWorkString(settings::WorkSlot::ConverterPosition));
}

ConverterWindow::~ConverterWindow()
{
    // The splash timer is the only timer stopped here.
    StopTimers();
}

// Called only when there is a player; progress updates are wired only when there is also a
// progress window.
void ConverterWindow::ConnectLoad()
{
    audio::PlaybackEngine* engine = parts_.player;
    if (ui::ProgressWindow* progress = parts_.progressWindow) {
        connect(engine, &audio::PlaybackEngine::LoadBegun, progress, [progress] { progress->Begin("読み込み中　"); });
        connect(engine, &audio::PlaybackEngine::LoadProgressed, progress, &ui::ProgressWindow::SetProgress);
    }
    // A load ends with the audio handed over; the open's end follows at the event loop's next turn.
    connect(engine, &audio::PlaybackEngine::LoadFinished, session_.get(), &ConverterSession::AudioLoaded);
    // Queued, this slot runs after every direct slot of LoadFinished, AudioLoaded included, and
    // not inside the engine's emit.
    connect(engine, &audio::PlaybackEngine::LoadFinished, session_.get(), &ConverterSession::LoadFinished,
            Qt::QueuedConnection);
}

// Group 0 gives the transport pictures, group 2 the command pictures, and any other group, 1 for
// example, gives null.
const ui::PictureList* ConverterWindow::ListOfGroup(int group) const
{
    return group == 0 ? parts_.transportPictures : group == 2 ? parts_.commandPictures : nullptr;
}

// Command buttons report releases and consult the session's busy state; lamps only show state,
// letting the mouse through and taking no focus; controls are the volume and position pieces,
// whose presses reach PlaybackControlEvent through eventFilter.
ui::ImageButton* ConverterWindow::MakeButton(QWidget* parent, int x, int y, ButtonRole role)
{
    auto* button = new ui::ImageButton([this](int group) { return ListOfGroup(group); }, parent);
    button->move(x, y);
    switch (role) {
    case ButtonRole::Command:
        button->SetBusyTest([this] { return session_->Busy(); });
        connect(button, &ui::ImageButton::Released, this, &ConverterWindow::OnButtonReleased);
        break;
    case ButtonRole::Lamp:
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setFocusPolicy(Qt::NoFocus);
        break;
    case ButtonRole::Control:
        button->setMouseTracking(false);
        button->setFocusPolicy(Qt::NoFocus);  // mouse only; Space and Home work the transport from anywhere
        button->installEventFilter(this);
        break;
    }
    return button;
}

void ConverterWindow::BuildHeader()
{
    // Captions on the dark header panel are light.
    auto* captions = new ui::CaptionLayer(this);
    auto caption = [captions](const char* text, int x, int y) {
        captions->Add(QString::fromUtf8(text), x, y, QColor(226, 232, 238));
    };
    caption("ファイル名", 22, 26);
    FileNameField = Line(this, 124, 22, 252);
    caption("CM秒数", 392, 26);
    CMLength = Line(this, 448, 22, 70);
    caption("sec", 524, 26);
    caption("広告主", 22, 52);
    ClientName = Memo(this, 124, 48, 444, 24);
    caption("商品名・タイトル", 22, 78);
    CMTitle = Memo(this, 124, 74, 444, 34);
    // These memos are one or two lines tall, so a scroll bar would hide their text.
    for (QPlainTextEdit* memo : {ClientName, CMTitle}) {
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // The lamps are buttons only for their pictures; as Lamp role they never react to the mouse.
    CmFileLamp = MakeButton(this, 580, 21, ButtonRole::Lamp);
    KeldFileLamp = MakeButton(this, 580, 50, ButtonRole::Lamp);
    WaveFileLamp = MakeButton(this, 580, 79, ButtonRole::Lamp);
    CheckLamp = MakeButton(this, 652, 79, ButtonRole::Lamp);
    LengthAlarmLamp = MakeButton(this, 656, 24, ButtonRole::Lamp);
}

void ConverterWindow::BuildTransport()
{
    // Play, pause and stop sit 35 pixels apart on one row.
    PlayButton = MakeButton(this, 722, 25, ButtonRole::Command);
    PauseButton = MakeButton(this, 757, 25, ButtonRole::Command);
    StopButton = MakeButton(this, 792, 25, ButtonRole::Command);
    VolumeTrack = MakeButton(this, 834, 25, ButtonRole::Control);
    VolumeHandle = MakeButton(this, 854, 29, ButtonRole::Control);
    PositionBar = MakeButton(this, 722, 72, ButtonRole::Control);
    PositionHandle = MakeButton(this, 722, 79, ButtonRole::Control);
    LeftMeter = new audio::LevelMeter(this);  // left channel
    LeftMeter->setGeometry(962, 25, 5, 30);
    RightMeter = new audio::LevelMeter(this);  // right channel
    RightMeter->setGeometry(970, 25, 5, 30);
    LevelScale = new audio::LevelMeterScale(this);
    // The scale reaches kMargin above and below the meters' 30 pixels so that its marks line up
    // with them; with a margin of 4 it would span y 21 to 59, 38 pixels.
    LevelScale->setGeometry(977, 25 - audio::LevelMeterScale::kMargin, 28, 30 + 2 * audio::LevelMeterScale::kMargin);
    // Starts at the text for zero and is rewritten by every PlayTimeShown.
    PlayTime = new QLabel(audio::PlaybackEngine::PlayTimeText(0), this);
    PlayTime->setFont(ui::TextFont(11));
    PlayTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlayTime->setGeometry(835, 57, 100, 14);
    QPalette light = PlayTime->palette();
    light.setColor(QPalette::WindowText, QColor(226, 232, 238));
    PlayTime->setPalette(light);
    if (parts_.player != nullptr) {
        // The engine sends the right level before the left, and each goes to its own meter.
        connect(parts_.player, &audio::PlaybackEngine::LevelsChanged, this, [this](double right, double left) {
            RightMeter->Feed(right);
            LeftMeter->Feed(left);
        });
        // A stopped player shows no level, and no peak from before the stop.
        connect(parts_.player, &audio::PlaybackEngine::Stopped, this, [this] {
            RightMeter->Reset();
            LeftMeter->Reset();
        });
        connect(parts_.player, &audio::PlaybackEngine::PlayTimeShown, PlayTime, &QLabel::setText);
    }
}

void ConverterWindow::BuildCommands()
{
    // In each group the first button sits 8 pixels inside, below the caption band, and the second
    // 32 pixels under it (40 less 8).
    const QPoint file = OnWindow(layout::kConverterFileGroup.topLeft());
    OpenButton = MakeButton(this, file.x() + 8, file.y() + layout::kCommandCaptionHeight + 8, ButtonRole::Command);
    SaveButton = MakeButton(this, file.x() + 8, file.y() + layout::kCommandCaptionHeight + 40, ButtonRole::Command);
    const QPoint cm = OnWindow(layout::kConverterCmGroup.topLeft());
    ImportButton = MakeButton(this, cm.x() + 8, cm.y() + layout::kCommandCaptionHeight + 8, ButtonRole::Command);
    ExportButton = MakeButton(this, cm.x() + 8, cm.y() + layout::kCommandCaptionHeight + 40, ButtonRole::Command);
    const QRect column(OnWindow(layout::kConverterCommands.topLeft()), layout::kConverterCommands.size());
    // Exit is anchored 32 pixels above the bottom of the command column rather than to a group.
    ExitButton = MakeButton(this, column.x() + 8, column.bottom() - 32, ButtonRole::Command);
    ImportButton->setEnabled(false);  // enabled at the first activation
}

void ConverterWindow::BuildMainPage()
{
    auto* captions = new ui::CaptionLayer(MainPage);
    // The five main sections are taken by index in this order: format, CM, dates and remarks,
    // comments, documents.
    const auto& format = layout::kMainSections[0];
    QPoint p = Inside(format, 8, 10);
    captions->Add(QStringLiteral("形式："), p.x(), p.y() + 4);
    // The measured length takes what the format needs least: an open file is
    // always "1:PCM", while a length reads up to "5592.00" (the longest file
    // the checks take).
    FileType = Line(MainPage, p.x() + 40, p.y(), 52);
    Channels = Line(MainPage, p.x() + 96, p.y(), 64);
    SamplingFreq = Line(MainPage, p.x() + 164, p.y(), 40);
    captions->Add(QStringLiteral("KHｚ"), p.x() + 208, p.y() + 4);
    captions->Add(QStringLiteral("素材内CM尺："), p.x() + 240, p.y() + 4);
    CMActualLength = Line(MainPage, p.x() + 314, p.y(), 68);
    captions->Add(QStringLiteral("sec"), p.x() + 385, p.y() + 4);

    const auto& cm = layout::kMainSections[1];
    p = Inside(cm, 8, 6);
    // Fields start 148 pixels right of the captions and run to 8 pixels inside the section's right
    // edge.
    const int fieldX = p.x() + 148;
    const int fieldWidth = cm.frame.right() - 8 - fieldX;
    const struct {
        QPlainTextEdit** field;
        const char* caption;
    } memos[] = {{&AdCompany, "広告会社："}, {&Production, "企画 制作社："}, {&RecordingStudio, "録音スタジオ："}};
    int y = p.y();
    for (const auto& row : memos) {
        captions->Add(QString::fromUtf8(row.caption), p.x(), y + 4);
        *row.field = Memo(MainPage, fieldX, y, fieldWidth, 30);
        // Each memo is 30 tall, so rows are 34 apart with a gap of 4.
        y += 34;
    }
    const struct {
        QLineEdit** field;
        const char* caption;
        int width;
        bool editable;
    } lines[] = {{&ItemNumber, "素材略号：", 160, false},
                 {&CommonCode, "共通コード：", 220, false},
                 {&ProductionCode, "企画 制作社内 素材番号：", 160, false},
                 {&BroadCastCode, "放送局コード：", 160, true}};
    // Two more pixels of gap before the line fields, which step 24 apart; only the station code is
    // editable.
    y += 2;
    for (const auto& row : lines) {
        captions->Add(QString::fromUtf8(row.caption), p.x(), y + 4);
        *row.field = Line(MainPage, fieldX, y, row.width, row.editable);
        y += 24;
    }

    const auto& cm2 = layout::kMainSections[2];
    p = Inside(cm2, 8, 6);
    captions->Add(QStringLiteral("CM制作日："), p.x(), p.y() + 4);
    CreationDate = Line(MainPage, p.x() + 96, p.y(), 110);
    captions->Add(QStringLiteral("CM有効期限："), p.x(), p.y() + 30);
    Limitation = Line(MainPage, p.x() + 96, p.y() + 26, 110);
    captions->Add(QStringLiteral("備考"), p.x(), p.y() + 56);
    // Remarks fills the section's remaining space, down to 8 pixels inside its right and bottom
    // edges.
    Remarks = Memo(MainPage, p.x() + 40, p.y() + 54, cm2.frame.right() - 8 - (p.x() + 40),
                   cm2.frame.bottom() - 8 - (p.y() + 54));

    const auto& comments = layout::kMainSections[3];
    p = Inside(comments, 8, 6);
    const int memoX = p.x() + 96;
    const int memoWidth = comments.frame.right() - 8 - memoX;
    struct CommentRow {
        QPlainTextEdit** field;
        const char* first;
        const char* second;
        bool editable;
    };
    // Only the station comment is editable, and only it is a field made by MakeStationComment; the
    // others are plain memos.
    const CommentRow rows[] = {{&ADComment, "広告会社", nullptr, false},
                               {&RSComment, "企画 制作社", "録音スタジオ", false},
                               {&BroadCastComment, "放送局", nullptr, true}};
    y = p.y();
    for (const CommentRow& row : rows) {
        captions->Add(QString::fromUtf8(row.first), p.x(), y + 4);
        // Caption lines stack 18 apart, so "コメント：" falls at +18 under a one-line name and at +36
        // under a two-line one.
        int line = 18;
        if (row.second != nullptr) {
            captions->Add(QString::fromUtf8(row.second), p.x(), y + 4 + line);
            line += 18;
        }
        captions->Add(QStringLiteral("コメント："), p.x(), y + 4 + line);
        *row.field = Memo(MainPage, memoX, y, memoWidth, 84, row.editable,
                          row.field == &BroadCastComment ? MakeStationComment(MainPage) : nullptr);
        // Memos are 84 tall, so comment rows are 92 apart.
        y += 92;
    }

    const auto& documents = layout::kMainSections[4];
    p = Inside(documents, 8, 6);
    // Two lists share the section with 8 pixels between them and 8 on each side; a 600-pixel frame
    // gives (600 − 24) / 2 = 288 each.
    const int listWidth = (documents.frame.width() - 24) / 2;
    captions->Add(QStringLiteral("ナレーション原稿"), p.x(), p.y());
    PDFList = DocumentList(MainPage, p.x(), p.y() + 18, listWidth, 136);
    ShowPdfButton = MakeButton(MainPage, p.x(), p.y() + 162, ButtonRole::Command);
    // Each list's save button sits 56 pixels right of its show button.
    SavePdfButton = MakeButton(MainPage, p.x() + 56, p.y() + 162, ButtonRole::Command);
    const int csvX = p.x() + listWidth + 8;
    captions->Add(QStringLiteral("連絡表"), csvX, p.y());
    CSVList = DocumentList(MainPage, csvX, p.y() + 18, listWidth, 136);
    ShowCsvButton = MakeButton(MainPage, csvX, p.y() + 162, ButtonRole::Command);
    SaveCsvButton = MakeButton(MainPage, csvX + 56, p.y() + 162, ButtonRole::Command);
}

void ConverterWindow::BuildSubPage()
{
    auto* captions = new ui::CaptionLayer(SubPage);
    const auto& format = layout::kSubSections[0];
    QPoint p = Inside(format, 8, 4);
    const int fieldX = p.x() + 150;
    const struct {
        QLineEdit** field;
        const char* caption;
        const char* unit;
    } formatRows[] = {{&SubFileType, "形式：", nullptr},
                      {&SubChannels, "チャンネル：", nullptr},
                      {&SubSamplingFreq, "サンプリングレート：", "KHz"},
                      {&AverageBytes, "平均転送レート：", nullptr},
                      {&BitsPerSample, "量子化ビット数：", nullptr},
                      {&BlockAlign, "nBlockAlign：", nullptr}};
    int y = p.y();
    // Rows step 24 pixels even for the hidden one, which is last, so no visible row moves.
    for (const auto& row : formatRows) {
        *row.field = Line(SubPage, fieldX, y, 120);
        if (row.field == &BlockAlign) {
            BlockAlign->hide();  // shown nowhere (nor its caption), kept for the record
        } else {
            captions->Add(QString::fromUtf8(row.caption), p.x(), y + 4);
            if (row.unit != nullptr) {
                captions->Add(QString::fromUtf8(row.unit), fieldX + 126, y + 4);
            }
        }
        y += 24;
    }

    const auto& riff = layout::kSubSections[1];
    p = Inside(riff, 8, 4);
    captions->Add(QStringLiteral("ID："), p.x(), p.y() + 4);
    RiffID = Line(SubPage, p.x() + 150, p.y(), 120);
    captions->Add(QStringLiteral("ファイルサイズ："), p.x(), p.y() + 28);
    FileSize = Line(SubPage, p.x() + 150, p.y() + 24, 120);
    captions->Add(QStringLiteral("Byte"), p.x() + 276, p.y() + 28);
    captions->Add(QStringLiteral("フォームタイプ："), p.x(), p.y() + 52);
    FileFormat = Line(SubPage, p.x() + 150, p.y() + 48, 120);

    const auto& cues = layout::kSubSections[2];
    p = Inside(cues, 8, 8);
    const struct {
        QLineEdit** field;
        ui::ImageButton** button;
        const char* caption;
    } cueRows[] = {{&BCStart, &StartCueButton, "BC$START："},
                   {&BCStandby, &StandbyCueButton, "BC$STANDBY："},
                   {&BCEnd, &EndCueButton, "BC$END："},
                   {&BCStop, &StopCueButton, "BC$STOP："}};
    y = p.y();
    // Each cue has a field and a button on one row, rows 32 apart.
    for (const auto& row : cueRows) {
        captions->Add(QString::fromUtf8(row.caption), p.x(), y + 4);
        *row.field = Line(SubPage, p.x() + 120, y, 130);
        *row.button = MakeButton(SubPage, p.x() + 258, y, ButtonRole::Command);
        y += 32;
    }
    // The length sits 12 pixels below the slot after the last cue row.
    captions->Add(QStringLiteral("素材内CM尺："), p.x(), y + 16);
    SubActualLength = Line(SubPage, p.x() + 120, y + 12, 70);
    captions->Add(QStringLiteral("sec"), p.x() + 196, y + 16);

    const auto& wave = layout::kSubSections[3];
    p = Inside(wave, 8, 6);
    WaveformView = new audio::WaveformPanel(SubPage);
    WaveformView->move(p.x(), p.y());
    // The panel asks the session whether audio is loading each time it needs to know.
    WaveformView->SetLoadingFlag([this] { return session_->AudioLoading(); });
    if (parts_.player != nullptr) {
        WaveformView->SetPlayer(parts_.player);
    }
    // Zoom changes go to RememberVerticalZoom; FirstActivate sets the zoom from the WaveformZoom
    // setting.
    connect(WaveformView, &audio::WaveformPanel::VerticalZoomChanged, this, &ConverterWindow::RememberVerticalZoom);
    captions->Add(QStringLiteral("素材CM尺："), p.x() + 744, p.y());
    WaveformActualLength = Line(SubPage, p.x() + 744, p.y() + 20, 70);
    captions->Add(QStringLiteral("sec"), p.x() + 818, p.y() + 24);

    const auto& apps = layout::kSubSections[4];
    p = Inside(apps, 8, 12);
    captions->Add(QStringLiteral("csvファイル："), p.x(), p.y() + 4);
    CsvApplicationName = Line(SubPage, p.x() + 84, p.y(), 240);
    SelectCsvProgramButton = MakeButton(SubPage, p.x() + 330, p.y(), ButtonRole::Command);
    captions->Add(QStringLiteral("pdfファイル："), p.x() + 420, p.y() + 4);
    PdfApplicationName = Line(SubPage, p.x() + 504, p.y(), 240);
    SelectPdfProgramButton = MakeButton(SubPage, p.x() + 750, p.y(), ButtonRole::Command);
}

// ---- Lifecycle ----------------------------------------------------------------

void ConverterWindow::ShowWhenStarted()
{
    session_->HoldHandOversUntilFirstOpen();  // a file handed over meanwhile follows the start-up file
    // While the splash timer runs, the show is left to CloseSplash by way of showAfterSplash_.
    if (SplashTimer->isActive()) {
        showAfterSplash_ = true;
    } else {
        show();
    }
}

void ConverterWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show does this; later shows, after a minimize for example, skip it.
    if (!shown_) {
        shown_ = true;
        // Before the window is on the screen: it never appears without its pictures.
        if (FirstActivation) {
            FirstActivate();
        }
        // Nothing is opened or saved before the start-up open has run.
        session_->SetLoading(true);
        // Queued so that the open runs after showEvent has returned and the window is on the
        // screen.
        QMetaObject::invokeMethod(this, &ConverterWindow::OpenStartupFile, Qt::QueuedConnection);
    }
}

void ConverterWindow::OpenStartupFile()
{
    // A nested event loop, in waits of up to 50 ms, keeps the splash timer and other events
    // running until the splash is closed.
    while (parts_.splash != nullptr && parts_.splash->isVisible()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    OpenFile(StartupPath);  // an empty path shows the open dialog
    // Whatever page the open left shown, the main page is shown afterwards.
    MainTabClick();
    activateWindow();
    raise();
}

bool ConverterWindow::event(QEvent* event)
{
    // The first activation and the first show can come in either order; the FirstActivation flag
    // makes FirstActivate run only once.
    if (event->type() == QEvent::WindowActivate && FirstActivation) {
        FirstActivate();
    } else if (event->type() == ui::ProgressHiddenEvent::kType) {
        // The progress window ends hidden, whatever showed it meanwhile.
        if (parts_.progressWindow != nullptr) {
            parts_.progressWindow->show();
            parts_.progressWindow->hide();
        }
        return true;
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (event->type() == QEvent::DragEnter) {
            // The drag's data is judged on entering only; each move reuses that answer but checks
            // busy and loading again.
            dragOpensFile_ = !DroppedFile(drag->mimeData()).isEmpty();  // the file is looked at once a drag
        }
        if (!Busy() && !Loading() && dragOpensFile_) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedFile(drop->mimeData());
        if (Busy() || Loading() || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Opened once the drop has ended, so that its questions do not hold the dragging program.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (!Busy() && !Loading()) {
                    session_->OpenDroppedFile(path);  // a file refused leaves the open one as it was
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    return QWidget::event(event);
}

void ConverterWindow::FirstActivate()
{
    // The flag is cleared first, so an activation during the work below does not run it again.
    FirstActivation = false;
    WaveformView->InitScales();
    if (parts_.player != nullptr) {
        // The waveform's cursor and time, then the position handle, follow the play position.
        connect(parts_.player, &audio::PlaybackEngine::PositionChanged, WaveformView,
                &audio::WaveformPanel::FollowPlayPosition);
        connect(parts_.player, &audio::PlaybackEngine::PlayTimeShown, WaveformView,
                &audio::WaveformPanel::ShowPlayTime);
        connect(parts_.player, &audio::PlaybackEngine::PositionChanged, this, &ConverterWindow::FollowPlayPosition);
    }
    const std::pair<ui::ImageButton*, ButtonTag> tags[] = {
        {StopButton, ButtonTag::Stop},
        {PlayButton, ButtonTag::Play},
        {PauseButton, ButtonTag::Pause},
        {VolumeTrack, ButtonTag::Volume},
        {VolumeHandle, ButtonTag::VolumeHandle},
        {ExitButton, ButtonTag::Exit},
        {StartCueButton, ButtonTag::BCStartCue},
        {StandbyCueButton, ButtonTag::BCStandbyCue},
        {EndCueButton, ButtonTag::BCEndCue},
        {StopCueButton, ButtonTag::BCStopCue},
        {PositionBar, ButtonTag::Position},
        {PositionHandle, ButtonTag::PositionHandle},
        {SavePdfButton, ButtonTag::SavePdf},
        {OpenButton, ButtonTag::Open},
        {ShowPdfButton, ButtonTag::ShowPdf},
        {SaveButton, ButtonTag::Save},
        {ExportButton, ButtonTag::Export},
        {ShowCsvButton, ButtonTag::ShowCsv},
        {ImportButton, ButtonTag::Import},
        {SelectCsvProgramButton, ButtonTag::SelectCsvProgram},
        {SelectPdfProgramButton, ButtonTag::SelectPdfProgram},
        {SaveCsvButton, ButtonTag::SaveCsv},
    };
    for (const auto& [button, tag] : tags) {
        // Each button gets the number of its tag, and OnButtonReleased maps that number back to
        // the command.
        button->SetTag(TagNumber(tag));
    }
    // Import stays disabled from BuildCommands until here.
    ImportButton->setEnabled(true);
    if (parts_.versionDialog != nullptr && parts_.splash != nullptr) {
        // The version dialog takes its picture from the splash's set, picture 3.
        parts_.versionDialog->SetPicture(parts_.splash->SplashPictures.Picture(3));
    }
    // Volume and zoom are restored only after the scales are set up above.
    RestoreVolume();
    WaveformView->VerticalZoom->setValue(parts_.settings->ReadWorkInteger(settings::WorkSlot::WaveformZoom));
    session_->StartWatchDog();
    // Emitted last, once every step above has run.
    emit FirstActivationDone();
}

void ConverterWindow::StopTimers()
{
    SplashTimer->stop();  // the session, going with the window, closes the file and removes its shown documents
}

void ConverterWindow::CloseSplash()
{
    SplashTimer->stop();
    if (parts_.splash != nullptr) {
        parts_.splash->close();
    }
    // std::exchange reads and clears the flag together, so a later timeout cannot show the window
    // a second time.
    if (std::exchange(showAfterSplash_, false)) {
        show();
    }
}

bool ConverterWindow::MayClose()
{
    // The session alone decides whether the window may close.
    return session_->ConfirmClose();
}

void ConverterWindow::closeEvent(QCloseEvent* event)
{
    // The position is written only when the close goes ahead, so a refused close keeps the saved
    // place.
    if (MayClose()) {
        parts_.settings->WriteWorkString(settings::WorkSlot::ConverterPosition, ui::PositionText(*this));
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- Pages, buttons, the title strip --------------------------------------------

void ConverterWindow::ShowPage(QWidget* page, int background)
{
    // The check page may not exist yet, so a null pointer is skipped.
    for (QWidget* each : {MainPage, SubPage, static_cast<QWidget*>(checkPage_)}) {
        if (each != nullptr && each != page) {
            each->hide();
        }
    }
    page->show();
    // The picture is reloaded only when the index changes or none is set yet; pressing Main twice
    // loads it once.
    if (parts_.commandPictures != nullptr && (background != backgroundIndex_ || BaseImage->pixmap().isNull())) {
        BaseImage->setPixmap(QPixmap::fromImage(parts_.commandPictures->Picture(background)));
        BaseImage->adjustSize();
    }
    backgroundIndex_ = background;
}

void ConverterWindow::MainTabClick()
{
    // 28 and 29 are indexes into the command pictures for each page's background.
    ShowPage(MainPage, 28);
}

void ConverterWindow::SubTabClick()
{
    ShowPage(SubPage, 29);
}

bool ConverterWindow::MainPageShown() const
{
    // isHidden rather than isVisible, so the answer holds before the window itself is on the
    // screen.
    return !MainPage->isHidden();
}

bool ConverterWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Volume and position controls are served first; a press they take goes no further.
    if (PlaybackControlEvent(watched, event)) {
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == VersionHotspot) {
            if (mouse->button() == Qt::RightButton && parts_.versionDialog != nullptr) {
                parts_.versionDialog->exec();
            }
            return true;
        }
        if (watched == MainTab) {
            MainTabClick();
            return true;
        }
        if (watched == SubTab) {
            SubTabClick();
            return true;
        }
        if (watched == CheckTab) {
            CheckTabClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConverterWindow::OnButtonReleased(int tag)
{
    // sender() is null when the slot is called directly, so the button's picture is touched only
    // when there is one.
    auto* button = qobject_cast<ui::ImageButton*>(sender());
    const auto command = static_cast<ButtonTag>(tag);
    // Group 0 tags are transport commands, group 2 tags file commands; a release of any other
    // group does nothing.
    if (TagGroup(command) == 0) {
        TransportCommand(command);  // the pressed picture stays until the next move
    } else if (TagGroup(command) == 2) {
        FileCommand(command);
        if (button != nullptr) {
            button->ShowNormal();
        }
    }
}

void ConverterWindow::OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload)
{
    if (kind == ui::WindowMessage::CopyData) {
        // While starting, the session keeps the path until the start-up open has ended.
        TakeHandOver(payload);
    } else if (kind == ui::WindowMessage::Activate && shown_) {  // never shown before it is complete
        if (isMinimized()) {
            // A minimized window is restored before it is raised and activated.
            showNormal();
        }
        show();
        raise();
        activateWindow();
    }
}

}  // namespace keld::converter
