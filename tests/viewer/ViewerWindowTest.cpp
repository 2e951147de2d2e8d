// The viewer's window around its list: how it comes up after the splash,
// where it opens, the folder line and the empty-list line, the names and
// states of its picture buttons, and the delivery check's columns.
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ShownViewer.h"
#include "scan/FolderScan.h"
#include "ui/SkinLayout.h"

namespace keld::viewer {
namespace {

using settings::WorkSlot;
using test::Q;
using test::ShownViewer;
using test::Slashed;
using test::Store;
using test::Stored;
using test::WaitFor;
using test::WriteKeld;

/// Whether the window shows its skin, its rows' pictures and numbers and its
/// buttons' pictures.
void ExpectDressed(const ShownViewer& w)
{
    // Each check covers a different part of the dressing: the skin behind the window, the picture
    // each button shows, and the first row's two-digit number and field background. A window shown
    // before any of these are set fails here.
    EXPECT_FALSE(w.window->BaseImage->pixmap().isNull());
    EXPECT_EQ(w.window->OpenButton->PictureIndex(), 2);
    EXPECT_EQ(w.window->ExportListButton->PictureIndex(), 4);
    EXPECT_EQ(w.window->ExitButton->PictureIndex(), 8);
    EXPECT_EQ(w.window->EjectButton->PictureIndex(), 10);
    EXPECT_EQ(w.window->FileRows[0]->NumberLabel->text(), QStringLiteral("01"));
    EXPECT_FALSE(w.window->FileRows[0]->FieldBackground->pixmap().isNull());
}

TEST(ViewerStart, shouldAppearOnlyDressedAndOnlyOnceTheSplashHasClosed)
{
    keld::test::TempDir dir;
    WriteKeld(dir.File("a.wav"));
    // The before-callback shows the splash, so ShowAfterSplash has a splash to wait behind.
    ShownViewer w(
        Q(dir.Path()), [](ShownViewer& v) { v.splash.show(); }, false);
    w.window->SplashTimer->setInterval(200);  // the splash's time, shortened
    // The spy exists before anything can activate the window, so the signal is caught however
    // early it is sent.
    QSignalSpy activated(w.window.get(), &ViewerWindow::FirstActivationDone);
    w.window->ShowAfterSplash();
    // This is checked straight after ShowAfterSplash returns: the window must stay hidden while
    // the shortened splash time runs.
    EXPECT_FALSE(w.window->isVisible()) << "not behind the splash";
    ASSERT_TRUE(WaitFor([&w] { return w.window->isVisible(); }, 5000));
    // The splash has closed by the time the window shows.
    EXPECT_FALSE(w.splash.isVisible());
    ExpectDressed(w);
    w.window->activateWindow();  // as a window manager does with a new window
    // The signal may already have come before this line. Then count() is positive and wait() alone
    // would block the full 20 seconds and fail, so testing the count first covers both orders.
    ASSERT_TRUE(activated.count() > 0 || activated.wait(20000));
    // One file was written, and the list holds it once the first activation has run.
    EXPECT_EQ(w.window->FileCount(), 1);
}

TEST(ViewerStart, shouldBeDressedWhenFirstShownWithoutASplash)
{
    keld::test::TempDir dir;
    // No splash is shown and the folder is empty, so ShowAfterSplash has nothing to wait for. The
    // window must be visible at once and already dressed.
    ShownViewer w(Q(dir.Path()), {}, false);
    w.window->ShowAfterSplash();
    EXPECT_TRUE(w.window->isVisible());
    ExpectDressed(w);
}

TEST(ViewerStart, shouldTakeNoInputBeforeItsFirstActivationHasRun)
{
    keld::test::TempDir dir;
    // Twelve files make the list long enough for PageDown to move the scroll bar. The later value
    // 2 then shows that keys work, and the earlier 0 shows they were dropped.
    for (const char* name :
         {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav", "h.wav", "i.wav", "j.wav", "k.wav", "l.wav"}) {
        WriteKeld(dir.File(name));
    }
    ShownViewer w(Q(dir.Path()), {}, false);
    QSignalSpy activated(w.window.get(), &ViewerWindow::FirstActivationDone);
    // The window is shown but not activated, and the event loop has not run yet, so the click and
    // the key below reach the window before its first activation.
    w.window->show();
    // The first activation runs from the event loop; these come before it.
    QTest::mouseClick(w.window->OpenButton, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClick(w.window->CodeSelection, Qt::Key_PageDown);
    // The folder button would ask the scripted dialogs for a folder, so an empty record of
    // requests shows the click was dropped.
    EXPECT_TRUE(w.dialogs.asked.empty()) << "the folder button did not run";
    EXPECT_EQ(w.window->ListScroll->value(), 0);

    w.window->activateWindow();
    ASSERT_TRUE(activated.wait(20000));
    EXPECT_EQ(w.window->FileCount(), 12);
    QTest::keyClick(w.window->CodeSelection, Qt::Key_PageDown);
    EXPECT_EQ(w.window->ListScroll->value(), 2) << "input counts from then on";
    QTest::mouseClick(w.window->OpenButton, Qt::LeftButton, {}, QPoint(10, 10));
    // Exactly one request is expected: the click dropped before activation left nothing queued to
    // run later.
    EXPECT_EQ(w.dialogs.asked.size(), 1U);
}

TEST(ViewerPlace, shouldOpenWhereItWasLastClosedWhenThatIsOnAScreen)
{
    keld::test::TempDir dir;
    // A first window, built and destroyed inside this lambda, gives the place a window takes with
    // nothing stored. Each case that should fall back is compared with it.
    const QPoint centred = [&dir] {
        ShownViewer first(Q(dir.Path()));
        return first.window->pos();
    }();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint onScreen = screen.topLeft() + QPoint(20, 30);
    const struct {
        const char* what;
        QVariant stored;  // invalid: nothing stored
        QPoint expected;
    } cases[] = {
        {"first run", QVariant(), centred},
        {"on the screen", QStringLiteral("%1,%2").arg(onScreen.x()).arg(onScreen.y()), onScreen},
        {"off every screen", QStringLiteral("%1,%2").arg(screen.right() + 500).arg(screen.bottom() + 500), centred},
        {"not a position", QStringLiteral("left"), centred},
    };
    // "Off every screen" lies 500 pixels beyond the primary screen's bottom-right corner, and "not
    // a position" has no number pair. Both must fall back to the centred place.
    for (const auto& c : cases) {
        // The before-callback stores the case's text in the position slot ahead of the window
        // coming up. The first case stores nothing, so it must match the fallback.
        ShownViewer w(Q(dir.Path()), [&c](ShownViewer&) {
            if (c.stored.isValid()) {
                Store(WorkSlot::ViewerPosition, c.stored);
            }
        });
        ASSERT_TRUE(w.activated) << c.what;
        EXPECT_EQ(w.window->pos(), c.expected) << c.what;
    }

    // A fresh window that is moved and closed must write its place back into the same slot as
    // "x,y", the form the cases above read.
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    const QPoint moved = onScreen + QPoint(7, 9);
    w.window->move(moved);
    w.window->close();
    EXPECT_EQ(Stored(WorkSlot::ViewerPosition).toString(), QStringLiteral("%1,%2").arg(moved.x()).arg(moved.y()));
}

TEST(ViewerFolderLine, shouldShowTheListedFolderAndSayWhyTheListIsEmpty)
{
    keld::test::TempDir dir;
    const std::string folder = dir.File("spots");
    std::filesystem::create_directory(folder);
    // The folder carries its trailing slash, the form in which the viewer keeps folders, so the
    // tooltip compares equal to it.
    ShownViewer w(Slashed(folder));
    ASSERT_TRUE(w.activated);
    EXPECT_EQ(w.window->FolderLabel->toolTip(), Slashed(folder));
    // The label may start with other text, but it must end with the whole folder.
    EXPECT_TRUE(w.window->FolderLabel->text().endsWith(Slashed(folder))) << w.window->FolderLabel->text().toStdString();
    EXPECT_TRUE(w.window->EmptyNote->isVisible());
    EXPECT_EQ(w.window->EmptyNote->text(), QStringLiteral("このフォルダーにはKELDファイルがありません。"));

    WriteKeld(folder + "/a.wav");
    // The rescan is called directly and its effect is checked at once, so this path must update
    // the list without waiting on a timer.
    w.window->RescanAfterDelay();
    EXPECT_FALSE(w.window->EmptyNote->isVisible());
    EXPECT_EQ(w.Numbers(), std::vector<QString>{"01"});

    std::filesystem::remove_all(folder);
    // Removing the folder changes nothing by itself. The watchdog tick is what empties the list
    // and switches the note to the missing-folder text.
    w.window->OnWatchDog();
    EXPECT_EQ(w.window->FileCount(), 0) << "the list empties at the tick";
    EXPECT_TRUE(w.Numbers().empty());
    EXPECT_TRUE(w.window->EmptyNote->isVisible());
    EXPECT_EQ(w.window->EmptyNote->text().toStdString(), scan::kFolderMissing);
    // The missing folder is reported only in the note: no message box is recorded.
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST(ViewerHeader, shouldShowTheAdvertiserFieldWholeAboveTheColumnHeadings)
{
    keld::test::TempDir dir;
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    QPlainTextEdit* field = w.window->AdvertiserField;
    // The text mixes CJK characters with the descending letters g, j, p, q and y, so a field too
    // short for its font would clip the bottom of the line.
    field->setPlainText(QStringLiteral("広告主gjpqy"));
    const int headings = ui::layout::InWindow(ui::layout::kViewerHeadingBand).top();
    // Two pixels of room are demanded between each field and the heading band.
    EXPECT_LT(field->geometry().bottom() + 2, headings) << "the field's seat ends above the headings";
    EXPECT_LT(w.window->VolumeNameField->geometry().bottom() + 2, headings);
    // The cursor rectangle spans the line's height, so lying inside the viewport from top to
    // bottom means no part of the line is cut off.
    EXPECT_LE(field->cursorRect().bottom(), field->viewport()->rect().bottom()) << "the line is whole";
    EXPECT_GE(field->cursorRect().top(), 0);
}

TEST(ViewerButtons, shouldNameEveryButtonAndDisableWhatCannotRun)
{
    const struct {
        ui::DriveType type;
        bool ejectable;
    } drives[] = {{ui::DriveType::Removable, true}, {ui::DriveType::Fixed, false}, {ui::DriveType::Other, false}};
    for (const auto& d : drives) {
        keld::test::TempDir dir;
        WriteKeld(dir.File("a.wav"));
        WriteKeld(dir.File("b.wav"));
        ShownViewer w(Q(dir.Path()), [&d](ShownViewer& v) { v.drive.type = d.type; });
        ASSERT_TRUE(w.activated);
        const ui::ImageButton* buttons[] = {w.window->OpenButton, w.window->EjectButton, w.window->ExportListButton,
                                            w.window->ExitButton, w.window->FileRows[0]->NumberButton};
        // A text counts as Japanese when any character lies at U+3000 or above, where CJK
        // punctuation, kana and ideographs begin. Plain ASCII names fail.
        const auto japanese = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
        };
        for (const ui::ImageButton* button : buttons) {
            EXPECT_TRUE(japanese(button->toolTip())) << button->toolTip().toStdString();
            EXPECT_TRUE(japanese(button->accessibleName())) << button->accessibleName().toStdString();
        }
        EXPECT_EQ(w.window->EjectButton->isEnabled(), d.ejectable) << static_cast<int>(d.type);
        EXPECT_TRUE(w.window->OpenButton->isEnabled());
        EXPECT_TRUE(w.window->ExportListButton->isEnabled());
        EXPECT_TRUE(w.window->ExitButton->isEnabled());
        // Two files were written, so only the first two rows' number buttons are enabled.
        for (std::size_t k = 0; k < w.window->FileRows.size(); ++k) {
            EXPECT_EQ(w.window->FileRows[k]->NumberButton->isEnabled(), k < 2) << "row " << k;
        }
    }
}

TEST(ViewerCheckColumns, shouldShowTheCheckInColourWithTheFindingsAsTooltipWhateverTheCodeSelection)
{
    keld::test::TempDir dir;
    const std::string folder = test::WriteCheckFolder(dir);
    ShownViewer w(Slashed(folder));
    ASSERT_TRUE(w.activated);
    // Row 3 holds CM04, the last file, so a verdict there means the check reached every row. The
    // busy mark going away is awaited too before any colour is read.
    ASSERT_TRUE(WaitFor([&w] { return w.window->FileRows[3]->Verdict->text() != QString(); }, 60000));
    ASSERT_TRUE(WaitFor([&w] { return !w.window->CheckBusy->isVisible(); }, 60000));

    const QColor black(0, 0, 0);
    const QColor amber(0xD9, 0x7A, 0x00);
    const QColor red(255, 0, 0);
    const auto ink = [](const QWidget* widget, QPalette::ColorRole role) {
        return widget->palette().color(role);
    };
    struct Row {
        const char* loudness;
        QColor loudnessInk;
        QString verdict;
        QColor verdictInk;
        QColor expiryInk;
    };
    // Rows follow the fixture: CM01 expired, CM02 expires in three days, CM03 passes, and CM04 is
    // 6 dB too loud, reading -24.2 + 6 = -18.2. Loudness colours only its own field, not the
    // limitation.
    const std::vector<Row> rows = {
        {"-24.2", black, QStringLiteral("不合格\n期限切れ"), red, red},
        {"-24.2", black, QStringLiteral("注意\n期限が近い"), amber, amber},
        {"-24.2", black, QStringLiteral("合格"), black, black},
        {"-18.2", red, QStringLiteral("不合格\nラウドネス基準外"), red, black},
    };
    // Every entry of the code selection is tried, since the check's columns must not change with
    // it.
    for (int code = 0; code < w.window->CodeSelection->count(); ++code) {
        w.window->CodeSelection->setCurrentIndex(code);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const FileRow* row = w.window->FileRows[k];
            EXPECT_EQ(row->Loudness->text(), QString::fromUtf8(rows[k].loudness)) << k;
            // Labels are read through WindowText, while the limitation field, a text editor, is
            // read through Text.
            EXPECT_EQ(ink(row->Loudness, QPalette::WindowText), rows[k].loudnessInk) << k;
            EXPECT_EQ(row->Verdict->text(), rows[k].verdict) << k;
            EXPECT_EQ(ink(row->Verdict, QPalette::WindowText), rows[k].verdictInk) << k;
            EXPECT_EQ(ink(row->Limitation, QPalette::Text), rows[k].expiryInk) << k << " code " << code;
        }
    }
    // A failing row's findings, with the measured value, sit in the tooltip of the whole row
    // segment. A passing row carries the no-findings text.
    EXPECT_EQ(w.window->FileRows[3]->Segment->toolTip(),
              QStringLiteral("不合格：平均ラウドネスが基準外です（-18.2 LKFS）"));
    EXPECT_EQ(w.window->FileRows[2]->Segment->toolTip(), QString::fromUtf8(kNoFindings));
    // The limitation field shows the date exactly as the record wrote it.
    EXPECT_EQ(w.window->FileRows[0]->Limitation->toPlainText(), Q(test::DayFromToday(-1)));

    // The new columns sit between the existing ones without covering any.
    std::vector<QRect> fields;
    // The fields are listed in their left-to-right order on the row.
    for (const QWidget* field : std::initializer_list<const QWidget*>{
             w.window->FileRows[0]->FileName, w.window->FileRows[0]->Title, w.window->FileRows[0]->CMLength,
             w.window->FileRows[0]->Channels, w.window->FileRows[0]->Loudness, w.window->FileRows[0]->Verdict,
             w.window->FileRows[0]->CodeInfo, w.window->FileRows[0]->Limitation, w.window->FileRows[0]->Attachments,
             w.window->FileRows[0]->Comment}) {
        fields.push_back(field->geometry());
    }
    // Each field's right edge must lie strictly left of the next field's left edge, which proves
    // both the order and that no two fields overlap.
    for (std::size_t k = 1; k < fields.size(); ++k) {
        EXPECT_LT(fields[k - 1].right(), fields[k].left()) << k;
    }
    // The last field must end inside the row's background picture.
    EXPECT_LE(fields.back().right(), w.window->FileRows[0]->FieldBackground->width());
}

}  // namespace
}  // namespace keld::viewer
