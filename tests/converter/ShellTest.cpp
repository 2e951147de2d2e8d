/*
 * Drives a real converter window built from the start-up parts, through synthetic mouse events and
 * the window's own slots, and checks what it shows and what lands in the per-user settings store.
 * Shell empties the store, lets a subclass write work values into it, then builds the window and
 * waits for its first activation, since tags, pictures and stored values are applied there.
 * Standalone tests cover the progress window's hiding, the start-up order with the splash, and the
 * stored window position.
 */
#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>

#include <QWindow>

#include <optional>

#include "KeldFileBuilder.h"
#include "ShownConverter.h"
#include "TestSupport.h"
#include "TransportFixtures.h"
#include "WaitFor.h"
#include "audio/PlaybackEngine.h"
#include "audio/WaveformPanel.h"
#include "converter/ConverterWindow.h"
#include "model/Edition.h"
#include "settings/SettingsStore.h"
#include "ui/ImageButton.h"
#include "ui/ProgressWindow.h"
#include "ui/SkinPictures.h"
#include "ui/SplashWindow.h"
#include "ui/VersionDialog.h"
#include "ui/WindowMessenger.h"

namespace keld::converter {
namespace {

using keld::test::StaysTrue;
using keld::test::WaitFor;

/// The parts a converter makes at start-up, for one test.
struct Parts {
    ui::PictureList com = ui::MakeTransportPictures();
    ui::PictureList vorn = ui::MakeCommandPictures();
    ui::SplashWindow splash;
    ui::VersionDialog version;
    ui::ProgressWindow progress;
    test::RecordingPrompt prompt;
    // Built from prompt and progress, which are declared above it and therefore constructed first.
    audio::PlaybackEngine player{prompt, &progress};
    test::ScriptedDialogs dialogs;  ///< cancels the open dialog of the first showing
    settings::SettingsStore settings;
    // The wiring holds raw pointers into these parts, so a window made from it must be destroyed
    // before they are.
    ConverterParts Wiring() { return {&splash, &com, &vorn, &version, &progress, &player, &settings}; }
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before Store() writes and before the window is made, so the first activation
        // sees only this test's values.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear();
        Store();
        window = std::make_unique<ConverterWindow>(QString(), parts.Wiring());
        window->SetDialogs(&parts.dialogs);
        QSignalSpy activated(window.get(), &ConverterWindow::FirstActivationDone);
        window->show();
        window->activateWindow();
        // The signal may already have fired during show or activateWindow, hence the count check
        // before waiting up to 10 s.
        ASSERT_TRUE(activated.count() > 0 || activated.wait(10000));
    }

    static void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
    {
        // Presses land at (2, 2), inside every button.
        QTest::mousePress(widget, button, Qt::NoModifier, QPoint(2, 2));
    }
    static void Release(QWidget* widget, QPoint at = QPoint(2, 2))
    {
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    static void Move(QWidget* widget)
    {
        // Sent straight to the widget with no button held, a plain hover move; the tests use it to
        // end a pressed picture.
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    /// Work values the window finds at its first activation (none by default).
    virtual void Store() {}

    static void PressAt(QWidget* widget, QPoint at)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    int Volume() const { return parts.player.Output().Volume(); }
    // Reads a slot by its work value name, as another program would, giving 0 when absent.
    static int Stored(settings::WorkSlot slot)
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT")
            .value(settings::SettingsStore::WorkValueName(slot))
            .toInt();
    }
    static void Store(settings::WorkSlot slot, int value)
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT")
            .setValue(settings::SettingsStore::WorkValueName(slot), value);
    }

    // Declared before window, so the window, destroyed first, never points into freed parts.
    Parts parts;
    std::unique_ptr<ConverterWindow> window;
};

TEST_F(Shell, shouldGiveEveryButtonItsTagAndNormalPictureAtTheFirstActivation)
{
    EXPECT_FALSE(window->FirstActivation);
    EXPECT_TRUE(window->ImportButton->isEnabled());
    EXPECT_TRUE(window->Session().WatchDogRunning());
    // Each tag's picture index is the tag modulo 100, and the hundreds digit picks the list: 4, 10
    // and 24 from the transport pictures, 208, 226 and 224 from the command pictures; each button
    // takes its picture's size.
    const std::pair<ui::ImageButton*, int> tags[] = {
        {window->PlayButton, 4},   {window->ExitButton, 10},     {window->StopCueButton, 24},
        {window->OpenButton, 208}, {window->SaveCsvButton, 226}, {window->SelectPdfProgramButton, 224}};
    for (const auto& [button, tag] : tags) {
        EXPECT_EQ(button->Tag(), tag);
        EXPECT_EQ(button->PictureIndex(), tag % 100);
        const ui::PictureList& list = tag / 100 == 0 ? parts.com : parts.vorn;
        EXPECT_EQ(button->size(), list.Picture(tag % 100).size());
    }
    // The window keeps a fixed 1022 by 686 size without a maximize button.
    EXPECT_EQ(window->size(), QSize(1022, 686));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(Shell, shouldShowThePressedPictureUntilTheNextMove)
{
    test::TempDir dir;  // the transport takes presses only with a file open
    window->OpenFile(QString::fromStdString(fixture::WritePlayable(dir.File("cm.wav"))));
    // Presses reach the transport only once the load has finished.
    ASSERT_TRUE(WaitFor([&] { return !window->Loading(); }));
    parts.player.Output().SetOutputMaker([](const audio::PcmFormat&) { return nullptr; });  // the release plays nothing
    ui::ImageButton* play = window->PlayButton;
    // The pressed picture is the one after the normal one: 4 becomes 5 for Play, 8 becomes 9 for
    // Open.
    Press(play);
    EXPECT_EQ(play->PictureIndex(), 5);
    Release(play);
    EXPECT_EQ(play->PictureIndex(), 5);  // a transport button keeps its pressed picture
    Move(play);
    EXPECT_EQ(play->PictureIndex(), 4);

    ui::ImageButton* open = window->OpenButton;
    Press(open);
    EXPECT_EQ(open->PictureIndex(), 9);
    Release(open);
    EXPECT_EQ(open->PictureIndex(), 8);  // a file command shows the normal picture after it ran
}

TEST_F(Shell, shouldRunTheCommandOfTheTagOnReleaseWhereverThePointerIs)
{
    // Released carries the button's tag, 220 here, even though the release lands 300 px to the
    // left of the button.
    QSignalSpy released(window->ImportButton, &ui::ImageButton::Released);
    Press(window->ImportButton);
    Release(window->ImportButton, QPoint(-300, 500));
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).toInt(), 220);

    Press(window->ExitButton);
    // The exit button, too, runs on a release far outside it.
    Release(window->ExitButton, QPoint(-50, -50));
    EXPECT_FALSE(window->isVisible());  // exit closed the window through its close query
}

TEST_F(Shell, shouldIgnorePressesAndReleasesWhileBusyButStillFollowMoves)
{
    // While busy, a press keeps the normal picture 10 and a release emits nothing.
    window->Session().SetBusy(true);
    QSignalSpy released(window->ExitButton, &ui::ImageButton::Released);
    Press(window->ExitButton);
    EXPECT_EQ(window->ExitButton->PictureIndex(), 10);
    Release(window->ExitButton);
    EXPECT_EQ(released.count(), 0);
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_TRUE(window->isVisible());  // the close query refuses while busy
    window->Session().SetBusy(false);
    // This press, made while idle, shows the pressed picture; the move made after going busy still
    // restores picture 10.
    Press(window->ExitButton);
    window->Session().SetBusy(true);
    Move(window->ExitButton);
    EXPECT_EQ(window->ExitButton->PictureIndex(), 10);
}

TEST_F(Shell, shouldSwitchPagesAndBackgroundsWithTheTabs)
{
    EXPECT_TRUE(window->MainPageShown());
    // The main page shows background 28, the sub page 29.
    EXPECT_EQ(window->BackgroundIndex(), 28);
    Press(window->SubTab);
    EXPECT_FALSE(window->MainPageShown());
    EXPECT_TRUE(window->SubPage->isVisible());
    EXPECT_EQ(window->BackgroundIndex(), 29);
    // QImage equality also compares formats, so the expected picture is first converted to the
    // shown one's format.
    EXPECT_EQ(window->BaseImage->pixmap().toImage(),
              parts.vorn.Picture(29).convertToFormat(window->BaseImage->pixmap().toImage().format()));
    Press(window->MainTab);
    EXPECT_TRUE(window->MainPageShown());
    EXPECT_EQ(window->BackgroundIndex(), 28);
}

TEST_F(Shell, shouldOpenTheVersionWindowOnlyOnARightClickOnTheTitleStrip)
{
    bool shown = false;
    // The zero-delay timer runs inside the dialog's event loop during the right press, records
    // that the dialog is visible and closes it, so the press returns.
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            shown = parts.version.isVisible();
            parts.version.done(0);
        });
    };
    Press(window->VersionHotspot, Qt::LeftButton);
    // Pending events are processed so that a showing queued by the left press would have happened
    // before the check.
    QApplication::processEvents();
    EXPECT_FALSE(parts.version.isVisible());

    closeWhenShown();
    Press(window->VersionHotspot, Qt::RightButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(parts.version.windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(parts.version.size(), QSize(480, 250));  // the converter's splash picture
}

// Stands in for the main window: counts ProgressHiddenEvents and accepts them, passing every other
// event on to QObject.
class ProgressHiddenRecorder : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == ui::ProgressHiddenEvent::kType) {
            ++received;
            return true;
        }
        return QObject::event(event);
    }
    int received = 0;
};

TEST(ProgressWindow, shouldHideAtOneHundredAndAfterItsDelay)
{
    ui::ProgressWindow progress;
    ProgressHiddenRecorder main;
    progress.SetMainWindow(&main);
    // Begin shows the window with cancel disabled and the label text followed by the percent, 0 at
    // first.
    progress.Begin("書き込み中　");
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(progress.CancelButton->isEnabled());
    EXPECT_EQ(progress.PercentBar->text(), QStringLiteral("書き込み中　0%"));
    progress.SetProgress(99);
    EXPECT_TRUE(progress.isVisible());
    // 99 leaves the window up; 100 hides it at once.
    progress.SetProgress(100);
    EXPECT_FALSE(progress.isVisible());

    progress.Begin("読み込み中　");
    // The delay timer runs 500 ms, then hides the window, posts one ProgressHiddenEvent to the
    // main window and stops.
    progress.StartDelayTimer();
    EXPECT_EQ(progress.DelayTimer->interval(), 500);
    EXPECT_TRUE(WaitFor([&] { return main.received == 1; }));
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(progress.DelayTimer->isActive());

    // A load that starts right after a save keeps the window the save was about to hide.
    progress.StartDelayTimer();
    // Begin after StartDelayTimer cancels the pending hide: for 700 ms, longer than the delay, the
    // window stays up and no second event arrives.
    progress.Begin("読み込み中　");
    EXPECT_TRUE(StaysTrue([&] { return progress.isVisible() && main.received == 1; }, 700));
}

TEST_F(Shell, shouldEndWithTheProgressWindowHiddenAfterTheDelay)
{
    parts.progress.Begin("書き込み中　");
    parts.progress.StartDelayTimer();
    // The window's own progress window hides the same way once its delay timer stops.
    EXPECT_TRUE(WaitFor([&] { return !parts.progress.DelayTimer->isActive(); }));
    EXPECT_FALSE(parts.progress.isVisible());
}

TEST_F(Shell, shouldSetTheVolumeFromAPressOnTheTrackWithinItsLimits)
{
    ASSERT_EQ(window->VolumeTrack->width(), 101);
    const int left = window->VolumeTrack->x();
    // The track is 101 px wide and counts presses only from x 20 to 96; volume is (x - 20) * 32768
    // / 77, so x 96 gives 76 * 32768 / 77 = 32342, x 20 gives 0, and the handle moves to the
    // pressed x.
    PressAt(window->VolumeTrack, QPoint(96, 10));
    EXPECT_EQ(Volume(), 32342);
    EXPECT_EQ(window->VolumeHandle->x(), left + 96);
    PressAt(window->VolumeTrack, QPoint(20, 10));
    EXPECT_EQ(Volume(), 0);
    // Presses just left or right of those bounds, or on row 0 or row 25, leave the volume as it
    // was.
    for (const QPoint outside : {QPoint(19, 10), QPoint(97, 10), QPoint(50, 0), QPoint(50, 25)}) {
        PressAt(window->VolumeTrack, outside);
        EXPECT_EQ(Volume(), 0) << outside.x() << "," << outside.y();
    }
    window->Session().SetBusy(true);  // the volume works while a save runs
    PressAt(window->VolumeTrack, QPoint(58, 10));
    // 38 * 32768 / 77 = 16171.
    EXPECT_EQ(Volume(), ((58 - 20) * 32768) / 77);

    window->close();
    EXPECT_EQ(Stored(settings::WorkSlot::Volume), 0);  // a refused close stores nothing
    window->Session().SetBusy(false);
    window->close();
    // After the refused close, an accepted close writes the volume to its work slot.
    EXPECT_EQ(Stored(settings::WorkSlot::Volume), ((58 - 20) * 32768) / 77);
}

TEST_F(Shell, shouldMoveThePositionHandleAndTheWaveformGauge)
{
    // The bar is 233 px wide with a 23 px handle; the handle's left edge goes to the pressed x,
    // and the waveform's gauge takes x / 222 of its maximum, so x 111 gives half.
    ASSERT_EQ(window->PositionBar->width(), 233);
    ASSERT_EQ(window->PositionHandle->width(), 23);
    const int left = window->PositionBar->x();
    QScrollBar* gauge = window->WaveformView->PositionScroll;
    PressAt(window->PositionBar, QPoint(111, 10));
    EXPECT_EQ(window->PositionHandle->x(), left + 111);
    EXPECT_EQ(gauge->value(), gauge->maximum() * 111 / 222);

    // x 1 and 220, and y 0 and 21, fall outside; x 219 at y 20 is still inside.
    for (const QPoint outside : {QPoint(1, 10), QPoint(220, 10), QPoint(50, 0), QPoint(50, 21)}) {
        PressAt(window->PositionBar, outside);
        EXPECT_EQ(window->PositionHandle->x(), left + 111) << outside.x() << "," << outside.y();
    }
    PressAt(window->PositionBar, QPoint(219, 20));
    EXPECT_EQ(window->PositionHandle->x(), left + 219);

    window->Session().SetBusy(true);  // the position bar rests while a save runs
    PressAt(window->PositionBar, QPoint(40, 10));
    EXPECT_EQ(window->PositionHandle->x(), left + 219);
    window->Session().SetBusy(false);
    window->WaveformView->setEnabled(false);  // and while no file is shown
    PressAt(window->PositionBar, QPoint(40, 10));
    EXPECT_EQ(window->PositionHandle->x(), left + 219);

    // With 0.5 as the second argument, the handle goes halfway along the 210 px it can travel, to
    // offset 105.
    window->FollowPlayPosition(0, 0.5);
    EXPECT_EQ(window->PositionHandle->x(), left + (233 - 23) / 2);
}

TEST_F(Shell, shouldRememberTheWaveformGaugeInSlot112)
{
    window->WaveformView->VerticalZoom->setValue(7);
    // Setting the vertical zoom stores it at once, without waiting for a close, and the label
    // shows twice the value: 7 reads "X 14".
    EXPECT_EQ(Stored(settings::WorkSlot::WaveformZoom), 7);
    EXPECT_EQ(window->WaveformView->VerticalZoomLabel->text(), QStringLiteral("X 14"));
}

TEST_F(Shell, shouldDoNothingForPlaybackCommandsWithoutAFile)
{
    for (const ButtonTag tag : {ButtonTag::Play, ButtonTag::Pause, ButtonTag::Stop, ButtonTag::BCStartCue,
                                ButtonTag::BCStandbyCue, ButtonTag::BCEndCue, ButtonTag::BCStopCue}) {
        // Without a file, no command starts the output or the position ticking, and none prompts
        // the user.
        window->TransportCommand(tag);
        EXPECT_EQ(parts.player.Output().State(), 0);
        EXPECT_FALSE(parts.player.Ticking());
    }
    EXPECT_TRUE(parts.prompt.messages.empty());
}

TEST(StartingWindow, shouldAppearCompleteAfterTheSplashAndOpenAPathHandedOverMeanwhileAfterItsOwn)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT").clear();
    keld::test::TempDir dir;
    const std::string handed = dir.File("handed.wav");
    keld::test::WriteFileBytes(handed, keld::test::KeldFileBuilder().Fmt().Data(480).Build());
    Parts parts;
    parts.splash.show();  // up, as the start shows it before the main window is made
    ConverterParts wiring = parts.Wiring();
    // A 500 ms splash keeps the window hidden right after ShowWhenStarted.
    wiring.splashMilliseconds = 500;
    ConverterWindow window(QString(), wiring);
    window.SetDialogs(&parts.dialogs);
    window.SetPrompt(&parts.prompt);

    // What the window is like the moment it goes on the screen.
    std::optional<bool> splashUp;
    std::optional<int> playTag;
    // winId creates the native window, so windowHandle is not null and its visibleChanged can be
    // connected before the showing.
    window.winId();
    QObject::connect(window.windowHandle(), &QWindow::visibleChanged, [&](bool visible) {
        // Only the first showing is recorded, with whether the splash was still up and what tag
        // Play had then.
        if (visible && !playTag) {
            splashUp = parts.splash.isVisible();
            playTag = window.PlayButton->Tag();
        }
    });
    window.ShowWhenStarted();
    EXPECT_FALSE(window.isVisible());

    // A path handed over during the splash waits, and the window is not shown for it.
    const QString title = ui::ConverterTitle(kStationEdition);
    // Both messages reach the window through the edition's title while the splash lasts, and for
    // 200 ms the window stays hidden.
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::Activate));
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, QByteArray::fromStdString(handed)));
    EXPECT_TRUE(StaysTrue([&] { return !window.isVisible(); }, 200));

    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    // When the window appears, the splash is already gone and Play already has its tag.
    EXPECT_EQ(splashUp, std::optional<bool>(false));
    EXPECT_EQ(playTag, std::optional<int>(TagNumber(ButtonTag::Play)));
    // The start-up open runs first (its dialog, cancelled), then the path handed over is opened.
    ASSERT_TRUE(WaitFor([&] { return window.CurrentFile() != nullptr && !window.Loading(); }));
    // Exactly one dialog was asked, the start-up open that the scripted dialogs cancel; the handed
    // path is opened after it.
    EXPECT_EQ(parts.dialogs.asked.size(), 1U);
    EXPECT_EQ(window.FilePath(), QString::fromStdString(handed));
}

/// The first activation with stored work values.
/// A converter window made and shown as at start-up, over the settings stored now.
struct ShownConverter {
    ShownConverter()
    {
        // Like Shell's SetUp, but over whatever the store holds when the struct is made.
        window.SetDialogs(&parts.dialogs);
        QSignalSpy activated(&window, &ConverterWindow::FirstActivationDone);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(activated.count() > 0 || activated.wait(10000));
    }

    Parts parts;
    // Initialized after parts, since members are built in declaration order and the wiring points
    // into parts.
    ConverterWindow window{QString(), parts.Wiring()};
};

TEST(ConverterPosition, shouldOpenWhereItWasLastClosedWhenThatPlaceIsOnAScreen)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "NORVA", "KELDSPOT");
    const QString slot = settings::SettingsStore::WorkValueName(settings::WorkSlot::ConverterPosition);
    store.clear();
    // sync flushes writes between this instance and the ones the windows use, so each side sees
    // the other's values.
    store.sync();
    QPoint firstRun;
    {
        ShownConverter first;
        firstRun = first.window.pos();
        first.window.move(firstRun + QPoint(130, 90));
        // An accepted close returns true and stores the moved position.
        ASSERT_TRUE(first.window.close());
    }
    store.sync();
    // The position is stored as "x,y" text.
    EXPECT_EQ(store.value(slot).toString(), QStringLiteral("%1,%2").arg(firstRun.x() + 130).arg(firstRun.y() + 90));
    {
        ShownConverter next;
        EXPECT_EQ(next.window.pos(), firstRun + QPoint(130, 90));
    }
    // Off every screen, or not a position: where a first run opens.
    for (const QString& stored : {QStringLiteral("-9000,-9000"), QStringLiteral("130"), QStringLiteral("a,b")}) {
        // Each bad value is read by a fresh window, which falls back to the first run's position.
        store.setValue(slot, stored);
        store.sync();
        ShownConverter next;
        EXPECT_EQ(next.window.pos(), firstRun) << stored.toStdString();
    }
}

// A value put in the volume slot before start-up, the volume and handle offset expected from it,
// and what the slot holds afterwards.
struct StoredVolumeCase {
    int stored;
    int volume;
    int handleOffset;
    int slotAfter;
};

class StoredVolume : public Shell, public ::testing::WithParamInterface<StoredVolumeCase> {
protected:
    // Runs in Shell's SetUp after the store is emptied and before the window is made; zoom 5
    // checks that a stored zoom is restored too.
    void Store() override
    {
        Shell::Store(settings::WorkSlot::Volume, GetParam().stored);
        Shell::Store(settings::WorkSlot::WaveformZoom, 5);
    }
};

TEST_P(StoredVolume, shouldRestoreTheVolumeAndReplaceAValueOutOfRange)
{
    EXPECT_EQ(Volume(), GetParam().volume);
    EXPECT_EQ(window->VolumeHandle->x() - window->VolumeTrack->x(), GetParam().handleOffset);
    EXPECT_EQ(Stored(settings::WorkSlot::Volume), GetParam().slotAfter);
    EXPECT_EQ(window->WaveformView->VerticalZoom->value(), 5);
}

// 16384 puts the handle at 20 + 16384 * 77 / 32768, which is 58 after truncation, and 32767 at 96;
// 40000 and -1 are out of range, so the volume becomes 0, the handle sits at 20 and the slot is
// rewritten to 0.
INSTANTIATE_TEST_SUITE_P(Cases, StoredVolume,
                         ::testing::Values(StoredVolumeCase{16384, 16384, 58, 16384},
                                           StoredVolumeCase{32767, 32767, 96, 32767}, StoredVolumeCase{40000, 0, 20, 0},
                                           StoredVolumeCase{-1, 0, 20, 0}));

}  // namespace
}  // namespace keld::converter
