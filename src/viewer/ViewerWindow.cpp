/*
 * Builds a fixed-size skinned window whose controls are made once in the constructor, then
 * forwards every list, folder, drive, export and converter command to a ViewerSession that it also
 * serves as host for timers, drive waits and the busy cursor. The session reports back through
 * signals, and the Render methods turn those into visible rows, header fields, the scroll range,
 * the folder line and the check progress line. Until the first activation has run, all mouse, key,
 * wheel and touch input is swallowed. The first WindowActivate queues FirstActivate, which starts
 * the session. After that, arrow keys, page keys and the wheel scroll the list from any filtered
 * control. A splash timer can hold back the window's first show until the splash closes.
 */
#include "viewer/ViewerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTextDocument>
#include <QWheelEvent>

#include "scan/FolderScan.h"
#include "scan/ListExport.h"
#include "ui/CursorScope.h"
#include "ui/SkinLayout.h"
#include "ui/SplashWindow.h"
#include "ui/UiLook.h"
#include "ui/VersionDialog.h"
#include "ui/WindowPosition.h"
#include "viewer/DriveWaitDialog.h"
#include "viewer/FileRow.h"

namespace keld::viewer {

namespace {

using scan::kCodeSelectionItems;
using scan::RowOf;
using ui::CursorScope;

namespace layout = ui::layout;

// How long the splash stays before CloseSplash closes it and, if ShowAfterSplash asked for it,
// shows this window.
constexpr int kSplashMilliseconds = 3000;

/// Where the check's busy line shows, left of the top buttons (background pixels).
constexpr QRect kCheckBusyLine{560, 4, 210, 20};

/// The list area's line for an empty folder.
constexpr const char* kEmptyFolder = "このフォルダーにはKELDファイルがありません。";

/// The files a key moves the list by; 0 for a key that does not move it.
int RowsOfKey(const QKeyEvent& key)
{
    // The keypad flag is masked out so that keypad arrow and page keys still scroll. Any other
    // modifier leaves the key to the focused control, so Ctrl+Down returns 0.
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return 0;
    }
    switch (key.key()) {
    case Qt::Key_Up:
        return -1;
    case Qt::Key_Down:
        return 1;
    case Qt::Key_PageUp:
        // The page keys move by a whole page, which the static_assert below ties to the number of
        // row widgets.
        return -ViewerSession::kRowsPerPage;
    case Qt::Key_PageDown:
        return ViewerSession::kRowsPerPage;
    default:
        return 0;
    }
}

// Lists the event types that TakeInput swallows before the first activation. Paint, resize and
// activation events are not in it, so the window can still draw and get activated.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// Keeps the session's page length, the scroll bar's page step and the row widgets built from
// kViewerRowCount the same size.
static_assert(ViewerSession::kRowsPerPage == layout::kViewerRowCount);

}  // namespace

// Members initialise in declaration order, so Edition is taken from the parameter and converter_
// can use it. The session gets the addresses of members declared before it, and it falls back to
// the window's own systemDrive_ when no drive was handed in.
ViewerWindow::ViewerWindow(ViewerParts parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Edition(parts.splash != nullptr ? parts.splash->Edition() : kStationEdition),
      parts_(parts),
      screenPrompt_(this),
      converter_(QCoreApplication::applicationDirPath() + QStringLiteral("/keldconv"), ui::ConverterTitle(Edition)),
      session_({parts.drive != nullptr ? parts.drive : &systemDrive_, parts.settings, &screenPrompt_, &screenDialogs_,
                this, &converter_, this, parts.checkCache})
{
    const QString title = ui::ViewerTitle(Edition);
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    setFixedSize(1019, 644);
    setFont(ui::TextFont(12));
    // The window is centred first so that it has a place even when no saved position applies.
    // RestorePosition, called next, may move it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    RestorePosition();

    BaseImage = new QLabel(this);
    BaseImage->move(layout::kBackgroundOrigin);

    // A translucent strip across the top of the window. eventFilter opens the version dialog on a
    // right press here.
    VersionHotspot = new QLabel(this);
    VersionHotspot->setGeometry(-2, -2, 1013, 21);
    VersionHotspot->setAttribute(Qt::WA_TranslucentBackground);
    VersionHotspot->installEventFilter(this);

    VolumeNameField = new QLineEdit(this);
    ui::StyleField(VolumeNameField, false);
    VolumeNameField->setGeometry(layout::InWindow(layout::kViewerVolumeNameField));

    AdvertiserField = new QPlainTextEdit(this);
    ui::StyleField(AdvertiserField, true);
    AdvertiserField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvertiserField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvertiserField->document()->setDocumentMargin(1);  // one whole line of the field font in its height
    AdvertiserField->setGeometry(layout::InWindow(layout::kViewerClientNameField));

    CodeSelection = new QComboBox(this);
    CodeSelection->setFont(ui::TextFont(11));
    CodeSelection->setToolTip(QStringLiteral("コード欄に表示するコード"));
    CodeSelection->setAccessibleName(QStringLiteral("コードの選択"));
    // The item index chosen here is what SelectedCode returns and what each row gets when a page
    // is drawn.
    for (std::string_view item : kCodeSelectionItems) {
        CodeSelection->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
    }
    CodeSelection->setCurrentIndex(0);
    CodeSelection->setGeometry(layout::InWindow(layout::kViewerCodeSelection));

    MainPage = new QWidget(this);
    MainPage->setGeometry(layout::InWindow(layout::kViewerListPanel));
    // Rows are numbered from 1 and stacked one pitch apart. Each row's callback forwards its index
    // to the session through OpenInConverter.
    for (int k = 0; k < layout::kViewerRowCount; ++k) {
        auto* row = new FileRow(k + 1, parts_.viewerPictures, MainPage);
        row->move(layout::kViewerFirstRow.topLeft() + QPoint(0, k * layout::kViewerRowPitch));
        row->OpenInConverter = [this](int index) {
            OpenInConverter(index);
        };
        FileRows[static_cast<std::size_t>(k)] = row;
    }
    // Covers the whole list panel. It stays hidden until RenderList finds no files.
    EmptyNote = new QLabel(MainPage);
    EmptyNote->setGeometry(MainPage->rect());
    EmptyNote->setAlignment(Qt::AlignCenter);
    EmptyNote->setFont(ui::TextFont(15));
    EmptyNote->hide();

    FolderLabel = new QLabel(this);
    FolderLabel->setGeometry(layout::InWindow(layout::kViewerFolderLine));
    FolderLabel->setFont(ui::TextFont(12));
    FolderLabel->setAttribute(Qt::WA_TranslucentBackground);
    QPalette folderInk = FolderLabel->palette();
    folderInk.setColor(QPalette::WindowText, QColor(0xC8, 0xD2, 0xDC));  // the skin's caption ink
    FolderLabel->setPalette(folderInk);

    CheckBusy = new QLabel(this);
    CheckBusy->setGeometry(layout::InWindow(kCheckBusyLine));
    CheckBusy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CheckBusy->setFont(ui::TextFont(12));
    CheckBusy->setAttribute(Qt::WA_TranslucentBackground);
    // Reuses the folder line's ink so that both captions match on the skin.
    CheckBusy->setPalette(folderInk);
    CheckBusy->hide();

    ListScroll = new QScrollBar(Qt::Vertical, this);
    ListScroll->setGeometry(layout::InWindow(layout::kViewerScrollBar));
    // The bar starts empty and disabled, and RenderList gives it its range. A moved bar asks the
    // session for that page, and a new code choice redraws the page at the bar's current value.
    ListScroll->setRange(0, 0);
    ListScroll->setSingleStep(1);
    ListScroll->setPageStep(ViewerSession::kRowsPerPage);
    ListScroll->setEnabled(false);
    connect(ListScroll, &QScrollBar::valueChanged, this, [this](int position) { ShowPage(position); });
    connect(CodeSelection, &QComboBox::currentIndexChanged, this, [this] { ShowPage(ListScroll->value()); });

    OpenButton = MakeButton(layout::kViewerChooseFolderButton, QStringLiteral("フォルダー選択"));
    EjectButton = MakeButton(layout::kViewerEjectButton, QStringLiteral("MO取り出し"));
    ExportListButton = MakeButton(layout::kViewerExportListButton, QStringLiteral("リスト出力"));
    ExitButton = MakeButton(layout::kViewerExitButton, QStringLiteral("終了"));

    SplashTimer = new QTimer(this);
    SplashTimer->setInterval(kSplashMilliseconds);
    // The watchdog and rescan-delay timers are started and stopped only by the session through the
    // host methods below. Their timeouts go straight back to the session.
    connect(SplashTimer, &QTimer::timeout, this, &ViewerWindow::CloseSplash);
    WatchDogTimer = new QTimer(this);
    WatchDogTimer->setInterval(kWatchDogMilliseconds);
    connect(WatchDogTimer, &QTimer::timeout, this, &ViewerWindow::OnWatchDog);
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(kRescanDelayMilliseconds);
    connect(DelayTimer, &QTimer::timeout, this, &ViewerWindow::RescanAfterDelay);

    // pageChanged and selectionChanged both redraw every row of the page.
    connect(&session_, &ViewerSession::listChanged, this, &ViewerWindow::RenderList);
    connect(&session_, &ViewerSession::headerChanged, this, &ViewerWindow::RenderHeader);
    connect(&session_, &ViewerSession::pageChanged, this, &ViewerWindow::RenderPage);
    connect(&session_, &ViewerSession::selectionChanged, this, &ViewerWindow::RenderPage);
    connect(&session_, &ViewerSession::checkArrived, this, &ViewerWindow::RenderCheck);
    connect(&session_, &ViewerSession::checkProgress, this, &ViewerWindow::RenderCheckProgress);
    if (parts_.driveWaitDialog != nullptr) {
        // The drive wait dialog polls this test against the session's current drive root.
        parts_.driveWaitDialog->SetDriveReadyTest([this] { return session_.IsDriveReady(session_.DriveRoot()); });
    }
    // Listens under the window title. Copy-data messages hand over a folder and activate messages
    // bring the window forward.
    connect(&windowServer_, &ui::WindowServer::MessageReceived, this, &ViewerWindow::OnWindowMessage);
    windowServer_.Listen(windowTitle());

    // Every control but the scroll bar, which moves the list itself.
    for (QWidget* child : findChildren<QWidget*>()) {
        // Only the children that exist at this point get the filter. A control made later would
        // not scroll the list.
        if (child != ListScroll) {
            child->installEventFilter(this);
        }
    }
    DressWindow();
    // Without a visible splash the timer stays idle, so ShowAfterSplash shows the window at once.
    if (parts_.splash != nullptr && parts_.splash->isVisible()) {
        SplashTimer->start();  // the window waits for the splash's stay
    }
}

ViewerWindow::~ViewerWindow()
{
    // Stops the timers before the session and the other members are destroyed.
    StopTimers();
}

ui::ImageButton* ViewerWindow::MakeButton(const QRect& place, const QString& name)
{
    // The button gets viewerPictures for picture group 4 and null for any other group.
    auto* button =
        new ui::ImageButton([this](int group) { return group == 4 ? parts_.viewerPictures : nullptr; }, this);
    button->setGeometry(layout::InWindow(place));
    button->setToolTip(name);
    button->setAccessibleName(name);
    // Released carries the tag set in DressWindow, which OnButtonReleased maps back to a command.
    connect(button, &ui::ImageButton::Released, this, &ViewerWindow::OnButtonReleased);
    return button;
}

// ---- Lifecycle ----------------------------------------------------------------

void ViewerWindow::DressWindow()
{
    // Without pictures the window has no background. lower() keeps the skin beneath every control
    // made before it.
    if (parts_.viewerPictures != nullptr) {
        BaseImage->setPixmap(QPixmap::fromImage(parts_.viewerPictures->Picture(0)));
        BaseImage->adjustSize();
        BaseImage->lower();
    }
    for (int k = 0; k < static_cast<int>(FileRows.size()); ++k) {
        FileRows[static_cast<std::size_t>(k)]->InitRow(k + 1);
    }
    // OnButtonReleased compares a released tag against these same TagNumber values.
    OpenButton->SetTag(TagNumber(ViewerButton::Folder));
    ExportListButton->SetTag(TagNumber(ViewerButton::ExportList));
    ExitButton->SetTag(TagNumber(ViewerButton::Exit));
    EjectButton->SetTag(TagNumber(ViewerButton::Eject));
    if (parts_.versionDialog != nullptr && parts_.splash != nullptr) {
        parts_.versionDialog->SetPicture(parts_.splash->SplashPictures.Picture(0));
    }
}

void ViewerWindow::ShowAfterSplash()
{
    // While the splash still has its stay, showing is deferred to CloseSplash.
    if (SplashTimer->isActive()) {
        showAfterSplash_ = true;
    } else {
        show();
    }
}

void ViewerWindow::RestorePosition()
{
    ui::RestorePosition(*this, parts_.settings->ReadWorkString(settings::WorkSlot::ViewerPosition));
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    // Saves the place that RestorePosition reads back at the next start.
    parts_.settings->WriteWorkString(settings::WorkSlot::ViewerPosition, ui::PositionText(*this));
    QWidget::closeEvent(event);
}

void ViewerWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show brings the window forward. The call is queued so that it runs after the
    // show has finished.
    if (!shown_) {
        shown_ = true;
        QMetaObject::invokeMethod(this, &ViewerWindow::ComeToFront, Qt::QueuedConnection);
    }
}

void ViewerWindow::ComeToFront()
{
    activateWindow();
    raise();
}

bool ViewerWindow::event(QEvent* event)
{
    if (TakeInput(event)) {
        return true;
    }
    // activating_ stops a second activation from queuing FirstActivate again before the first one
    // has run.
    if (event->type() == QEvent::WindowActivate && FirstActivation && !activating_) {
        // Run from the event loop, so that the activation itself has ended
        // before the first-time steps show their dialogs.
        activating_ = true;
        QMetaObject::invokeMethod(this, &ViewerWindow::FirstActivate, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void ViewerWindow::FirstActivate()
{
    {
        // The wait cursor covers only the session's start. Input to the window stays swallowed
        // until Start returns and FirstActivation is cleared.
        CursorScope wait;
        session_.Start();
    }
    FirstActivation = false;
    activating_ = false;
    emit FirstActivationDone();
}

void ViewerWindow::StopTimers()
{
    SplashTimer->stop();
    WatchDogTimer->stop();
    DelayTimer->stop();
}

void ViewerWindow::CloseSplash()
{
    SplashTimer->stop();
    if (parts_.splash != nullptr) {
        parts_.splash->close();
    }
    if (showAfterSplash_) {
        showAfterSplash_ = false;
        show();
    }
}

bool ViewerWindow::TakeInput(QEvent* event)
{
    // Before the first activation every input event is taken. After it, only list-moving keys and
    // wheel turns are taken.
    if (FirstActivation && IsInput(event->type())) {
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Keys such as Tab, Enter or Shift+Down give 0 and fall through to the control.
        const int rows = RowsOfKey(*static_cast<QKeyEvent*>(event));
        if (rows != 0) {
            ScrollList(rows);
            return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        // Every wheel event is taken, even one that moves nothing, so no control such as the code
        // combo box changes on a wheel turn.
        ScrollByWheel(*static_cast<QWheelEvent*>(event));
        return true;
    }
    return false;
}

void ViewerWindow::ScrollList(int rows)
{
    ListScroll->setValue(ListScroll->value() + rows);  // kept within the range by the bar
}

void ViewerWindow::ScrollByWheel(const QWheelEvent& wheel)
{
    // Partial turns add up across events. With DefaultDeltasPerStep at 120, two 60-unit turns give
    // 0 notches and then 1 notch with a remainder of 0. That scrolls up by wheelScrollLines rows,
    // since a forward turn is positive and the sign is flipped. A turn of -180 gives -1 notch,
    // because division truncates toward zero, and leaves -60 for the next event.
    wheelAngle_ += wheel.angleDelta().y();
    const int notches = wheelAngle_ / QWheelEvent::DefaultDeltasPerStep;
    wheelAngle_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    ScrollList(-notches * QApplication::wheelScrollLines());
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (TakeInput(event)) {
        return true;
    }
    // Any press on the strip is taken, but only a right press opens the version dialog, which is
    // modal.
    if (watched == VersionHotspot && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && parts_.versionDialog != nullptr) {
            parts_.versionDialog->exec();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Buttons --------------------------------------------------------------------

void ViewerWindow::OnButtonReleased(int tag)
{
    // A tag that matches none of the four buttons does nothing.
    for (const ViewerButton button :
         {ViewerButton::Folder, ViewerButton::ExportList, ViewerButton::Exit, ViewerButton::Eject}) {
        if (tag == TagNumber(button)) {
            ButtonAction(button);
        }
    }
}

void ViewerWindow::ButtonAction(ViewerButton button)
{
    // The wait cursor lasts through the command. Each button's look is reset after its command
    // returns. Exit closes the window, which runs closeEvent and saves the position.
    CursorScope wait;
    switch (button) {
    case ViewerButton::Folder:
        session_.FolderCommand();
        OpenButton->ShowNormal();
        break;
    case ViewerButton::ExportList:
        // Exports with the header text as it stands now, including any edits the user typed.
        session_.ExportCommand(VolumeNameField->text(), AdvertiserField->toPlainText());
        ExportListButton->ShowNormal();
        break;
    case ViewerButton::Exit:
        close();
        break;
    case ViewerButton::Eject:
        session_.EjectCommand();
        EjectButton->ShowNormal();
        break;
    }
}

// ---- The session's flows ----------------------------------------------------------

void ViewerWindow::ShowList()
{
    // These methods only forward to the session. What changes on screen arrives through the
    // signals wired in the constructor.
    session_.ShowList();
}

void ViewerWindow::ShowPage(int position)
{
    session_.ShowPage(position);
}

void ViewerWindow::OpenInConverter(int index)
{
    session_.OpenInConverter(index);
}

void ViewerWindow::SelectFolder()
{
    session_.SelectFolder();
}

void ViewerWindow::ScanFolder(const QString& path)
{
    session_.ScanFolder(path);
}

void ViewerWindow::OnWatchDog()
{
    session_.WatchDogTick();
}

void ViewerWindow::RescanAfterDelay()
{
    session_.DelayedRescan();
}

void ViewerWindow::TakeHandOver(const QByteArray& text)
{
    session_.TakeHandOver(text);
}

// ---- What the session asks of the window ---------------------------------------------

void ViewerWindow::StartWatchDog()
{
    // Host callbacks: the session decides when the watchdog and the rescan delay run.
    WatchDogTimer->start();
}

void ViewerWindow::StopWatchDog()
{
    WatchDogTimer->stop();
}

void ViewerWindow::StartRescanDelay()
{
    DelayTimer->start();
}

void ViewerWindow::StopRescanDelay()
{
    DelayTimer->stop();
}

bool ViewerWindow::WaitForDrive()
{
    // False when there is no dialog or when the dialog ends with any result but kDriveReady.
    return parts_.driveWaitDialog != nullptr && parts_.driveWaitDialog->exec() == DriveWaitDialog::kDriveReady;
}

void ViewerWindow::BeginBusy(Qt::CursorShape shape)
{
    // Qt stacks override cursors, so each BeginBusy must be matched by one EndBusy.
    QApplication::setOverrideCursor(QCursor(shape));
}

void ViewerWindow::EndBusy()
{
    QApplication::restoreOverrideCursor();
}

// ---- Rendering ------------------------------------------------------------------------

int ViewerWindow::SelectedCode() const
{
    return CodeSelection->currentIndex();
}

void ViewerWindow::RenderList(int fileCount, int lastPosition, bool scrollable)
{
    // With 3 files, rows 1 to 3 stay visible and rows 4 to 10 hide.
    for (int k = 0; k < static_cast<int>(FileRows.size()); ++k) {
        FileRows[static_cast<std::size_t>(k)]->setVisible(k < fileCount);
    }
    // An empty list shows either the missing-folder line or the empty-folder line, depending on
    // the session.
    EmptyNote->setText(session_.FolderMissing() ? QString::fromUtf8(scan::kFolderMissing.data(),
                                                                    static_cast<qsizetype>(scan::kFolderMissing.size()))
                                                : QString::fromUtf8(kEmptyFolder));
    EmptyNote->setVisible(fileCount == 0);
    EjectButton->setEnabled(session_.CanEject());
    RenderFolder();
    // Blocks valueChanged while the range and value are set, so redrawing the list does not ask
    // the session for a page again. The blocker holds until the method returns.
    const QSignalBlocker quiet(ListScroll);
    ListScroll->setEnabled(scrollable);
    ListScroll->setRange(0, lastPosition);
    ListScroll->setValue(session_.Position());
}

void ViewerWindow::RenderFolder()
{
    const QString folder = QDir::toNativeSeparators(session_.FolderPath());
    const QString caption = QStringLiteral("フォルダー：");
    // The path gets the label's width minus the caption's. If the label is 400 px wide and the
    // caption takes 60 px, the path is elided in the middle to 340 px, and its full text goes to
    // the tooltip.
    const int room = FolderLabel->contentsRect().width() - FolderLabel->fontMetrics().horizontalAdvance(caption);
    FolderLabel->setText(caption + FolderLabel->fontMetrics().elidedText(folder, Qt::ElideMiddle, room));
    FolderLabel->setToolTip(folder);
}

void ViewerWindow::RenderHeader(const QString& volumeName, const QString& advertiserName)
{
    VolumeNameField->setText(volumeName);
    AdvertiserField->setPlainText(advertiserName);
}

void ViewerWindow::RenderPage()
{
    const int selection = SelectedCode();
    const auto page = session_.Page();
    for (std::size_t k = 0; k < FileRows.size(); ++k) {
        FileRow* row = FileRows[k];
        // A page slot with no file hides its row's segment and disables its number. Every other
        // row is fully redrawn.
        if (page[k].file == nullptr) {
            row->Segment->hide();
            row->NumberButton->setEnabled(false);
            continue;
        }
        row->NumberButton->setEnabled(true);
        row->Segment->show();
        row->ShowRow(RowOf(*page[k].file, page[k].fileIndex), page[k].fileIndex, selection);
        row->ShowCheck(page[k].check, page[k].expiry);
        row->ShowSelected(page[k].selected);
    }
}

void ViewerWindow::RenderCheck(int fileIndex)
{
    // Checks for files off the page are ignored. At position 20 the page holds files 20 to 29, so
    // file 25 updates the sixth row and file 30 is skipped.
    if (fileIndex < session_.Position() || fileIndex >= session_.Position() + ViewerSession::kRowsPerPage) {
        return;
    }
    for (const ViewerSession::PageRow& row : session_.Page()) {
        if (row.file != nullptr && row.fileIndex == fileIndex) {
            FileRows[static_cast<std::size_t>(fileIndex - session_.Position())]->ShowCheck(row.check, row.expiry);
        }
    }
}

void ViewerWindow::RenderCheckProgress(int checked, int total)
{
    CheckBusy->setText(QStringLiteral("判定中 %1/%2").arg(checked).arg(total));
    // The line shows at 7/10 and hides at 10/10. It also hides when both counts are 0.
    CheckBusy->setVisible(checked < total);
}

void ViewerWindow::OnWindowMessage(ui::WindowMessage kind, const QByteArray& payload)
{
    if (kind == ui::WindowMessage::CopyData) {
        TakeHandOver(payload);
    } else if (kind == ui::WindowMessage::Activate) {
        // A minimised window is restored before it is raised and activated.
        if (isMinimized()) {
            showNormal();
        }
        show();
        raise();
        activateWindow();
    }
}

}  // namespace keld::viewer
