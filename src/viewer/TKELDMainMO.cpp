/*
 * Builds the viewer's fixed-size main window and wires its controls to a ViewerSession, which does
 * the folder, scan, watch, export and eject work. The constructor lays out the background, header
 * fields, code box, ten TMOInfo rows, scroll bar, four picture buttons and three timers. It then
 * connects the session's list, header and page signals to the Render methods, which only redraw.
 * Showing and first activation run as queued steps: the background appears once the splash has
 * closed, and the first activation numbers the rows, tags the buttons and starts the session. The
 * public commands in this file hand over to the session, which calls back for timers, busy cursors
 * and drive waits.
 */
#include "TKELDMainMO.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include "CursorScope.h"
#include "ListExport.h"
#include "SkinLayout.h"
#include "TDriveState.h"
#include "TKELDSplash.h"
#include "TMOInfo.h"
#include "TVersionConv.h"
#include "UiLook.h"

namespace keld::viewer {

namespace {

using scan::kCodeSelectionItems;
using scan::RowOf;
using ui::CursorScope;

namespace layout = ui::layout;

// How long the splash stays up after FormCreate starts Timer1. Timer1Timer then closes the splash,
// which also ends the wait loop in FormShow.
constexpr int kSplashMilliseconds = 3000;

// RenderPage indexes the session's page and the MInf rows together, so the two counts are checked
// against each other at compile time.
static_assert(ViewerSession::kRowsPerPage == layout::kViewerRowCount);

}  // namespace

// A top-level window with a title, system menu, minimize and close buttons and a fixed size.
// Edition comes from the splash when there is one. The session gets the injected drive, or the
// built-in system drive when none is given.
TKELDMainMO::TKELDMainMO(ViewerParts parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Edition(parts.splash != nullptr ? parts.splash->Edition() : kStationEdition),
      parts_(parts),
      screenPrompt_(this),
      converter_(QCoreApplication::applicationDirPath() + QStringLiteral("/keldconv"), ui::ConverterTitle(Edition)),
      session_({parts.drive != nullptr ? parts.drive : &systemDrive_, parts.settings, &screenPrompt_, &screenDialogs_,
                this, &converter_, this})
{
    const QString title = ui::ViewerTitle(Edition);
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    setFixedSize(1019, 644);
    setFont(ui::TextFont(12));
    // Centres the window in the primary screen's free area. When Qt reports no primary screen, the
    // window keeps its default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // Holds the background picture. FormShow fills it and lowers it beneath every other control.
    BaseImage = new QLabel(this);
    BaseImage->move(layout::kBackgroundOrigin);

    // A transparent strip along the top edge whose event filter handles mouse presses. See
    // eventFilter.
    VerSpot = new QLabel(this);
    VerSpot->setGeometry(-2, -2, 1013, 21);
    VerSpot->setAttribute(Qt::WA_TranslucentBackground);
    VerSpot->installEventFilter(this);

    BWFVolumName = new QLineEdit(this);
    ui::StyleField(BWFVolumName, false);
    BWFVolumName->setGeometry(layout::InWindow(layout::kViewerVolumeNameField));

    // The client name is a plain text edit with no scroll bars in either direction.
    BWFClientName = new QPlainTextEdit(this);
    ui::StyleField(BWFClientName, true);
    BWFClientName->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BWFClientName->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BWFClientName->setGeometry(layout::InWindow(layout::kViewerClientNameField));

    // Editable, but typing never adds an item. After typing, currentIndex can still point at an
    // item while currentText differs from it, which SelectedCode reads as -1.
    CodeSelection = new QComboBox(this);
    CodeSelection->setEditable(true);
    CodeSelection->setInsertPolicy(QComboBox::NoInsert);
    CodeSelection->setFont(ui::TextFont(11));
    for (std::string_view item : kCodeSelectionItems) {
        CodeSelection->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
    }
    CodeSelection->setCurrentIndex(0);
    CodeSelection->setGeometry(layout::InWindow(layout::kViewerCodeSelection));

    MainPage = new QWidget(this);
    MainPage->setGeometry(layout::InWindow(layout::kViewerListPanel));
    // Rows are numbered from 1 and stacked kViewerRowPitch apart from the first row's place. A
    // row's open request goes back through OpenInConverter to the session.
    for (int k = 0; k < layout::kViewerRowCount; ++k) {
        auto* row = new TMOInfo(k + 1, parts_.moDataRes, MainPage);
        row->move(layout::kViewerFirstRow.topLeft() + QPoint(0, k * layout::kViewerRowPitch));
        row->OpenInConverter = [this](int index) {
            OpenInConverter(index);
        };
        MInf[static_cast<std::size_t>(k)] = row;
    }

    // Starts empty and disabled. RenderList later sets the range and enables it when the session
    // reports the list as scrollable.
    GaugeBar1 = new QScrollBar(Qt::Vertical, this);
    GaugeBar1->setGeometry(layout::InWindow(layout::kViewerScrollBar));
    GaugeBar1->setRange(0, 0);
    GaugeBar1->setSingleStep(1);
    GaugeBar1->setPageStep(1);
    GaugeBar1->setEnabled(false);
    // Scrolling, choosing an item and typing in the code box all redraw the page at the current
    // position, so the code column follows the box.
    connect(GaugeBar1, &QScrollBar::valueChanged, this, [this](int position) { ShowPage(position); });
    connect(CodeSelection, &QComboBox::currentIndexChanged, this, [this] { ShowPage(GaugeBar1->value()); });
    connect(CodeSelection, &QComboBox::editTextChanged, this, [this] { ShowPage(GaugeBar1->value()); });

    // The buttons get their tags only in FormActivate.
    BTOpen = MakeButton(layout::kViewerChooseFolderButton);
    BTMOEject = MakeButton(layout::kViewerEjectButton);
    BTList = MakeButton(layout::kViewerExportListButton);
    BTExit = MakeButton(layout::kViewerExitButton);

    // Timer1 only closes the splash. The watchdog and delay timers are started and stopped through
    // StartWatchDog, StopWatchDog, StartRescanDelay and StopRescanDelay, and by their own
    // handlers.
    Timer1 = new QTimer(this);
    Timer1->setInterval(kSplashMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &TKELDMainMO::Timer1Timer);
    WatchDogTimer = new QTimer(this);
    WatchDogTimer->setInterval(kWatchDogMilliseconds);
    connect(WatchDogTimer, &QTimer::timeout, this, &TKELDMainMO::WatchDogTimerTimer);
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(kRescanDelayMilliseconds);
    connect(DelayTimer, &QTimer::timeout, this, &TKELDMainMO::DelayTimerTimer);

    connect(&session_, &ViewerSession::listChanged, this, &TKELDMainMO::RenderList);
    connect(&session_, &ViewerSession::headerChanged, this, &TKELDMainMO::RenderHeader);
    connect(&session_, &ViewerSession::pageChanged, this, &TKELDMainMO::RenderPage);
    // The drive-state dialog tests readiness against the session's current drive root.
    if (parts_.driveState != nullptr) {
        parts_.driveState->SetDriveReadyTest([this] { return IsDriveReady(session_.DriveRoot()); });
    }
    // Messages addressed to this window's title arrive in OnWindowMessage.
    connect(&windowServer_, &ui::WindowServer::MessageReceived, this, &TKELDMainMO::OnWindowMessage);
    windowServer_.Listen(windowTitle());

    // Runs last, after Timer1 exists, because it may start that timer.
    FormCreate();
}

TKELDMainMO::~TKELDMainMO()
{
    // Stops all three timers so that none of them fires while the window is torn down.
    FormDestroy();
}

ui::ImageButton* TKELDMainMO::MakeButton(const QRect& place)
{
    // The viewer's picture list serves picture group 4, and any other group gets null. Every
    // button's release lands in OnButtonReleased.
    auto* button = new ui::ImageButton([this](int group) { return group == 4 ? parts_.moDataRes : nullptr; }, this);
    button->setGeometry(layout::InWindow(place));
    connect(button, &ui::ImageButton::Released, this, &TKELDMainMO::OnButtonReleased);
    return button;
}

// ---- Lifecycle ----------------------------------------------------------------

void TKELDMainMO::FormCreate()
{
    // Timer1 runs only while the splash is visible. With no splash there is nothing to close.
    if (parts_.splash != nullptr && parts_.splash->isVisible()) {
        Timer1->start();
    }
}

void TKELDMainMO::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show queues FormShow. The queued call runs after this event returns, because
    // FormShow waits in a nested event loop.
    if (!shown_) {
        shown_ = true;
        QMetaObject::invokeMethod(this, &TKELDMainMO::FormShow, Qt::QueuedConnection);
    }
}

void TKELDMainMO::FormShow()
{
    // Keeps handling events, waiting at most 50 ms per call, until Timer1Timer closes the splash.
    // Only after that are the background set and the window raised, so it comes up over the
    // splash's place.
    while (parts_.splash != nullptr && parts_.splash->isVisible()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (parts_.moDataRes != nullptr) {
        // Picture 0 of the viewer's list is the background. adjustSize gives the label the
        // picture's size, and lower keeps it behind the fields.
        BaseImage->setPixmap(QPixmap::fromImage(parts_.moDataRes->Picture(0)));
        BaseImage->adjustSize();
        BaseImage->lower();
    }
    activateWindow();
    raise();
}

bool TKELDMainMO::event(QEvent* event)
{
    // activating_ keeps repeated activations from queuing FormActivate again before the first
    // queued call has finished. FirstActivation stays true until then.
    if (event->type() == QEvent::WindowActivate && FirstActivation && !activating_) {
        // Run from the event loop, so that the activation itself has ended
        // before the first-time steps show their dialogs.
        activating_ = true;
        QMetaObject::invokeMethod(this, &TKELDMainMO::FormActivate, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void TKELDMainMO::FormActivate()
{
    {
        // The wait cursor covers the whole setup and is restored when this block ends, before the
        // flags drop.
        CursorScope wait;
        for (int k = 0; k < static_cast<int>(MInf.size()); ++k) {
            // Each row gets its list number, 01 to 10, and its pictures.
            MInf[static_cast<std::size_t>(k)]->InitRow(k + 1);
        }
        // The 400s pick the viewer's picture list. The rest (2, 4, 8, 10) is the index that
        // ButtonAction switches on.
        BTOpen->SetTag(402);
        BTList->SetTag(404);
        BTExit->SetTag(408);
        BTMOEject->SetTag(410);
        // The version dialog shows the splash's first picture.
        if (parts_.versionConv != nullptr && parts_.splash != nullptr) {
            parts_.versionConv->SetPicture(parts_.splash->Bitmap32List.Picture(0));
        }
        // The session starts only after the rows and buttons it draws on are ready.
        session_.Start();
    }
    // The flags drop only after the session's start returns, so activations during its dialogs
    // queue nothing. Listeners are then told the setup is done.
    FirstActivation = false;
    activating_ = false;
    emit FirstActivationDone();
}

void TKELDMainMO::FormDestroy()
{
    Timer1->stop();
    WatchDogTimer->stop();
    DelayTimer->stop();
}

void TKELDMainMO::Timer1Timer()
{
    // One-shot: the timer is stopped at its first timeout.
    Timer1->stop();
    if (parts_.splash != nullptr) {
        parts_.splash->close();
    }
}

bool TKELDMainMO::eventFilter(QObject* watched, QEvent* event)
{
    // Every mouse press on the strip is consumed. Only a right press opens the version dialog,
    // which runs modally.
    if (watched == VerSpot && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && parts_.versionConv != nullptr) {
            parts_.versionConv->exec();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Buttons --------------------------------------------------------------------

void TKELDMainMO::OnButtonReleased(int tag)
{
    // Only tags in the 400s belong to this window. For example, tag 410 gives 410 / 100 = 4 and
    // index 410 % 100 = 10, the eject command.
    if (tag / 100 == 4) {
        ButtonAction(tag % 100);
    }
}

void TKELDMainMO::ButtonAction(int index)
{
    // Each command runs under a wait cursor. Unknown indexes do nothing.
    CursorScope wait;
    switch (index) {
    case 2:
        session_.FolderCommand();
        // Once the command returns, its button goes back to its normal picture.
        BTOpen->ShowNormal();
        break;
    case 4:
        session_.ExportCommand(BWFVolumName->text(), BWFClientName->toPlainText());
        BTList->ShowNormal();
        break;
    case 8:
        // Closing the window needs no button reset.
        close();
        break;
    case 10:
        session_.EjectCommand();
        BTMOEject->ShowNormal();
        break;
    default:
        break;
    }
}

// ---- The session's flows ----------------------------------------------------------

void TKELDMainMO::ShowList()
{
    // The methods in this block only pass the call on to the session.
    session_.ShowList();
}

void TKELDMainMO::ShowPage(int position)
{
    session_.ShowPage(position);
}

void TKELDMainMO::OpenInConverter(int index)
{
    session_.OpenInConverter(index);
}

void TKELDMainMO::FreeFileList()
{
    session_.FreeFileList();
}

bool TKELDMainMO::IsDriveReady(const QString& root)
{
    return session_.IsDriveReady(root);
}

void TKELDMainMO::SelectFolder()
{
    session_.SelectFolder();
}

void TKELDMainMO::ScanFolder(const QString& path)
{
    session_.ScanFolder(path);
}

void TKELDMainMO::ChooseFirstFolder()
{
    session_.ChooseFirstFolder();
}

void TKELDMainMO::WatchDogTimerTimer()
{
    session_.WatchDogTick();
}

void TKELDMainMO::DelayTimerTimer()
{
    session_.DelayedRescan();
}

std::optional<std::vector<std::string>> TKELDMainMO::ScanSignatures(const QString& path)
{
    return session_.ScanSignatures(path);
}

void TKELDMainMO::WMCopyData(const QByteArray& text)
{
    session_.WMCopyData(text);
}

void TKELDMainMO::EjectCommand()
{
    session_.EjectCommand();
}

void TKELDMainMO::ExportList()
{
    // The export takes the header fields' current text, including any edits, rather than the names
    // last shown by RenderHeader.
    session_.ExportList(BWFVolumName->text(), BWFClientName->toPlainText());
}

// ---- What the session asks of the window ---------------------------------------------

void TKELDMainMO::StartWatchDog()
{
    // The session drives the window's timers through these calls.
    WatchDogTimer->start();
}

void TKELDMainMO::StopWatchDog()
{
    WatchDogTimer->stop();
}

void TKELDMainMO::StartRescanDelay()
{
    DelayTimer->start();
}

void TKELDMainMO::StopRescanDelay()
{
    DelayTimer->stop();
}

bool TKELDMainMO::WaitForDrive()
{
    // Without a drive-state dialog the drive counts as not ready. With one, the result is true
    // only when the dialog ends with kDriveReady.
    return parts_.driveState != nullptr && parts_.driveState->exec() == TDriveState::kDriveReady;
}

void TKELDMainMO::BeginBusy(Qt::CursorShape shape)
{
    // Qt stacks override cursors, so each BeginBusy needs exactly one matching EndBusy.
    QApplication::setOverrideCursor(QCursor(shape));
}

void TKELDMainMO::EndBusy()
{
    QApplication::restoreOverrideCursor();
}

// ---- Rendering ------------------------------------------------------------------------

int TKELDMainMO::SelectedCode() const
{
    const int index = CodeSelection->currentIndex();
    // An empty box gives -1, and so does typed text that differs from the current item. For
    // example, choosing item 2 and then typing leaves currentIndex at 2 with a different
    // currentText, so the result is -1.
    if (index < 0 || CodeSelection->currentText() != CodeSelection->itemText(index)) {
        return -1;
    }
    return index;
}

void TKELDMainMO::RenderList(int fileCount, int lastPosition, bool scrollable)
{
    // Rows past fileCount are hidden. For example, 3 files leave rows 1 to 3 visible.
    for (int k = 0; k < static_cast<int>(MInf.size()); ++k) {
        MInf[static_cast<std::size_t>(k)]->setVisible(k < fileCount);
    }
    // Signals are blocked so that setting the range and resetting the value to 0 does not call
    // ShowPage.
    const QSignalBlocker quiet(GaugeBar1);
    GaugeBar1->setEnabled(scrollable);
    GaugeBar1->setRange(0, lastPosition);
    GaugeBar1->setValue(0);
}

void TKELDMainMO::RenderHeader(const QString& volumeName, const QString& advertiserName)
{
    BWFVolumName->setText(volumeName);
    BWFClientName->setPlainText(advertiserName);
}

void TKELDMainMO::RenderPage()
{
    // The code choice is read once, so every row on the page shows the same one.
    const int selection = SelectedCode();
    const auto page = session_.Page();
    for (std::size_t k = 0; k < MInf.size(); ++k) {
        TMOInfo* row = MInf[k];
        // An empty slot hides only the row's segment. The row widget keeps the visibility
        // RenderList gave it.
        if (page[k].file == nullptr) {
            row->Segment->hide();
            continue;
        }
        row->Segment->show();
        row->ShowRow(RowOf(*page[k].file, page[k].fileIndex), page[k].fileIndex, selection);
    }
}

void TKELDMainMO::OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload)
{
    // CopyData carries a folder report from another program. Activate restores the window if it is
    // minimized and brings it to the front.
    if (kind == ui::WindowMessage::CopyData) {
        WMCopyData(payload);
    } else if (kind == ui::WindowMessage::Activate) {
        if (isMinimized()) {
            showNormal();
        }
        show();
        raise();
        activateWindow();
    }
}

}  // namespace keld::viewer
