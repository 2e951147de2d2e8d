// The viewer's rows: paging by the scroll bar, the keys and the wheel, scroll
// range, code selection, the length colour, list numbers and file names that
// fit their fields, and handing a row's file to the converter with the
// pressed look that follows it.
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ShownViewer.h"
#include "model/Cp932.h"
#include "scan/ListExport.h"
#include "ui/WindowMessenger.h"

namespace keld::viewer {
namespace {

using test::Q;
using test::ShownViewer;
using test::WaitFor;
using test::WriteKeld;

// File tags hold CP932 bytes, so text with Japanese letters is converted before it is written.
std::string Cp(std::string_view utf8)
{
    return *cp932::FromUtf8(utf8);
}

// Two digits with a leading zero, e.g. Name(3) is spot03.wav and Name(12) spot12.wav, so up to 99
// the names sort in their number order.
QString Name(int n)
{
    return QString::asprintf("spot%02d.wav", n);
}

/// `count` listed files spot01.wav .. in `dir`.
void WriteFiles(const keld::test::TempDir& dir, int count)
{
    // Each file's CMTitle is T and its number, so a row's title tells which file it shows.
    for (int n = 1; n <= count; ++n) {
        WriteKeld(dir.File(Name(n).toStdString()), {{"CMTitle", std::string("T").append(std::to_string(n))}});
    }
}

// Two-digit texts from first up to first + count - 1, e.g. NumbersFrom(2, 10) gives 02 to 11, the
// numbers a page starting at the second file shows.
std::vector<QString> NumbersFrom(int first, int count)
{
    std::vector<QString> numbers;
    for (int n = first; n < first + count; ++n) {
        numbers.push_back(QString::asprintf("%02d", n));
    }
    return numbers;
}

TEST(ViewerList, shouldShowRowsAndScrollRangeForTheFileCount)
{
    // Ten rows per page: the bar's maximum is the count beyond ten (11 files give 1, 10 give 0),
    // and the table has it enabled from ten files on.
    const struct {
        int files;
        bool enabled;
        int maximum;
    } cases[] = {{9, false, 0}, {10, true, 0}, {11, true, 1}};
    for (const auto& c : cases) {
        keld::test::TempDir dir;
        WriteFiles(dir, c.files);
        ShownViewer w(Q(dir.Path()));
        ASSERT_TRUE(w.activated);
        EXPECT_EQ(w.window->FileCount(), c.files);
        // Only ten rows exist, so at most ten numbers show.
        EXPECT_EQ(w.Numbers(), NumbersFrom(1, std::min(c.files, 10))) << c.files;
        // The tenth row shows only when there is a tenth file.
        EXPECT_EQ(w.window->FileRows[9]->isVisible(), c.files >= 10) << c.files;
        EXPECT_EQ(w.window->ListScroll->isEnabled(), c.enabled) << c.files;
        EXPECT_EQ(w.window->ListScroll->maximum(), c.maximum) << c.files;
        EXPECT_EQ(w.window->ListScroll->value(), 0) << c.files;
        if (c.files == 11) {
            // One step of the bar moves every row by one file: the first row then shows spot02 and
            // the last the eleventh file, titled T11.
            w.window->ListScroll->setValue(1);
            EXPECT_EQ(w.Numbers(), NumbersFrom(2, 10));
            EXPECT_EQ(w.window->FileRows[0]->FileName->toPlainText(), Name(2));
            EXPECT_EQ(w.window->FileRows[9]->Title->toPlainText(), QStringLiteral("T11"));
        }
        EXPECT_TRUE(w.prompt.messages.empty());
    }
}

TEST(ViewerList, shouldShowANewScanFromTheFirstRow)
{
    keld::test::TempDir dir;
    WriteFiles(dir, 14);
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    // Position 4 shows files 05 to 14 before they are removed.
    w.window->ListScroll->setValue(4);
    ASSERT_EQ(w.Numbers(), NumbersFrom(5, 10));
    // Removes spot04 to spot14 from disk, leaving three files.
    for (int n = 4; n <= 14; ++n) {
        std::filesystem::remove(dir.File(Name(n).toStdString()));
    }
    w.window->ButtonAction(
        ViewerButton::Folder);  // folder button; the picker is cancelled, the same folder is read again
    EXPECT_EQ(w.window->FileCount(), 3);
    EXPECT_EQ(w.Numbers(), NumbersFrom(1, 3));
    EXPECT_EQ(w.window->FileRows[2]->FileName->toPlainText(), Name(3));
    // With three files the fourth row hides, the page goes back to the top and the bar is
    // disabled.
    EXPECT_FALSE(w.window->FileRows[3]->isVisible());
    EXPECT_EQ(w.window->ListScroll->value(), 0);
    EXPECT_FALSE(w.window->ListScroll->isEnabled());
}

TEST(ViewerList, shouldRefillCodesAndHeaderWhenTheCodeChoiceChanges)
{
    keld::test::TempDir dir;
    for (int n = 1; n <= 12; ++n) {
        const std::string s = std::to_string(n);
        // Every file gets its own four codes and a client name ending in its number, so the shown
        // text tells both which code and which file.
        WriteKeld(dir.File(Name(n).toStdString()), {{"ItemNumber", "IT" + s},
                                                    {"CommonCode", "CC" + s},
                                                    {"ProductionCode", "PC" + s},
                                                    {"BroadCastCode", "BC" + s},
                                                    {"ClientName", Cp("広告主") + s}});
    }
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    // The advertiser in the header comes from the first file's client name.
    EXPECT_EQ(w.window->AdvertiserField->toPlainText(), QStringLiteral("広告主1"));
    // The volume name comes from the drive's label.
    EXPECT_EQ(w.window->VolumeNameField->text(), w.drive.label);
    EXPECT_EQ(w.window->FileRows[0]->CodeInfo->toPlainText(), QStringLiteral("IT1"));

    // Row 0 now shows the third file, so the codes checked are those ending in 3.
    w.window->ListScroll->setValue(2);
    const struct {
        int item;
        const char* firstRow;
    } choices[] = {{1, "CC3"}, {2, "PC3"}, {3, "BC3"}, {0, "IT3"}};
    for (const auto& choice : choices) {
        // Typed before each change: the check below shows the header is refilled from the files,
        // dropping the typed text.
        w.window->AdvertiserField->setPlainText(QStringLiteral("typed by hand"));
        w.window->CodeSelection->setCurrentIndex(choice.item);
        EXPECT_EQ(w.window->FileRows[0]->CodeInfo->toPlainText(), QString::fromUtf8(choice.firstRow)) << choice.item;
        // The page stays where it was; changing the code does not go back to the top.
        EXPECT_EQ(w.window->FileRows[0]->NumberLabel->text(), QStringLiteral("03"));
        EXPECT_EQ(w.window->AdvertiserField->toPlainText(), QStringLiteral("広告主1")) << choice.item;
    }

    // A plain choice, wide enough for its longest item.
    EXPECT_FALSE(w.window->CodeSelection->isEditable());
    // The box's width must hold what it asks for.
    EXPECT_LE(w.window->CodeSelection->sizeHint().width(), w.window->CodeSelection->width());
}

TEST(ViewerList, shouldMoveTheListByKeysAndWheelWhateverHasTheFocus)
{
    keld::test::TempDir dir;
    WriteFiles(dir, 25);  // positions 0..15
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    ViewerWindow& window = *w.window;
    // The steps below expect one 120 notch to move the list by this many positions.
    const int notch = QApplication::wheelScrollLines();
    // Sends a vertical wheel turn at (5, 5) of the target; a negative angle turns towards the end
    // of the list.
    const auto wheel = [](QWidget* target, int angle) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    const struct {
        const char* what;
        std::function<void()> act;
        int position;
    } steps[] = {
        {"PageDown in the code choice", [&] { QTest::keyClick(window.CodeSelection, Qt::Key_PageDown); }, 10},
        {"Down in the code choice", [&] { QTest::keyClick(window.CodeSelection, Qt::Key_Down); }, 11},
        {"PageDown in the advertiser field, to the end",
         [&] { QTest::keyClick(window.AdvertiserField, Qt::Key_PageDown); }, 15},
        {"Up in a row's title", [&] { QTest::keyClick(window.FileRows[2]->Title, Qt::Key_Up); }, 14},
        {"PageUp on the window", [&] { QTest::keyClick(&window, Qt::Key_PageUp); }, 4},
        {"the wheel down over a file name", [&] { wheel(window.FileRows[3]->FileName->viewport(), -120); }, 4 + notch},
        {"the wheel up over the code choice", [&] { wheel(window.CodeSelection, 120); }, 4},
        {"half a notch", [&] { wheel(window.FileRows[0]->Title->viewport(), -60); }, 4},
        {"and the other half", [&] { wheel(window.FileRows[0]->Title->viewport(), -60); }, 4 + notch},
        {"Up at the top",
         [&] {
             // From 4, PageUp stops at 0, and Up there leaves it at 0.
             QTest::keyClick(window.CodeSelection, Qt::Key_PageUp);
             QTest::keyClick(window.CodeSelection, Qt::Key_Up);
         },
         0},
    };
    // Each step starts where the last left off: PageDown goes 0 to 10, Down to 11, the next
    // PageDown would reach 21 but stops at 15, and the two -60 turns move the list only once they
    // add up to one notch.
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(window.ListScroll->value(), step.position) << step.what;
        EXPECT_EQ(w.Numbers(), NumbersFrom(step.position + 1, 10)) << step.what;
        // Keys pressed in the code choice go to the list, not to the box's own selection.
        EXPECT_EQ(window.CodeSelection->currentIndex(), 0) << step.what << ": the code choice stays";
    }
}

TEST(ViewerList, shouldShowFourDigitNumbersWholeOnTheSelectButton)
{
    const ui::PictureList pictures = ui::MakeViewerPictures();
    // A single row made outside any window, so the label can be checked at each number length.
    FileRow row(1, &pictures);
    row.InitRow(1);
    // From the two digits of a short list up to four.
    for (const char* number : {"01", "999", "1200", "9999"}) {
        scan::ListRow shown;
        shown.number = number;
        shown.fileNameUtf8 = "spot.wav";
        row.ShowRow(shown, 0, 0);
        const QLabel* label = row.NumberLabel;
        EXPECT_EQ(label->text(), QString::fromLatin1(number));
        // The number must fit the label unclipped, the label must lie inside the button, and the
        // font may shrink no further than 9 pixels.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << number;
        EXPECT_TRUE(row.NumberButton->rect().contains(label->geometry())) << number;
        EXPECT_GE(label->font().pixelSize(), 9) << number << ": still readable";
    }
}

TEST(ViewerList, shouldFitLongFileNamesInTwoLinesBrokenBetweenWordsWithTheWholeNameInTheTooltip)
{
    keld::test::TempDir dir;
    // Listed in this order; each is longer than one line of the field.
    const struct {
        QString name;
        QString firstLine;  // what the first line shows; empty: the name is shortened on one line
    } cases[] = {
        {QStringLiteral("a_commercial_spot_for_the_spring_campaign_2026.wav"), QStringLiteral("a_commercial_")},
        {QStringLiteral("b CM おでん 15秒 最終版 差し替え.wav"), QStringLiteral("b CM おでん 15秒")},
        {QStringLiteral("cwithoutanybreakwhateverinitsverylongname.wav"), QString()},
    };
    // The first name can break after an underscore, the second between words at a space, and the
    // third has neither, so it is shortened on one line.
    for (const auto& c : cases) {
        WriteKeld(dir.File(c.name.toStdString()));
    }
    // z.wav sorts after the three and is short enough to show whole in the fourth row.
    WriteKeld(dir.File("z.wav"));
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    for (int row = 0; row < 3; ++row) {
        const auto& c = cases[row];
        const QPlainTextEdit* field = w.window->FileRows[row]->FileName;
        const QStringList lines = field->toPlainText().split(QLatin1Char('\n'));
        SCOPED_TRACE(field->toPlainText().toStdString());
        // Two lines where the name can break, one where it cannot.
        ASSERT_EQ(lines.size(), c.firstLine.isEmpty() ? 1 : 2);
        if (!c.firstLine.isEmpty()) {
            // The shown first line may stop at any earlier break inside the expected one, e.g. a
            // first line b CM passes for the second name, as a space follows it there.
            EXPECT_TRUE(c.firstLine.startsWith(lines[0])) << "the first line ends between words";
            EXPECT_TRUE(lines[0].endsWith(QLatin1Char('_')) || c.firstLine.mid(lines[0].size()).startsWith(u' '));
        }
        // Shortened in the middle: the name's end stays.
        const QString end = lines.back().section(QChar(0x2026), 1);
        EXPECT_TRUE(!end.isEmpty() && c.name.endsWith(end));
        for (const QString& line : lines) {
            // Every line fits the visible width of the field.
            EXPECT_LE(field->fontMetrics().horizontalAdvance(line), field->viewport()->width());
        }
        EXPECT_EQ(field->document()->lineCount(), lines.size()) << "no line wraps on its own";
        // The tooltip holds the whole name however the field shortens it.
        EXPECT_EQ(field->toolTip(), c.name);
    }
    // A short name is shown as it is, and its tooltip is the same name.
    EXPECT_EQ(w.window->FileRows[3]->FileName->toPlainText(), QStringLiteral("z.wav"));
    EXPECT_EQ(w.window->FileRows[3]->FileName->toolTip(), QStringLiteral("z.wav"));
}

TEST(ViewerList, shouldColourTheLengthRedFromFiveMillisecondsApart)
{
    keld::test::TempDir dir;
    // One second of standby at 48 kHz before the spot starts.
    const std::uint32_t standby = 48000;
    const struct {
        const char* name;
        const char* cmLength;
        std::uint32_t samples;  // standby to end at 48 kHz
        bool red;
    } cases[] = {
        {"a.wav", "15", 720096, false},    // 15.002 s
        {"b.wav", "15", 720480, true},     // 15.010 s
        {"c.wav", "15.5", 744000, false},  // 15.500 s
        {"d.wav", "abc", 240, true},       // not a number counts as 0: 5 ms apart
    };
    // The length is samples / 48000 set against CMLength: 720096 gives 15.002 s, 2 ms off 15 and
    // black; 720480 gives 15.010 s, 10 ms off and red; the last file's 240 samples are 5 ms
    // against 0, already red.
    for (const auto& c : cases) {
        keld::test::KeldFileBuilder()
            .Fmt(2, 48000)
            .Data(4)
            .CmcdChunk({{"CMLength", c.cmLength}})
            .Marks(0, standby, standby + c.samples, standby + c.samples)
            .WriteTo(dir.File(c.name));
    }
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    // a.wav to d.wav sort in case order, so row k shows case k.
    ASSERT_EQ(w.window->FileCount(), 4);
    for (int k = 0; k < 4; ++k) {
        const QLabel* length = w.window->FileRows[static_cast<std::size_t>(k)]->CMLength;
        // The length text is shown as written, abc included.
        EXPECT_EQ(length->text(), QString::fromUtf8(cases[k].cmLength));
        const QColor expected = cases[k].red ? QColor(255, 0, 0) : QColor(0, 0, 0);
        // Red when 5 ms or more apart, black otherwise.
        EXPECT_EQ(length->palette().color(QPalette::WindowText), expected) << cases[k].name;
    }
}

/// Handing a row's file to the converter.
class ViewerOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A space in the name, to show the path reaches the converter as one argument.
        spot = dir.File("spot with space.wav");
        WriteKeld(spot);
        // Stands in for the converter: writes its argument count and first argument.
        script = dir.File("fake-keldconv.sh");
        QFile file(Q(script));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes to a temporary file and then renames it, so Arguments never reads a
        // half-written file while the script runs.
        file.write(
            "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        file.close();
        // The owner's execute bit lets the window start the script.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Empty until the script has run.
    QString Arguments() const
    {
        QFile file(Q(script + ".args"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    keld::test::TempDir dir{};
    std::string spot;
    std::string script;
};

TEST_F(ViewerOpen, shouldStartTheConverterWithThePathAsOneArgumentOnAPressOnTheNumber)
{
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    ASSERT_EQ(w.window->FileCount(), 1);
    // By default the converter is keldconv beside the application.
    EXPECT_EQ(w.window->ConverterProgram(), QCoreApplication::applicationDirPath() + QStringLiteral("/keldconv"));
    w.window->SetConverterProgram(Q(script));
    QLabel* number = w.window->FileRows[0]->NumberLabel;
    // The press lands on the number label, which lies over the select button, and the button shows
    // the pressed picture before the release.
    QTest::mousePress(number, Qt::LeftButton, {}, QPoint(8, 6));
    EXPECT_EQ(w.window->FileRows[0]->NumberButton->PictureIndex(), 7);  // pressed picture
    QTest::mouseRelease(number, Qt::LeftButton, {}, QPoint(8, 6));
    // The script's output appears only once it has run, so the test waits for it.
    ASSERT_TRUE(WaitFor([this] { return !Arguments().isEmpty(); }));
    // One argument, the full path with its space: the count 1, then the path, each on its own
    // line.
    EXPECT_EQ(Arguments(), QStringLiteral("1\n") + Q(spot) + QStringLiteral("\n"));
    EXPECT_TRUE(w.prompt.messages.empty());
    // Starting the converter leaves the watchdog running.
    EXPECT_TRUE(w.window->WatchDogTimer->isActive());
}

TEST_F(ViewerOpen, shouldSendThePathToARunningConverterWindow)
{
    ShownViewer w(Q(dir.Path()));
    ASSERT_TRUE(w.activated);
    w.window->SetConverterProgram(Q(script));
    // Listens under the converter's window title, so the viewer finds a converter already running.
    ui::WindowServer converter;
    ASSERT_TRUE(converter.Listen(ui::ConverterTitle(3)));
    std::vector<std::pair<ui::WindowMessage, QByteArray>> received;
    QObject::connect(
        &converter, &ui::WindowServer::MessageReceived,
        [&received](ui::WindowMessage kind, const QByteArray& payload) { received.emplace_back(kind, payload); });
    QTest::mouseClick(w.window->FileRows[0]->NumberButton, Qt::LeftButton, {}, QPoint(10, 10));
    // Two messages come in, and the second carries the path's bytes as copied data.
    ASSERT_TRUE(WaitFor([&received] { return received.size() == 2; }));
    EXPECT_EQ(received[1].first, ui::WindowMessage::CopyData);
    EXPECT_EQ(received[1].second, QByteArray::fromStdString(spot));
    // The path went to the running window instead, so the script must not have been started within
    // 300 ms.
    EXPECT_FALSE(WaitFor([this] { return !Arguments().isEmpty(); }, 300)) << "no converter started";
}

TEST_F(ViewerOpen, shouldKeepThePressedLookOnTheSelectedFileWhilePagingAndRescanning)
{
    const std::string folder = dir.File("list");
    std::filesystem::create_directory(folder);
    const auto write = [&folder](int n) {
        WriteKeld(folder + "/" + Name(n).toStdString());
    };
    for (int n = 1; n <= 13; ++n) {
        write(n);
    }
    ShownViewer w(Q(folder));
    ASSERT_TRUE(w.activated);
    w.window->SetConverterProgram(Q(script));
    /// The row whose select button shows the pressed picture, -1 when none does.
    const auto pressedRow = [&w] {
        int pressed = -1;
        for (int k = 0; k < 10; ++k) {
            const int picture = w.window->FileRows[static_cast<std::size_t>(k)]->NumberButton->PictureIndex();
            EXPECT_TRUE(picture == 6 || picture == 7) << k;
            if (picture == 7) {
                EXPECT_EQ(pressed, -1) << "one row at most";
                pressed = k;
            }
        }
        return pressed;
    };

    // Row 1 holds spot02; clicking it starts the script and selects that file.
    QTest::mouseClick(w.window->FileRows[1]->NumberButton, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(WaitFor([this] { return !Arguments().isEmpty(); }));
    EXPECT_EQ(pressedRow(), 1);

    // At position 1 spot02 is in row 0; at 3 the rows show spot04 to spot13.
    w.window->ListScroll->setValue(1);
    EXPECT_EQ(pressedRow(), 0) << "the look goes with spot02";
    w.window->ListScroll->setValue(3);
    EXPECT_EQ(pressedRow(), -1) << "spot02 is above the page";

    write(0);  // sorts first: spot02 moves down one place
    // Called directly, so the new file is listed before the checks below.
    w.window->RescanAfterDelay();
    EXPECT_EQ(w.window->ListScroll->value(), 3) << "a rescan keeps the page";
    // With spot00 first, position 1 shows spot01 in row 0 and spot02 in row 1.
    w.window->ListScroll->setValue(1);
    EXPECT_EQ(pressedRow(), 1);
    EXPECT_EQ(w.window->FileRows[1]->FileName->toPlainText(), Name(2));

    std::filesystem::remove(folder + "/" + Name(2).toStdString());
    // After this rescan no row is pressed: the look does not pass to the file that now stands in
    // spot02's place.
    w.window->RescanAfterDelay();
    EXPECT_EQ(w.window->ListScroll->value(), 1);
    EXPECT_EQ(pressedRow(), -1) << "the selected file is gone";
}

}  // namespace
}  // namespace keld::viewer
