// The converter window's side of editing: typing into the station's fields,
// the marks of failed checks, the file commands, a save shown after reopening,
// the import shown, documents handed to their programs from the lists, the
// programs shown, and the close query. The flows themselves are the
// session's (ConverterSessionTest.cpp).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "ConverterFixtures.h"
#include "KeldFileBuilder.h"
#include "ShownConverter.h"
#include "converter/FieldChecks.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "model/Edition.h"
#include "model/KeldFile.h"
#include "scan/FolderScan.h"
#include "scan/ListExport.h"
#include "ui/WindowMessenger.h"

namespace keld::converter::test {
namespace {

namespace fs = std::filesystem;
using fixture::kCsvBytes;
using fixture::kPdfBytes;
using fixture::Load;
using fixture::WriteKeld;
using keld::test::KeldFileBuilder;
using keld::test::ReadFileBytes;
using keld::test::ToBytes;
using Kind = UserPrompt::Kind;
using Message = RecordingPrompt::Message;

const char* const kSaved = "情報を保存しました。";
const char* const kAlreadyEntered = "既に入力された項目があります。上書きしますか？";
const char* const kCloseQuestion = "編集データが変更されています。終了してよろしいですか？";

// Converts a UTF-8 literal to its CP932 bytes for comparison with stored fields; it dereferences
// the optional without a check, so it must only be given text that CP932 can represent.
std::string Cp932(const char* utf8)
{
    return *cp932::FromUtf8(utf8);
}

// Returns the named CM field's bytes as CmFieldBytes gives them, with no trimming here, so padding
// or NUL bytes in the field stay part of the comparison.
std::string FieldOf(const KeldFile& file, const char* name)
{
    const auto bytes = CmFieldBytes(file.Summary.CmRecord, *FindCmField(name));
    return std::string(bytes.begin(), bytes.end());
}

/// Types `text` into `field`, one key per character (a surrogate pair is one
/// character, a line break is the Return key).
void Type(QWidget* field, const QString& text)
{
    // The loop advances by the length of each character rather than by one, so a surrogate pair is
    // sent as a single key event, the way a real keyboard delivers it.
    for (qsizetype i = 0; i < text.size();) {
        // The `i + 1 < text.size()` test keeps a lone high surrogate at the end from reading past
        // the string; such a half pair is sent on its own as a one-unit character.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length;
        // A line break goes through as the Return key, so the comment field handles it the way a
        // user's Enter would be handled, not as pasted text.
        if (character == QStringLiteral("\n")) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, character, Qt::NoModifier);
        }
    }
}

QString Repeat(const char* utf8, int count)
{
    return QString::fromUtf8(utf8).repeated(count);
}

// A field counts as marked only when its palette's text colour is exactly pure red; any other
// shade reads as unmarked.
bool IsRed(const QWidget* field)
{
    return field->palette().color(QPalette::Text) == QColor(Qt::red);
}

/// A shell script that writes each of its arguments on a line of `output`.
std::string WriteArgumentRecorder(const std::string& path, const std::string& output)
{
    // The script writes to a ".part" file and then renames it, so a test waiting for `output` to
    // exist never reads a half-written argument list.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << output << ".part'\nmv '" << output << ".part' '"
                        << output << "'\n";
    // Owner execute permission is what lets the window start the script as a program.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

QTreeWidgetItem* Entry(QTreeWidget* list, const char* name)
{
    // findItems searches column 0 only, and an exact match is needed; with duplicate names the
    // first item found is returned.
    const QList<QTreeWidgetItem*> found = list->findItems(QString::fromUtf8(name), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// ---- Format checks and CP932 measures ------------------------------------------

TEST(FieldChecks, shouldAcceptNumbersDatesAndSingleByteTextsOnlyInTheirForm)
{
    // Each row pairs a check with one input and the expected verdict; the name is only used in the
    // failure message.
    const struct {
        bool (*check)(const QString&);
        const char* name;
        const char* text;
        bool passes;
    } cases[] = {
        {IsNumberText, "number", "20.5", true},
        {IsNumberText, "number", "", true},
        {IsNumberText, "number", "15", true},
        {IsNumberText, "number", "２０.５", false},  // double-byte digits
        {IsNumberText, "number", "1.2.3", false},
        {IsNumberText, "number", ".", false},
        {IsNumberText, "number", "-20", false},
        {IsNumberText, "number", "20 ", false},
        {IsDateText, "date", "2004/07/01", true},
        {IsDateText, "date", "", true},
        {IsDateText, "date", "2004/2/29", true},  // a leap day
        {IsDateText, "date", "04/07/01", false},  // first "/" too early
        {IsDateText, "date", "2004/13/01", false},
        {IsDateText, "date", "2003/02/29", false},
        {IsDateText, "date", "2004/07/01/", false},  // three "/"
        {IsDateText, "date", "2004/07//01", false},
        {IsDateText, "date", "2004-07-01", false},
        {IsDateText, "date", "２００４/07/01", false},
        {IsDateText, "date", "0000/01/01", false},
        {IsSingleByteText, "single-byte", "MNTF2026OD0001", true},
        {IsSingleByteText, "single-byte", "ｶﾀｶﾅ", true},  // half-width katakana is single-byte
        {IsSingleByteText, "single-byte", "", true},
        {IsSingleByteText, "single-byte", "AB全角", false},
        {IsSingleByteText, "single-byte", "A😀", false},  // no CP932 form at all
    };
    // The failure message repeats the input text, so a failing row can be identified among the
    // rows that share the same check.
    for (const auto& c : cases) {
        EXPECT_EQ(c.check(QString::fromUtf8(c.text)), c.passes) << c.name << " \"" << c.text << '"';
    }
}

TEST(FieldChecks, shouldCountCp932BytesWithLineBreaksAsCrLfAndCutAtWholeCharacters)
{
    // "aあ" is expected to come back as its CP932 bytes unchanged, one byte for "a" and two for
    // "あ".
    EXPECT_EQ(Cp932Bytes(QStringLiteral("aあ")), std::optional<std::string>(Cp932("aあ")));
    EXPECT_EQ(Cp932Bytes(QStringLiteral("a\nb"), LineBreaks::CrLf), std::optional<std::string>("a\r\nb"));
    // The character paired with "a" has no CP932 form, so the whole conversion yields nothing
    // rather than a partial string.
    EXPECT_EQ(Cp932Bytes(QStringLiteral("a𠮷")), std::nullopt);
    EXPECT_EQ(Cp932Bytes(QString(QChar(0xD842))), std::nullopt);  // half a surrogate pair

    // Each row gives the byte limit and the line-break mode for FittingText, then the text that
    // must survive and whether a character had to be dropped.
    const struct {
        const char* text;
        int limit;
        LineBreaks breaks;
        const char* kept;
        bool dropped;
    } cases[] = {
        {"あいう", 5, LineBreaks::Kept, "あい", false},  // no half character
        {"abあ", 3, LineBreaks::Kept, "ab", false},     {"a😀b", 8, LineBreaks::Kept, "ab", true},
        {"a\nb", 2, LineBreaks::CrLf, "a", false},  // the break takes two bytes
        {"a\r\nb", 4, LineBreaks::CrLf, "a\nb", false}, {"a\nb", 3, LineBreaks::Kept, "a\nb", false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected value, so a FittingText that never
        // writes it fails the check instead of passing by chance.
        bool dropped = !c.dropped;
        EXPECT_EQ(FittingText(QString::fromUtf8(c.text), c.limit, c.breaks, &dropped), QString::fromUtf8(c.kept))
            << c.text << " in " << c.limit;
        EXPECT_EQ(dropped, c.dropped) << c.text;
    }
}

// ---- Typing into the station's fields -----------------------------------------

TEST(StationFields, shouldStopTypingAtTheFieldsBytesAndRefuseCharactersCp932CannotHold)
{
    // Every row below shares this one window, so the loop resets each field, tooltip and modified
    // flag before typing.
    ShownConverter w;
    ConverterWindow& window = *w.window;
    // The code field holds 16 bytes and the comment 128. For example, 15 "x" plus "あ" would need
    // 17 bytes, so the "あ" is refused; in the comment, 126 "a" plus a CR LF reach exactly 128, so
    // the "b" after them does not fit.
    const struct {
        const char* name;
        QWidget* field;
        QString typed;
        QString kept;
        bool hint;
    } cases[] = {
        {"code, single-byte", window.BroadCastCode, Repeat("x", 20), Repeat("x", 16), false},
        {"code, double-byte", window.BroadCastCode, Repeat("あ", 9), Repeat("あ", 8), false},
        {"code, odd byte left", window.BroadCastCode, Repeat("x", 15) + "あ", Repeat("x", 15), false},
        {"code, emoji", window.BroadCastCode, QStringLiteral("ab😀c"), QStringLiteral("abc"), true},
        {"code, outside CP932", window.BroadCastCode, QStringLiteral("𠮷田"), QStringLiteral("田"), true},
        {"comment, double-byte", window.BroadCastComment, Repeat("あ", 70), Repeat("あ", 64), false},
        {"comment, line break is CR LF", window.BroadCastComment, Repeat("a", 126) + "\n" + "b",
         Repeat("a", 126) + "\n", false},
        {"comment, no room for a break", window.BroadCastComment, Repeat("a", 127) + "\nb", Repeat("a", 127) + "b",
         false},
        {"comment, outside CP932", window.BroadCastComment, QStringLiteral("一𠮷二"), QStringLiteral("一二"), true},
    };
    // A row is tested on whichever of the two widget types its field is: a line edit for the code,
    // a plain-text edit for the comment.
    for (const auto& c : cases) {
        auto* line = qobject_cast<QLineEdit*>(c.field);
        auto* memo = qobject_cast<QPlainTextEdit*>(c.field);
        line != nullptr ? line->clear() : memo->clear();
        // Any tooltip left by the previous row is hidden and awaited first, so the hint check only
        // sees a tooltip raised by this row's typing.
        QToolTip::hideText();
        ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
        window.Session().SetModified(false);
        Type(c.field, c.typed);
        EXPECT_EQ(line != nullptr ? line->text() : memo->toPlainText(), c.kept) << c.name;
        EXPECT_TRUE(window.Modified()) << c.name;
        // The hint must appear for characters CP932 cannot hold and must not appear when text is
        // only cut at the byte limit.
        EXPECT_EQ(QToolTip::isVisible() && !QToolTip::text().isEmpty(), c.hint) << c.name;
    }
    EXPECT_TRUE(w.prompt.messages.empty());  // never a box per keystroke
}

TEST(StationFields, shouldPasteIntoTheCommentOnlyWhatFits)
{
    ShownConverter w;
    // The clipboard text starts with a CR LF, which the comment counts as two bytes even though it
    // is shown as a single line break.
    QApplication::clipboard()->setText(QStringLiteral("ab\r\n") + Repeat("あ", 70));
    // The cursor is moved to the start, so the pasted text goes in front of the 100 existing
    // bytes, and only the paste is cut, never what was already there.
    w.window->BroadCastComment->setPlainText(Repeat("z", 100));
    w.window->BroadCastComment->moveCursor(QTextCursor::Start);
    w.window->BroadCastComment->paste();
    // 100 + "ab" + CR LF = 104 bytes, then 12 double-byte characters make 128.
    EXPECT_EQ(w.window->BroadCastComment->toPlainText(), QStringLiteral("ab\n") + Repeat("あ", 12) + Repeat("z", 100));
}

TEST(StationFields, shouldMoveOnWithTabAndKeepControlCharactersOutOfBothFields)
{
    ShownConverter w;
    ConverterWindow& window = *w.window;
    // Tab and Shift+Tab must both move the focus out of the comment instead of inserting a tab;
    // the focus is set again before each key because the previous key took it away.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        window.BroadCastComment->setFocus();
        ASSERT_TRUE(WaitFor([&] { return window.BroadCastComment->hasFocus(); }));
        QTest::keyClick(window.BroadCastComment, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(window.BroadCastComment->hasFocus()) << key;
    }
    // A raw tab character sent as text, without the Tab key, must also leave the comment empty.
    QTest::sendKeyEvent(QTest::Click, window.BroadCastComment, Qt::Key_unknown, QStringLiteral("\t"), Qt::NoModifier);
    EXPECT_EQ(window.BroadCastComment->toPlainText(), QString());

    // Control characters, including DEL and the C1 range, are removed on paste. The code field
    // also drops line breaks, while the comment turns CR LF and a lone CR into a single line
    // break; only the ESC byte is removed from an escape sequence, so "[0m" stays.
    const struct {
        const char* name;
        QWidget* field;
        QString pasted;
        QString kept;
    } cases[] = {
        {"code", window.BroadCastCode,
         QStringLiteral("A\tB\x01"
                        "C\x7f\u0085D"),
         QStringLiteral("ABCD")},
        {"code, line breaks", window.BroadCastCode, QStringLiteral("A\r\nB\nC"), QStringLiteral("ABC")},
        {"comment", window.BroadCastComment, QStringLiteral("a\tb\x1b[0mc\u009f"), QStringLiteral("ab[0mc")},
        {"comment, line breaks stay", window.BroadCastComment, QStringLiteral("a\r\nb\rc\nd"),
         QStringLiteral("a\nb\nc\nd")},
    };
    for (const auto& c : cases) {
        auto* line = qobject_cast<QLineEdit*>(c.field);
        auto* memo = qobject_cast<QPlainTextEdit*>(c.field);
        QApplication::clipboard()->setText(c.pasted);
        // Each field is cleared before its paste, so the result shows only what the paste kept.
        if (line != nullptr) {
            line->clear();
            line->paste();
        } else {
            memo->clear();
            memo->paste();
        }
        EXPECT_EQ(line != nullptr ? line->text() : memo->toPlainText(), c.kept) << c.name;
    }
}

TEST(StationFields, shouldMarkTheFieldsThatFailTheirCheckRed)
{
    TempDir dir;
    ShownConverter w;
    ConverterWindow& window = *w.window;
    // The chunk holds a full-width length, a date in the wrong form, a valid date and a full-width
    // common code, so three of the four fields fail their checks.
    ASSERT_TRUE(w.Open(KeldFileBuilder()
                           .Fmt()
                           .Data(48)
                           .CmcdChunk({{"CMLength", Cp932("２０")},
                                       {"CreationDate", "04/07/01"},
                                       {"Limitation", "2004/07/01"},
                                       {"CommonCode", Cp932("ＡＢ")}})
                           .WriteTo(dir.File("marked.wav"))));
    // The full-width length is shown as it is stored; it is only marked, not corrected, when the
    // fields are checked.
    ASSERT_EQ(window.CMLength->text(), QStringLiteral("２０"));
    EXPECT_FALSE(window.CheckFields());
    EXPECT_TRUE(IsRed(window.CMLength));
    EXPECT_TRUE(IsRed(window.CreationDate));
    EXPECT_FALSE(IsRed(window.Limitation));
    EXPECT_TRUE(IsRed(window.CommonCode));
}

// ---- Commands need an open file --------------------------------------------------

TEST(FileCommands, shouldDoNothingWithoutAnOpenFile)
{
    ShownConverter w;
    // Every file and document command is tried; with no file open, none of them may ask for a path
    // or show a message.
    for (const ButtonTag tag :
         {ButtonTag::SavePdf, ButtonTag::ShowPdf, ButtonTag::Save, ButtonTag::Export, ButtonTag::ShowCsv,
          ButtonTag::Import, ButtonTag::SelectCsvProgram, ButtonTag::SelectPdfProgram, ButtonTag::SaveCsv}) {
        w.window->FileCommand(tag);
    }
    EXPECT_TRUE(w.dialogs.asked.empty());
    EXPECT_TRUE(w.prompt.messages.empty());
}

// ---- Saving ------------------------------------------------------------------

class Editing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from an open file whose name is "source.wav", with messages from the
        // open cleared.
        source = WriteKeld(dir.File("source.wav"));
        ASSERT_TRUE(w.Open(source)) << "the open does not end";
        ASSERT_NE(w.window->CurrentFile(), nullptr);
        w.prompt.messages.clear();
    }

    /// Answers the next dialogs in turn (an empty optional cancels).
    void Answer(std::initializer_list<std::optional<std::string>> paths)
    {
        // Each answer is queued in the order the dialogs will be asked; std::nullopt stands for a
        // cancelled dialog.
        for (const auto& path : paths) {
            w.dialogs.answers.push_back(path ? std::optional<QString>(QString::fromStdString(*path)) : std::nullopt);
        }
    }

    /// Runs a save and waits until the file it reopens has loaded.
    void Save()
    {
        // A save reopens the saved file, so the test waits for that load to end before it looks at
        // the window.
        w.window->SaveFile();
        ASSERT_TRUE(WaitFor([this] { return !w.window->Loading(); }));
    }

    // dir is declared before w, so the folder already exists when w's setup lambda stores its path
    // in the Folder slot.
    keld::test::TempDir dir;
    std::string source;
    // The stored folder is what the save dialog is expected to start in (the folder checked in the
    // save test).
    ShownConverter w{[this] {
        Store(settings::WorkSlot::Folder, QString::fromStdString(dir.Path()));
    }};
};

TEST_F(Editing, shouldSaveAFullWidthStationCodeWithoutNulAndShowItWholeAfterReopening)
{
    ConverterWindow& window = *w.window;
    // Sixteen single-byte characters fill the code field exactly, which leaves no room for a NUL
    // terminator in the file.
    Type(window.BroadCastCode, QStringLiteral("ABCDEFGHIJKLMNOP"));
    Type(window.BroadCastComment, QStringLiteral("一行目\n二行目"));
    ASSERT_TRUE(window.Modified());
    // The answer has no suffix; the dialog's default suffix makes the file "saved.wav", which the
    // later checks read.
    Answer({dir.File("saved")});
    Save();

    ASSERT_EQ(w.dialogs.asked.size(), 1U);
    const ui::FileDialogRequest& request = w.dialogs.asked[0].request;
    // The request must start in the stored work folder, propose the open file's name, and ask
    // before overwriting an existing file.
    EXPECT_EQ(request.folder, QString::fromStdString(dir.Path()));
    EXPECT_EQ(request.fileName, QStringLiteral("source.wav"));
    EXPECT_EQ(request.filter, QStringLiteral("WAV files (*.wav)"));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("wav"));
    EXPECT_TRUE(request.confirmOverwrite);

    const auto saved = Load(dir.File("saved.wav"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(FieldOf(*saved, "BroadCastCode"), "ABCDEFGHIJKLMNOP");  // all 16 bytes, no NUL
    // The comment is read back as up to 128 bytes; the line break typed as Return must be stored
    // as CR LF.
    EXPECT_EQ(KeldFile::CopyField(128, CmFieldBytes(saved->Summary.CmRecord, *FindCmField("BroadCastComment"))),
              Cp932("一行目\r\n二行目"));
    // The description in the Bext data is expected to come through the save still reading
    // "remarks".
    EXPECT_EQ(KeldFile::CopyField(256, std::span(saved->Summary.Bext).first(kDescriptionSize)), "remarks");

    EXPECT_EQ(w.prompt.messages, (std::vector<Message>{{Kind::Information, kSaved}}));
    // After the save, both the window's path and its loaded file point at the new file, not at the
    // source.
    EXPECT_EQ(window.FilePath(), QString::fromStdString(dir.File("saved.wav")));  // the saved file is open
    EXPECT_EQ(window.CurrentFile()->FilePath(), dir.File("saved.wav"));
    EXPECT_EQ(window.BroadCastCode->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(window.BroadCastComment->toPlainText(), QStringLiteral("一行目\n二行目"));
    EXPECT_FALSE(window.Modified());
    EXPECT_FALSE(window.Busy());
    EXPECT_TRUE(window.MainPageShown());
    EXPECT_EQ(Stored(settings::WorkSlot::Folder).toString(), QString::fromStdString(dir.Path()));
    // The save must write to a new file only, so the source's bytes are compared with themselves
    // as they are read again afterwards.
    EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(dir.File("source.wav")));  // the source is untouched
}

TEST_F(Editing, shouldOpenWithCtrlOAndSaveWithCtrlSAsTheButtonsDo)
{
    ConverterWindow& window = *w.window;
    // The shortcuts only reach the window once it is active again.
    window.activateWindow();  // the progress window of the open had the focus last
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &window; }));
    auto press = [&](Qt::Key key) {
        // The keys are sent to the code field, so the shortcuts have to work while an edit field
        // has the focus.
        QTest::keyClick(window.BroadCastCode, key, Qt::ControlModifier);
    };
    press(Qt::Key_S);
    press(Qt::Key_O);
    // No answers are queued, so each dialog is cancelled and the source stays open.
    ASSERT_EQ(w.dialogs.asked.size(), 2U);  // both cancelled
    EXPECT_EQ(w.dialogs.asked[0].kind, ScriptedDialogs::Asked::Save);
    EXPECT_EQ(w.dialogs.asked[1].kind, ScriptedDialogs::Asked::Open);
    EXPECT_EQ(window.CurrentFile()->FilePath(), source);

    // Refused as the buttons refuse them: both while an open runs, everything while a save runs.
    for (const auto flag : {&ConverterSession::SetLoading, &ConverterSession::SetBusy}) {
        (window.Session().*flag)(true);
        press(Qt::Key_S);
        press(Qt::Key_O);
        (window.Session().*flag)(false);
    }
    // Neither pass may open a dialog, so the count stays at the two from before.
    EXPECT_EQ(w.dialogs.asked.size(), 2U);
}

TEST_F(Editing, shouldShowTheFileItsEditsAndAReadOnlyMarkInTheTitle)
{
    ConverterWindow& window = *w.window;
    const QString title = ui::ConverterTitle(kStationEdition);
    // The title is read from the window handle, where the frame's text is found after any "[*]"
    // placeholder has been handled.
    auto shown = [&] {
        return window.windowHandle()->title();
    };  // as the window's frame shows it
    EXPECT_EQ(shown(), QStringLiteral("source.wav — ") + title);
    Type(window.BroadCastCode, QStringLiteral("X"));
    // A single typed key adds the edit mark after the file name.
    EXPECT_EQ(shown(), QStringLiteral("source.wav* — ") + title);
    Answer({dir.File("saved.wav")});
    Save();
    EXPECT_EQ(shown(), QStringLiteral("saved.wav — ") + title);

    // A read-only file, whose name holds what the frame would take for the edit mark.
    const std::string locked = WriteKeld(dir.File("a[*]b.wav"));
    // Removing write permission makes the file read-only, which brings up a question that the
    // queued Yes answers.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    w.prompt.answers = {UserPrompt::Answer::Yes};  // open it although it cannot be saved over
    ASSERT_TRUE(w.Open(locked));
    // The "[*]" in the file name must appear literally and must not be taken for the edit mark.
    EXPECT_EQ(shown(), QStringLiteral("a[*]b.wav （読み取り専用） — ") + title);
    // The other programs still find the window by the converter's title.
    EXPECT_TRUE(ui::FindWindowByTitle(title));
    // A copy-data message carrying a path makes the window open that file, which also proves the
    // window can be found by its title while a read-only mark is shown.
    ASSERT_TRUE(ui::SendToWindow(title, ui::WindowMessage::CopyData, QByteArray::fromStdString(source)));
    ASSERT_TRUE(WaitFor([&] { return window.CurrentFile() != nullptr && window.CurrentFile()->FilePath() == source; }));
    EXPECT_EQ(shown(), QStringLiteral("source.wav — ") + title);

    // No file: the title alone.
    keld::test::WriteFileBytes(dir.File("bad.wav"), KeldFileBuilder().Fmt().Data(48).RiffSize(0x20000000).Build());
    ASSERT_TRUE(w.Open(dir.File("bad.wav")));
    EXPECT_EQ(shown(), title);
}

// ---- The close query --------------------------------------------------------------

TEST(CloseQuery, shouldAskOnceAboutUnsavedEditsAndKeepTheVolumeUnwrittenOnNo)
{
    // The stored volume starts at 1000, while the player's volume is set to 2000, so the close
    // test can tell whether the volume was written.
    ShownConverter w([] { Store(settings::WorkSlot::Volume, 1000); });
    ConverterWindow& window = *w.window;
    w.player.Output().SetVolume(2000);

    window.Session().SetBusy(true);
    // While a save runs, the close is refused and no question is asked.
    EXPECT_FALSE(window.close());  // refused without a word
    window.Session().SetBusy(false);
    EXPECT_TRUE(w.prompt.messages.empty());

    Type(window.BroadCastCode, QStringLiteral("A"));
    w.prompt.answers = {UserPrompt::Answer::No};
    // Answering No keeps the window open and leaves the stored volume at 1000.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(w.prompt.messages, (std::vector<Message>{{Kind::Confirmation, kCloseQuestion}}));
    EXPECT_EQ(Stored(settings::WorkSlot::Volume).toInt(), 1000);

    w.prompt.answers = {UserPrompt::Answer::Yes};
    EXPECT_TRUE(window.close());
    // The second close asks one more question, two in all; after Yes the player's volume of 2000
    // is stored.
    EXPECT_EQ(w.prompt.messages.size(), 2U);
    EXPECT_EQ(Stored(settings::WorkSlot::Volume).toInt(), 2000);
}

// ---- Export and import ---------------------------------------------------------------

class Importing : public Editing {
protected:
    /// An exchange text whose station code is "NEWCODE".
    std::string ExchangeText()
    {
        // Only the station code differs from the default file, and it is exported with the station
        // scope.
        const std::string other = WriteKeld(dir.File("other.wav"), {{"BroadCastCode", "NEWCODE"}});
        // The load uses its own prompt, so messages from building the text stay out of the
        // window's recorded messages.
        RecordingPrompt silent;
        const auto file = LoadKeldFile(other, silent);
        file->ExportExchangeText(dir.File("new.csv"), StationScope);
        return dir.File("new.csv");
    }
};

TEST_F(Importing, shouldAskFirstWhenTheStationFieldsAreFilledOrEditedAndKeepTheCsvLines)
{
    const std::string text = ExchangeText();
    // The question comes only when the station code already holds something, either from the file
    // or from typing.
    const struct {
        const char* name;
        const char* storedCode;
        const char* typed;
        bool asks;
    } cases[] = {
        {"nothing entered", "", "", false},
        {"code in the file", "OLDCODE", "", true},
        {"code typed", "", "T", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            w.Open(WriteKeld(dir.File(std::string("import ") + c.name + ".wav"), {{"BroadCastCode", c.storedCode}})));
        Type(w.window->BroadCastCode, QString::fromUtf8(c.typed));
        // The added entry (the list takes ownership of it) must still be there after the import,
        // proving the import leaves the CSV list alone.
        auto* extra = new QTreeWidgetItem(QStringList{QStringLiteral("kept line")});
        w.window->CSVList->addTopLevelItem(extra);
        QStringList before;
        for (int i = 0; i < w.window->CSVList->topLevelItemCount(); ++i) {
            before << w.window->CSVList->topLevelItem(i)->text(0);
        }
        w.prompt.messages.clear();
        w.dialogs.asked.clear();

        // The first try is answered No, which must stop the import before the file dialog is
        // asked.
        if (c.asks) {  // No first: nothing happens
            w.prompt.answers = {UserPrompt::Answer::No};
            w.window->ImportCMData();
            EXPECT_EQ(w.prompt.messages, (std::vector<Message>{{Kind::Confirmation, kAlreadyEntered}})) << c.name;
            EXPECT_TRUE(w.dialogs.asked.empty()) << c.name;
            w.prompt.messages.clear();
            w.prompt.answers = {UserPrompt::Answer::Yes};
        }
        Answer({text});
        w.window->ImportCMData();
        // The expected messages are an optional confirmation followed by one information message.
        std::vector<Message> said{{Kind::Information, "取り込みを実行しました。"}};
        if (c.asks) {
            said.insert(said.begin(), {Kind::Confirmation, kAlreadyEntered});
        }
        EXPECT_EQ(w.prompt.messages, said) << c.name;
        EXPECT_EQ(w.window->BroadCastCode->text(), QStringLiteral("NEWCODE")) << c.name;
        EXPECT_TRUE(w.window->Modified()) << c.name;
        QStringList after;
        for (int i = 0; i < w.window->CSVList->topLevelItemCount(); ++i) {
            after << w.window->CSVList->topLevelItem(i)->text(0);
        }
        EXPECT_EQ(after, before) << c.name;
        // The imported text's path is remembered in the ImportedText slot.
        EXPECT_EQ(Stored(settings::WorkSlot::ImportedText).toString(), QString::fromStdString(text)) << c.name;
        // The modified flag is reset so the next row's open asks no unsaved-edits question.
        w.window->Session().SetModified(false);  // the next open asks nothing
    }
}

/// The viewer's list export of a folder of two spots (40 items, item 4 "No.:").
std::string ListExport(const keld::test::TempDir& dir)
{
    fs::create_directory(dir.File("disk"));
    WriteKeld(dir.File("disk/a.wav"), {{"BroadCastCode", "LISTED"}});
    WriteKeld(dir.File("disk/b.wav"));
    RecordingPrompt silent;
    // The trailing slash on the folder is passed to the scan as given; the scan must find exactly
    // the two spots.
    const scan::ScanOutcome listed = scan::ScanFiles(dir.File("disk/"), silent);
    EXPECT_EQ(listed.files.size(), 2U);
    EXPECT_EQ(scan::WriteListFile(dir.File("list.csv"), "DISK", "ACME", listed.files), ReplaceResult::Replaced);
    return dir.File("list.csv");
}

TEST_F(Importing, shouldLeaveTheWindowAsItWasWhenTheTextIsNotAnExchangeText)
{
    // A line of three items cannot be an exchange text.
    std::ofstream(dir.File("bad.csv")) << "1,2,3\r\n";
    const struct {
        const char* name;
        std::string text;
        const char* typed;  ///< into the station code before the import
    } cases[] = {
        {"three items", dir.File("bad.csv"), "MINE"},
        {"the viewer's list export", ListExport(dir), ""},
    };
    for (const auto& c : cases) {
        // Each row opens a fresh file with the code "FILED", then clears the field, so the import
        // faces either an empty code or a typed one.
        ASSERT_TRUE(w.Open(WriteKeld(dir.File(std::string("spot ") + c.name + ".wav"), {{"BroadCastCode", "FILED"}})));
        w.window->BroadCastCode->clear();
        w.window->Session().SetModified(false);
        Type(w.window->BroadCastCode, QString::fromUtf8(c.typed));
        // The modified flag and code from before the import are recorded, to show that a refused
        // import changes neither.
        const bool modified = w.window->Modified();
        const QString code = w.window->BroadCastCode->text();
        // Yes is queued for the question asked when a code was typed; it lets the import go on to
        // read the text and fail.
        w.prompt.answers = {UserPrompt::Answer::Yes};
        Answer({c.text});
        w.window->ImportCMData();
        EXPECT_EQ(w.prompt.messages.back(), (Message{Kind::Error, "取り込み データが不正です。"})) << c.name;
        EXPECT_EQ(w.window->BroadCastCode->text(), code) << c.name;
        EXPECT_EQ(w.window->Modified(), modified) << c.name;
        // A refused text must not be remembered as the last imported one.
        EXPECT_FALSE(Stored(settings::WorkSlot::ImportedText).isValid()) << c.name;
        w.window->Session().SetModified(false);
    }
}

// ---- Attached documents ------------------------------------------------------------

TEST_F(Editing, shouldHandTheShownDocumentToTheRegisteredProgramAsItsOneArgument)
{
    // The recorder stands in for both the PDF and the CSV viewer, so each row can check the one
    // argument it was given.
    const std::string recorder = WriteArgumentRecorder(dir.File("viewer.sh"), dir.File("args.txt"));
    const struct {
        int kind;
        QTreeWidget* list;
        QLineEdit* program;
        const char* entry;
        const std::string* bytes;
    } cases[] = {{kPdfDocument, w.window->PDFList, w.window->PdfApplicationName, "Script.pdf", &kPdfBytes},
                 {kCsvDocument, w.window->CSVList, w.window->CsvApplicationName, "sheet.csv", &kCsvBytes}};
    for (const auto& c : cases) {
        // The output left by the previous row is removed, so the wait below only ends on this
        // row's launch.
        fs::remove(dir.File("args.txt"));
        Answer({recorder});
        // Registering the program goes through the same command as its button, with the queued
        // path as the dialog's answer.
        w.window->FileCommand(c.kind == kPdfDocument ? ButtonTag::SelectPdfProgram : ButtonTag::SelectCsvProgram);
        ASSERT_EQ(c.program->text(), QString::fromStdString(recorder)) << c.entry;
        QTreeWidgetItem* entry = Entry(c.list, c.entry);
        ASSERT_NE(entry, nullptr) << c.entry;
        c.list->setCurrentItem(entry);
        w.window->FileCommand(c.kind == kPdfDocument ? ButtonTag::ShowPdf : ButtonTag::ShowCsv);
        // The launched program runs apart from the test, so the test waits, with a longer limit
        // than usual, for its file to appear.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.File("args.txt")); }, 20000)) << c.entry;
        const std::vector<std::string> arguments = Lines(dir.File("args.txt"));
        ASSERT_EQ(arguments.size(), 1U) << c.entry;
        // The argument is the path of the extracted document, and its bytes must equal the
        // document attached to the file.
        EXPECT_EQ(ReadFileBytes(arguments[0]), ToBytes(*c.bytes)) << c.entry;
        fs::remove(arguments[0]);
    }
    EXPECT_TRUE(w.prompt.messages.empty());
}

TEST_F(Editing, shouldRegisterAnyChosenProgramForItsDocuments)
{
    // A name without an extension shows that programs are accepted whatever their name.
    const std::string program = WriteArgumentRecorder(dir.File("reader"), dir.File("unused"));
    Answer({program, program});
    w.window->SelectPdfApplication();
    w.window->SelectCsvApplication();
    EXPECT_EQ(w.window->PdfApplicationName->text(), QString::fromStdString(program));
    EXPECT_EQ(w.window->CsvApplicationName->text(), QString::fromStdString(program));
    EXPECT_EQ(Stored(settings::WorkSlot::PdfProgram).toString(), QString::fromStdString(program));
    EXPECT_EQ(Stored(settings::WorkSlot::CsvProgram).toString(), QString::fromStdString(program));
    ASSERT_EQ(w.dialogs.asked.size(), 2U);
    // The program dialog's filter must not narrow the choice to files ending in "exe".
    EXPECT_FALSE(w.dialogs.asked[0].request.filter.contains(QStringLiteral("exe"), Qt::CaseInsensitive));
}

}  // namespace
}  // namespace keld::converter::test
