// The converter's commands without a window: the open with its questions and
// dialogs, the load of the audio, the save with its dialog loop, the exchange
// text and the attached documents, through a recording prompt, scripted
// dialogs and settings in memory.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "ConverterFixtures.h"
#include "KeldFileBuilder.h"
#include "RecordingPlayer.h"
#include "Signals.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowTestSupport.h"
#include "check/DeliveryCheck.h"
#include "converter/ConverterSession.h"
#include "model/CmRecordLayout.h"
#include "model/Cp932.h"
#include "settings/WorkSettings.h"

namespace keld::converter {
namespace {

namespace fs = std::filesystem;
using fixture::kCsvBytes;
using fixture::kPdfBytes;
using fixture::Load;
using fixture::WriteKeld;
using keld::test::Bytes;
using keld::test::KeldFileBuilder;
using keld::test::ReadFileBytes;
using keld::test::RecordingPlayer;
using keld::test::RecordingPrompt;
using keld::test::ScriptedDialogs;
using keld::test::StaysTrue;
using keld::test::TemporaryFolderAt;
using keld::test::ToBytes;
using keld::test::WaitFor;
using settings::WorkSlot;
using Kind = UserPrompt::Kind;
using Message = RecordingPrompt::Message;

// The message texts below are compared with the prompt's recorded messages byte for byte as UTF-8.
// This one comes up as a Confirmation when a file is opened while edits are unsaved: on No, the
// open file, its display and the remembered path all stay.
const std::string kUnsavedQuestion = "編集データが保存されていません。新しいファイルを開いてよろしいですか？";
// The Warning for a chosen file that cannot be written in place: a read-only file gives this one,
// and a file in a folder where no file can be made (such as /proc) gives kDriveWarning.
const std::string kReadOnlyWarning =
    "ファイルが読み込み専用のため、上書き保存することはできません。\nファイルを開きますか？";
const std::string kDriveWarning =
    "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\nファイルを開きますか？";
// kSaved is the Information after a save that went through. kOverwrite is the Confirmation before
// an export or an attachment replaces an existing file. kNotFound and kNoProgram are the Plain
// messages that ShowAttachedDocument gives.
const char* const kSaved = "情報を保存しました。";
const char* const kOverwrite = "指定したファイルは既に存在します。上書きしてよろしいですか？";
const char* const kNotFound = "表示するファイルが見つかりません。";
const char* const kNoProgram =
    "アプリケーションが登録されていません。\nアプリケーションを登録して再度 やり直して下さい。";

// Converts UTF-8 text, such as paths and the Japanese messages, to a QString so it can be compared
// with what the session reports.
QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

/// Work values in memory.
class MemorySettings final : public settings::WorkSettings {
public:
    // A slot that was never written reads as an empty QVariant, so an integer reads 0 and a string
    // reads empty.
    int ReadWorkInteger(WorkSlot slot) override { return Value(slot).toInt(); }
    QString ReadWorkString(WorkSlot slot) override { return Value(slot).toString(); }
    void WriteWorkInteger(WorkSlot slot, int value) override { values[slot] = value; }
    void WriteWorkString(WorkSlot slot, const QString& text) override { values[slot] = text; }

    // Kept public so a test can check whether a slot was written at all (contains), not just what
    // it reads as.
    std::map<WorkSlot, QVariant> values;

private:
    // Looks the slot up without inserting, so a read never creates an entry that a contains()
    // check would then see.
    QVariant Value(WorkSlot slot) const
    {
        const auto found = values.find(slot);
        return found != values.end() ? found->second : QVariant();
    }
};

/// A player that records what the session asks of it; a load ends only when the test ends it.
/// What the session asked the window to show.
struct Display {
    // Records each signal, in the order it arrives, in events, so a test can compare the whole
    // sequence; an open with a player gives "cleared", "shown", "waveform".
    explicit Display(ConverterSession& session)
    {
        // A cleared display drops the shown view, so FileName() reads empty until the next
        // FileShown.
        QObject::connect(&session, &ConverterSession::FileCleared, [this] {
            shown.reset();
            events.emplace_back("cleared");
        });
        QObject::connect(&session, &ConverterSession::FileShown, [this](const FileView& view) {
            shown = view;
            events.emplace_back("shown");
        });
        // Keeps the marker text that comes with the waveform; for the fixture file this is four
        // timestamps, one per line.
        QObject::connect(&session, &ConverterSession::WaveformReady, [this](const QString& text) {
            markers = text;
            events.emplace_back("waveform");
        });
        QObject::connect(&session, &ConverterSession::WaveformDisabled, [this] { events.emplace_back("no waveform"); });
        // Only the energy bytes are kept; the other two arguments of EnergyDataReady are ignored.
        QObject::connect(&session, &ConverterSession::EnergyDataReady,
                         [this](const std::vector<std::uint8_t>& data, std::uint32_t, int) { energy = data; });
    }

    /// The name of the file shown ("" when the display is empty).
    QString FileName() const { return shown ? shown->FileName : QString(); }

    // The last view shown: absent before any open and after FileCleared.
    std::optional<FileView> shown;
    std::vector<std::string> events;
    QString markers;
    std::vector<std::uint8_t> energy;
};

// Members are built in declaration order. The prompt, dialogs and settings exist before the
// session that takes their addresses, and the display comes after the session it connects to.
class Session : public ::testing::Test {
protected:
    // The waits on !Loading() below depend on this watchdog; a comment further down says it looks
    // every 200 ms.
    Session() { session.StartWatchDog(); }

    /// Opens `path` and waits until the open has ended.
    bool Open(const std::string& path)
    {
        // Returns false only when the wait gives up. A declined or cancelled open still returns
        // true, so callers check CurrentFile themselves.
        session.OpenFile(Q(path));
        return WaitFor([this] { return !session.Loading(); });
    }

    /// Opens `path` and expects it to be the open file afterwards.
    void ExpectOpened(const std::string& path)
    {
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test too.
        ASSERT_TRUE(Open(path));
        ASSERT_NE(session.CurrentFile(), nullptr) << path;
        EXPECT_EQ(session.FilePath(), Q(path));
    }

    /// Answers the next dialogs in turn (an empty optional cancels).
    void Answer(std::initializer_list<std::optional<std::string>> paths)
    {
        // Each entry is queued for one dialog in turn; std::nullopt makes that dialog cancel.
        for (const auto& path : paths) {
            dialogs.answers.push_back(path ? std::optional<QString>(Q(*path)) : std::nullopt);
        }
    }

    /// The station types `code` into its code field; the other fields stay as shown.
    void TypeCode(const QString& code)
    {
        // Needs a file on display, since it reads the shown comment and remarks; only the code
        // field changes.
        session.SetStationFields({code, display.shown->BroadCastComment, display.shown->Remarks});
    }

    /// Runs a save and waits until the file it reopens has loaded.
    void Save()
    {
        // A save ends by reopening the written file, so the wait is for that load to finish.
        session.SaveFile();
        ASSERT_TRUE(WaitFor([this] { return !session.Loading(); }));
    }

    keld::test::TempDir dir;
    RecordingPrompt prompt;
    ScriptedDialogs dialogs;
    MemorySettings settings;
    // The seams are prompt, dialogs and settings, then three empty slots. The sixth is the player,
    // as the sessions built with a RecordingPlayer show.
    ConverterSession session{SessionSeams{&prompt, &dialogs, &settings, nullptr, nullptr, nullptr}};
    Display display{session};
};

// ---- Opening ---------------------------------------------------------------------

TEST_F(Session, shouldOfferTheDialogAgainWhenAFileThatCannotBeSavedInPlaceIsDeclined)
{
    // WriteKeld returns the path it wrote, so the file can be made and named in one step.
    const std::string readOnly = WriteKeld(dir.File("read only.wav"));
    // Mode 0444 clears every write bit, so the session finds the file unwritable.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);  // the permission bits count, also for root
    // Per case: the file offered, the Warning expected, and the folder, with a trailing slash,
    // where the open dialog that follows starts.
    const struct {
        std::string path;
        std::string warning;
        QString folder;
    } cases[] = {{readOnly, kReadOnlyWarning, Q(dir.Path() + "/")},
                 {"/proc/version", kDriveWarning, QStringLiteral("/proc/")}};  // no file can be made there
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Reset per round so each case sees only its own Warning and dialog; answering No to the
        // warning leads to the open dialog.
        prompt.messages.clear();
        dialogs.asked.clear();
        prompt.answers = {UserPrompt::Answer::No};
        // No answer is scripted for the dialog, so it opens nothing and the session ends with no
        // file and no load running.
        session.OpenFile(Q(c.path));  // as from the command line: the dialog still follows

        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Warning, c.warning}}));
        ASSERT_EQ(dialogs.asked.size(), 1U);
        EXPECT_EQ(dialogs.asked[0].kind, ScriptedDialogs::Asked::Open);
        // The dialog starts in the refused file's folder but preselects no name.
        EXPECT_EQ(dialogs.asked[0].request.folder, c.folder);
        EXPECT_EQ(dialogs.asked[0].request.fileName, QString());
        EXPECT_EQ(session.CurrentFile(), nullptr);
        EXPECT_FALSE(session.Loading());
    }

    // Yes opens it anyway.
    prompt.answers = {UserPrompt::Answer::Yes};
    // Answering Yes to the same warning opens the read-only file after all.
    ASSERT_NO_FATAL_FAILURE(ExpectOpened(readOnly));
    EXPECT_EQ(display.FileName(), QStringLiteral("read only.wav"));
}

// The remembered folder is what the cancelled dialog reported, not the folder of the open file.
TEST_F(Session, shouldRememberTheFolderOfACancelledDialogAndStartThereNextTime)
{
    const std::string path = WriteKeld(dir.File("a.wav"));
    ASSERT_NO_FATAL_FAILURE(ExpectOpened(path));
    const KeldFile* opened = session.CurrentFile();

    // Slot 101 names the open file: the dialog starts in its folder with it preselected.
    dialogs.nameAtCancel = Q(path);
    session.OpenFile(QString());
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].request.folder, Q(dir.Path() + "/"));
    EXPECT_EQ(dialogs.asked[0].request.fileName, QStringLiteral("a.wav"));
    EXPECT_EQ(dialogs.asked[0].request.filter, QStringLiteral("KELD files (*.wav)"));
    // After the cancel, LastOpened holds the folder and not the file, so the next dialog
    // preselects nothing.
    EXPECT_EQ(settings.ReadWorkString(WorkSlot::LastOpened), Q(dir.Path() + "/"));

    // A cancel keeps the open file and its display.
    EXPECT_EQ(session.CurrentFile(), opened);
    EXPECT_EQ(display.FileName(), QStringLiteral("a.wav"));
    EXPECT_FALSE(session.Loading());

    // The second dialog also starts in the remembered folder, now with an empty file name, because
    // the slot holds only the folder.
    session.OpenFile(QString());
    ASSERT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[1].request.folder, Q(dir.Path() + "/"));
    EXPECT_EQ(dialogs.asked[1].request.fileName, QString());

    // A chosen file is opened and remembered.
    const std::string other = WriteKeld(dir.File("b.wav"));
    // Assigned directly, replacing any queued answers, so this dialog picks b.wav.
    dialogs.answers = {Q(other)};
    session.OpenFile(QString());
    ASSERT_TRUE(WaitFor([&] { return !session.Loading(); }));
    EXPECT_EQ(display.FileName(), QStringLiteral("b.wav"));
    // Once a file has opened, LastOpened holds its full path rather than its folder.
    EXPECT_EQ(settings.ReadWorkString(WorkSlot::LastOpened), Q(other));
}

TEST_F(Session, shouldAskBeforeDroppingUnsavedEditsAndKeepEverythingOnNo)
{
    const std::string first = WriteKeld(dir.File("first.wav"));
    const std::string second = WriteKeld(dir.File("second.wav"));
    ASSERT_NO_FATAL_FAILURE(ExpectOpened(first));
    const KeldFile* opened = session.CurrentFile();
    // Marks the open file as edited; only this makes OpenFile ask before dropping it.
    session.SetModified(true);

    // Both a named path and an empty path (which would show the dialog) ask the question first. On
    // No, neither a dialog nor an open follows.
    for (const QString& path : {Q(second), QString()}) {
        prompt.messages.clear();
        prompt.answers = {UserPrompt::Answer::No};
        session.OpenFile(path);
        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Confirmation, kUnsavedQuestion}}));
        // No dialog was shown, so the question comes before the dialog and No ends the command
        // there.
        EXPECT_TRUE(dialogs.asked.empty());
        EXPECT_EQ(session.CurrentFile(), opened);
        EXPECT_EQ(session.FilePath(), Q(first));
        EXPECT_EQ(display.FileName(), QStringLiteral("first.wav"));
        EXPECT_TRUE(session.Modified());
        EXPECT_FALSE(session.Loading());
        EXPECT_EQ(settings.ReadWorkString(WorkSlot::LastOpened), Q(first));
    }

    // With Yes the second file opens and the modified flag is cleared.
    prompt.answers = {UserPrompt::Answer::Yes};
    ASSERT_NO_FATAL_FAILURE(ExpectOpened(second));
    EXPECT_EQ(display.FileName(), QStringLiteral("second.wav"));
    EXPECT_FALSE(session.Modified());
}

TEST_F(Session, shouldShowTheFileAndKeepLoadingUntilThePlayerHasLoadedItsAudio)
{
    // A session of its own with a player in the sixth seam, and a Display connected before its
    // first open so the early "cleared" is recorded.
    RecordingPlayer player;
    ConverterSession withPlayer(SessionSeams{&prompt, &dialogs, &settings, nullptr, nullptr, &player});
    Display shown(withPlayer);
    withPlayer.StartWatchDog();
    const std::string path = WriteKeld(dir.File("spot.wav"));
    withPlayer.OpenFile(Q(path));

    // All three signals come during OpenFile itself, before the player has loaded anything.
    EXPECT_EQ(shown.events, (std::vector<std::string>{"cleared", "shown", "waveform"}));
    // The marks at frames 0, 2400, 7200 and 9600, at 48000 frames a second, read 0, 0.05, 0.15 and
    // 0.20 s; for example 7200 / 48000 = 0.15.
    EXPECT_EQ(shown.markers, QStringLiteral("00:00:00.00\n00:00:00.05\n00:00:00.15\n00:00:00.20"));
    // The player is handed the path with true, then asked to load it under the bare file name.
    EXPECT_EQ(player.taken, (std::vector<std::pair<QString, bool>>{{Q(path), true}}));
    EXPECT_EQ(player.loads, (std::vector<std::pair<QString, std::string>>{{Q(path), "spot.wav"}}));
    EXPECT_TRUE(withPlayer.AudioLoading());
    // The watchdog looks every 200 ms: the open lasts while the audio loads.
    EXPECT_TRUE(StaysTrue([&] { return withPlayer.Loading(); }, 500));

    // The test ends the load by hand: energy through the sink, then AudioLoaded and LoadFinished.
    // Only then does Loading fall and the energy reach the display.
    player.sink({1, 2, 3}, 3, 48000);
    withPlayer.AudioLoaded();
    withPlayer.LoadFinished();
    EXPECT_EQ(shown.energy, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(withPlayer.AudioLoading());
    EXPECT_TRUE(WaitFor([&] { return !withPlayer.Loading(); }));
    EXPECT_FALSE(withPlayer.LoadDone());
    EXPECT_FALSE(withPlayer.Modified());
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Session, shouldWarnThatTheAudioIsCutShortOpenTheFileAndSaveItsWholeFramesOnly)
{
    // A CM file cut off in the middle of its audio, half a frame after frame 4801.
    const Bytes head = KeldFileBuilder().BextChunk("r").Fmt().CmcdChunk({{"ClientName", "ACME"}}).Build();
    Bytes cut = KeldFileBuilder()
                    .BextChunk("r")
                    .Fmt()
                    .CmcdChunk({{"ClientName", "ACME"}})
                    .Data(9600)
                    .Marks(0, 2400, 7200, 9600)
                    .Build();
    // 8 bytes of data-chunk header plus 4801 frames of 4 bytes (19204 bytes), plus 2 bytes of the
    // next frame; the marks after the audio are lost too.
    cut.resize(head.size() + 8 + 4801 * 4 + 2);
    keld::test::WriteFileBytes(dir.File("cut.wav"), cut);

    // The open goes through, but with the one Warning that the audio is cut short.
    ExpectOpened(dir.File("cut.wav"));
    EXPECT_EQ(prompt.messages,
              (std::vector<Message>{{Kind::Warning, "音声データが途中で切れています。処理を続けます。"}}));
    ASSERT_TRUE(display.shown.has_value());
    EXPECT_EQ(display.shown->ClientName, QStringLiteral("ACME"));

    prompt.messages.clear();
    // Messages are cleared so only the save's own message remains; the code edit gives the save
    // something to write.
    TypeCode(QStringLiteral("CUT"));
    Answer({dir.File("saved.wav")});
    Save();
    EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Information, kSaved}})) << "the saved file is whole";
    std::optional<keld::test::ParsedChunk> data;
    // Scans the saved file's top-level chunks; if there were several data chunks, the last one
    // would win.
    for (const keld::test::ParsedChunk& chunk : keld::test::TopChunks(ReadFileBytes(dir.File("saved.wav")))) {
        if (chunk.id == "data") {
            data = chunk;
        }
    }
    ASSERT_TRUE(data.has_value());
    // Only whole frames are written: 4801 × 4 = 19204 bytes, and the 2 stray bytes are gone.
    EXPECT_EQ(data->size, 4801U * 4U);
    // The chunk's payload is as long as its header says, so the saved file is not cut short.
    EXPECT_EQ(data->data.size(), data->size);
    const auto saved = Load(dir.File("saved.wav"));
    ASSERT_NE(saved, nullptr);
    // Reloaded with its own loader, the saved file no longer reports missing audio.
    EXPECT_FALSE(saved->AudioCutShort());
}

// ---- The station's fields ------------------------------------------------------------

class SessionWithFile : public Session {
protected:
    void SetUp() override
    {
        // The Folder slot is set before the open, so the save dialog test can check that a
        // cancelled save leaves it as it was.
        settings.WriteWorkString(WorkSlot::Folder, Q(dir.Path()));
        source = WriteKeld(dir.File("source.wav"));
        ASSERT_TRUE(Open(source)) << "the open does not end";
        ASSERT_NE(session.CurrentFile(), nullptr);
        // Drops the open's messages so each test sees only what its own commands produce.
        prompt.messages.clear();
    }

    std::string source;
};

TEST_F(SessionWithFile, shouldCutTextsSetBeyondTheirFieldAtTheFieldsWidth)
{
    // A 20-character code goes into a 16-byte field, and the remarks hold a bare newline.
    session.SetStationFields(
        {QStringLiteral("ABCDEFGHIJKLMNOPQRST"), display.shown->BroadCastComment, QStringLiteral("line 1\nline 2")});
    // Writes the shown fields into the open file's record and images; until this call the file is
    // untouched.
    session.StoreStationFields();
    KeldFile& file = *session.CurrentFile();
    const auto code = CmFieldBytes(file.Summary.CmRecord, *FindCmField("BroadCastCode"));
    // Only the first 16 characters fit: "ABCDEFGHIJKLMNOPQRST" becomes "ABCDEFGHIJKLMNOP".
    EXPECT_EQ(std::string(code.begin(), code.end()), "ABCDEFGHIJKLMNOP");
    // The newline of the remarks is stored as CR LF in the bext description.
    EXPECT_EQ(KeldFile::CopyField(256, std::span(file.BextImage()).first(kDescriptionSize)), "line 1\r\nline 2");
    // The CM image, at offset 58 with 16 bytes, carries the same cut code as the parsed record.
    EXPECT_EQ(KeldFile::CopyField(16, std::span(file.CmImage()).subspan(58, 16)), "ABCDEFGHIJKLMNOP");
}

TEST_F(SessionWithFile, shouldKeepFieldBytesThatDoNotDecodeWhileTheirTextIsUnchanged)
{
    // The literal is split so the hex escape ends at 7F; as one string, "\x7fB" would read B as a
    // further hex digit.
    const std::string junk =
        "A\x81\x7f"
        "B";  // 81 7F is no CP932 character
    // Split for the same reason: "\xffe" would take the e into the escape.
    const std::string remarks =
        "R\xff"
        "emarks";
    ASSERT_TRUE(Open(WriteKeld(dir.File("junk.wav"), {{"BroadCastCode", junk}}, remarks)));
    KeldFile& file = *session.CurrentFile();
    // With nothing edited, storing keeps the original bytes even though they do not decode.
    session.StoreStationFields();
    EXPECT_EQ(KeldFile::CopyField(16, std::span(file.CmImage()).subspan(58, 16)), junk);
    EXPECT_EQ(KeldFile::CopyField(256, std::span(file.BextImage()).first(kDescriptionSize)), remarks);

    // Edited: stored as shown, less what has no CP932 form.
    TypeCode(display.shown->BroadCastCode + QStringLiteral("C"));
    session.StoreStationFields();
    // The re-encoded code drops 0x81 and keeps 0x7F: "A\x81\x7fB" plus C becomes "A\x7fBC".
    EXPECT_EQ(KeldFile::CopyField(16, std::span(file.CmImage()).subspan(58, 16)),
              "A\x7f"
              "BC");
}

// ---- Saving ------------------------------------------------------------------------

/// A mount over a folder for the lifetime of this object, in a mount namespace
/// of the test's own (root only), so nothing is seen outside it.
class Mount {
public:
    // mounted_ is true only when the private namespace exists and this mount worked, so Ok() tells
    // a test whether it can rely on the mount.
    Mount(std::string folder, const char* source, const char* type, unsigned long flags, const char* options)
        : folder_(std::move(folder))
    {
        // PrivateMounts runs first, so nothing is mounted in the shared namespace.
        mounted_ = PrivateMounts() && ::mount(source, folder_.c_str(), type, flags, options) == 0;
    }
    // MNT_DETACH unmounts even if the folder is still busy.
    ~Mount()
    {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    // Not copyable, so each mount is unmounted once.
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool Ok() const { return mounted_; }

private:
    // Worked out once; a later call gets the same answer without a second unshare. Not being root
    // gives false.
    static bool PrivateMounts()
    {
        // After unsharing, / is made recursively private, so mounts made here do not spread to the
        // namespace the test came from.
        static const bool ok = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                               && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ok;
    }

    std::string folder_;
    bool mounted_ = false;
};

/// A folder this process cannot create files in: by its permission bits, or
/// for root, whom they do not stop, by binding it read-only onto itself.
class ReadOnlyFolder {
public:
    // Without root, the mode 0555 removes write permission. Root ignores permission bits, so the
    // folder is bound onto itself and then remounted read-only.
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder)
    {
        if (::geteuid() != 0) {
            ok_ = chmodded_ = ::chmod(folder.c_str(), 0555) == 0;
            return;
        }
        // A bind mount takes MS_RDONLY only on a remount, so the read-only step follows as a
        // second mount call.
        bind_.emplace(folder, folder.c_str(), nullptr, MS_BIND, nullptr);
        ok_ = bind_->Ok() && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    // Gives write permission back only when it was taken, so the temporary folder can still be
    // removed. A bind mount is undone by Mount's destructor.
    ~ReadOnlyFolder()
    {
        if (chmodded_) {
            ::chmod(folder_.c_str(), 0755);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Ok() const { return ok_; }

private:
    std::string folder_;
    // Made only on the root path; on the chmod path it stays empty.
    std::optional<Mount> bind_;
    bool ok_ = false;
    bool chmodded_ = false;
};

TEST_F(SessionWithFile, shouldAddTheWavExtensionOnlyToANameWithoutIt)
{
    // Per case: the name chosen and the file expected on disk. No suffix is added to names ending
    // in .WAV, .Wav or .bak.
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"plain", "plain.wav"},
                 {"upper.WAV", "upper.WAV"},
                 {"Mixed.Wav", "Mixed.Wav"},
                 {"a.wav.bak", "a.wav.bak"},
                 {"source.wav", "source.wav"}};  // the last over the open file
    // Each save reopens what it wrote, so FilePath follows each name in turn; the last save goes
    // over the open file itself.
    for (const auto& c : cases) {
        Answer({dir.File(c.chosen)});
        Save();
        EXPECT_TRUE(fs::exists(dir.File(c.written))) << c.chosen;
        EXPECT_EQ(session.FilePath(), Q(dir.File(c.written))) << c.chosen;
    }
    // The names that already had an ending got no second ".wav".
    EXPECT_FALSE(fs::exists(dir.File("upper.WAV.wav")));
    EXPECT_FALSE(fs::exists(dir.File("a.wav.bak.wav")));
}

TEST_F(SessionWithFile, shouldSendTheUserBackToTheDialogUntilANameCanBeWritten)
{
    // A file is put into the folder before it is locked, so the first choice is an existing file
    // in an unwritable folder.
    const std::string locked = dir.File("locked");
    fs::create_directory(locked);
    WriteKeld(locked + "/exists.wav");
    WriteKeld(dir.File("readonly.wav"));
    // Read permission only, so the session must refuse to write over this file.
    fs::permissions(dir.File("readonly.wav"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The contents before the loop, to prove the refused overwrite left the file as it was.
    const Bytes readOnlyBefore = ReadFileBytes(dir.File("readonly.wav"));
    ReadOnlyFolder lockedFolder(locked);
    // Skips when neither chmod nor a read-only bind could lock the folder.
    if (!lockedFolder.Ok()) {
        GTEST_SKIP() << "no folder can be made unwritable here";
    }
    TypeCode(QStringLiteral("Z"));
    // Four names that cannot be written, then a cancel: each refusal brings a Warning and a new
    // dialog, and the fifth dialog ends the loop.
    Answer({locked + "/exists.wav", locked + "/new.wav", dir.File("missing/new.wav"), dir.File("readonly.wav"),
            std::nullopt});
    Save();

    // In the order chosen: an existing file in an unwritable folder; a new name in that folder and
    // one in a missing folder, which share a text; then the read-only file.
    const std::vector<Message> expected = {
        {Kind::Warning,
         "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\n別の保存場所を指定してください。"},
        {Kind::Warning,
         "ドライブが書き込み禁止または空き容量がないために、使用することはできません。\n別の保存場所を指定してください。"},
        {Kind::Warning,
         "ドライブが書き込み禁止または空き容量がないために、使用することはできません。\n別の保存場所を指定してください。"},
        {Kind::Warning,
         "ファイルが読み込み専用のため、上書き保存することはできません。\n別のファイルを指定してください。"},
    };
    EXPECT_EQ(prompt.messages, expected);
    // Five dialogs: one per refused name and the one that was cancelled.
    EXPECT_EQ(dialogs.asked.size(), 5U);
    // Each round starts where the last name was chosen.
    EXPECT_EQ(dialogs.asked[4].request.folder, Q(dir.Path()));
    EXPECT_EQ(dialogs.asked[4].request.fileName, QStringLiteral("readonly.wav"));
    EXPECT_EQ(ReadFileBytes(dir.File("readonly.wav")), readOnlyBefore);
    // Cancelled, the save reopens nothing: the source stays open and modified, and the Folder slot
    // keeps what SetUp wrote.
    EXPECT_EQ(session.FilePath(), Q(source));  // cancelled: nothing reopened
    EXPECT_TRUE(session.Modified());
    EXPECT_FALSE(session.Busy());
    EXPECT_EQ(settings.ReadWorkString(WorkSlot::Folder), Q(dir.Path()));
}

TEST_F(SessionWithFile, shouldWarnWhenTheTargetDriveHasNoRoomForTheFileWhateverTheTemporaryFolderHas)
{
    const std::string small = dir.File("small");
    fs::create_directory(small);
    // A tmpfs of 4 KiB; the comment beside it counts this as one page and the fixture file as ten.
    const Mount tiny(small, "tmpfs", "tmpfs", 0, "size=4k");  // one page; the file takes ten
    if (!tiny.Ok()) {
        GTEST_SKIP() << "a small drive needs a mount of our own";
    }
    // The Warning for a target with too little room, which sends the user back to the dialog.
    const char* const targetFull = "保存先のドライブの空き容量が不足しています。\n別の保存場所を指定してください。";
    // The save builds the new file beside its target: a full temporary folder does not stop it.
    const struct {
        bool smallTarget;
        bool smallTemp;
        std::vector<Message> messages;
    } cases[] = {{true, false, {{Kind::Warning, targetFull}}},
                 {false, true, {{Kind::Information, kSaved}}},
                 {true, true, {{Kind::Warning, targetFull}}}};
    for (const auto& c : cases) {
        // Scoped to one round, so each case starts with the temporary folder as the case sets it.
        std::optional<TemporaryFolderAt> temporaryFolder;
        if (c.smallTemp) {
            temporaryFolder.emplace(small);
        }
        // Reopens the source each round, since the previous round's save left the session on its
        // target.
        ASSERT_TRUE(Open(source));  // the file object takes the temporary folder when made
        prompt.messages.clear();
        const std::string target = (c.smallTarget ? small : dir.Path()) + "/roomless.wav";
        // The cancel ends the dialog loop after a refused target.
        Answer({target, std::nullopt});
        Save();
        EXPECT_EQ(prompt.messages, c.messages) << c.smallTarget << c.smallTemp;
        EXPECT_EQ(fs::exists(target), !c.smallTarget) << c.smallTarget << c.smallTemp;
        // Removed so the next round does not meet an existing file and an overwrite question.
        fs::remove(target);
        // A round whose save went through never used the queued cancel, so it is dropped before
        // the next round.
        dialogs.answers.clear();  // a save that went through left the cancel unused
    }
}

TEST_F(SessionWithFile, shouldSaveWhileTheTemporaryFolderCannotBeWritten)
{
    const std::string readOnly = dir.File("read-only temp");
    fs::create_directory(readOnly);
    const ReadOnlyFolder unwritable(readOnly);
    const struct {
        const char* name;
        std::string folder;
        bool usable;
    } cases[] = {{"missing", dir.File("no such folder"), true}, {"read-only", readOnly, unwritable.Ok()}};
    for (const auto& c : cases) {
        if (!c.usable) {
            continue;  // no folder can be made unwritable here
        }
        SCOPED_TRACE(c.name);
        // The temporary folder is set before the open, since the file object takes it when made.
        const TemporaryFolderAt temporaryFolder(c.folder);
        ASSERT_TRUE(Open(source));
        TypeCode(QStringLiteral("TEMP"));
        prompt.messages.clear();
        const std::string target = dir.File(std::string("saved ") + c.name + ".wav");
        Answer({target});
        Save();
        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Information, kSaved}}));
        const auto saved = Load(target);
        ASSERT_NE(saved, nullptr);
        const auto code = CmFieldBytes(saved->Summary.CmRecord, *FindCmField("BroadCastCode"));
        // The code field of the reloaded file reads "TEMP", so the edit reached the disk through
        // the unusable temporary folder.
        EXPECT_EQ(KeldFile::CopyField(code.size(), code), "TEMP");
        EXPECT_EQ(session.FilePath(), Q(target));
    }
}

// ---- Export ------------------------------------------------------------------------

TEST_F(SessionWithFile, shouldAskBeforeExportingOverAFileAndLeaveItOnNo)
{
    const std::string target = dir.File("cm.csv");
    // An existing target whose contents must survive a No.
    std::ofstream(target) << "keep me";
    TypeCode(QStringLiteral("ST-1"));

    // No answer is queued, so the overwrite question gets No, as the attachment test's comment
    // also relies on.
    Answer({target});
    session.ExportCMData();
    EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Confirmation, kOverwrite}}));
    EXPECT_EQ(ReadFileBytes(target), ToBytes("keep me"));
    // A declined export does not write the ExportedText slot at all.
    EXPECT_FALSE(settings.values.contains(WorkSlot::ExportedText));

    prompt.messages.clear();
    prompt.answers = {UserPrompt::Answer::Yes};
    // The chosen name lacks ".csv"; with it added the name is the existing file again, so the
    // question comes first and then the Information.
    Answer({dir.File("cm")});  // ".csv" is added
    session.ExportCMData();
    ASSERT_EQ(prompt.messages.size(), 2U);
    EXPECT_EQ(prompt.messages[1], (Message{Kind::Information, "書き出しを実行しました。"}));
    const Bytes written = ReadFileBytes(target);
    EXPECT_NE(std::string(written.begin(), written.end()).find("ST-1"), std::string::npos);  // the edit went out
    // The slot keeps the name as chosen, without the added ".csv".
    EXPECT_EQ(settings.ReadWorkString(WorkSlot::ExportedText), Q(dir.File("cm")));
    EXPECT_EQ(dialogs.asked.back().request.filter, QStringLiteral("CSV files (*.csv)"));
}

// ---- Attached documents --------------------------------------------------------------

/// A shell script that writes each of its arguments on a line of `output`.
std::string WriteArgumentRecorder(const std::string& path, const std::string& output)
{
    // The script writes to a ".part" file and then renames it, so a reader sees args.txt only once
    // it is complete. The paths are put in single quotes.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << output << ".part'\nmv '" << output << ".part' '"
                        << output << "'\n";
    // Owner rwx and group r-x, so the script can be run as a program.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

TEST_F(SessionWithFile, shouldSayWhatIsMissingWhenADocumentCannotBeShown)
{
    const std::string recorder = WriteArgumentRecorder(dir.File("viewer.sh"), dir.File("args.txt"));
    // A program once registered stays registered: the case without one comes first.
    const struct {
        const char* entry;
        std::string program;
        const char* message;
    } cases[] = {{"Script.pdf", "", kNoProgram},
                 {"Script[1].pdf", recorder, kNotFound}};  // the bracket names a file on disk: "1"
    for (const auto& c : cases) {
        if (!c.program.empty()) {
            // The recorder is queued as the answer to SelectApplication's dialog, which registers
            // it for PDFs.
            Answer({c.program});
            session.SelectApplication(kPdfDocument);
        }
        // Before the first case no PDF program is set; after the second it is the recorder.
        ASSERT_EQ(session.PdfApplicationName(), Q(c.program)) << c.entry;
        prompt.messages.clear();
        // The messages show the outcome: no program registered gives kNoProgram, and a bracketed
        // entry that names no file on disk gives kNotFound.
        session.ShowAttachedDocument(kPdfDocument, QString::fromUtf8(c.entry));
        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Plain, c.message}})) << c.entry;
    }
}

TEST_F(SessionWithFile, shouldSaveAnAttachmentByteForByteAndAskBeforeOverwriting)
{
    const struct {
        int kind;
        const char* entry;
        WorkSlot slot;
        // Points at the fixture's strings, the ones WriteKeld stored as these attachments.
        const std::string* bytes;
        const char* filter;
    } cases[] = {
        {kPdfDocument, "Script.pdf", WorkSlot::SavedPdf, &kPdfBytes, "PDF files (*.pdf)"},
        {kCsvDocument, "sheet.csv", WorkSlot::SavedCsv, &kCsvBytes, "CSV files (*.csv)"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.File(std::string("out-") + c.entry);
        prompt.messages.clear();
        Answer({out});
        session.SaveAttachedDocument(c.kind, QString::fromUtf8(c.entry));
        // The written file must equal the attachment's stored bytes exactly.
        EXPECT_EQ(ReadFileBytes(out), ToBytes(*c.bytes)) << c.entry;
        EXPECT_EQ(settings.ReadWorkString(c.slot), Q(out)) << c.entry;
        // The dialog preselects the entry's own name and filters by its kind.
        EXPECT_EQ(dialogs.asked.back().request.fileName, QString::fromUtf8(c.entry));
        EXPECT_EQ(dialogs.asked.back().request.filter, QString::fromUtf8(c.filter));
        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Information, "添付ファイルを保存しました。"}}))
            << c.entry;

        prompt.messages.clear();
        // Replaces the saved attachment, so the second save meets an existing file.
        std::ofstream(out, std::ios::trunc) << "mine";
        Answer({out});  // the prompt answers No
        session.SaveAttachedDocument(c.kind, QString::fromUtf8(c.entry));
        EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Confirmation, kOverwrite}})) << c.entry;
        // The queued No to the overwrite question keeps "mine" in place.
        EXPECT_EQ(ReadFileBytes(out), ToBytes("mine")) << c.entry;
    }

    // A bracketed name stands for a file on disk, not for stored bytes: nothing to save.
    prompt.messages.clear();
    Answer({dir.File("bracket.pdf")});
    // A bracketed entry gets a single Warning; no file is written, and the slot does not take the
    // chosen name.
    session.SaveAttachedDocument(kPdfDocument, QStringLiteral("Script[1].pdf"));
    ASSERT_EQ(prompt.messages.size(), 1U);
    EXPECT_EQ(prompt.messages[0].kind, Kind::Warning);
    EXPECT_FALSE(fs::exists(dir.File("bracket.pdf")));
    EXPECT_NE(settings.ReadWorkString(WorkSlot::SavedPdf), Q(dir.File("bracket.pdf")));
}

// ---- The delivery check ------------------------------------------------------------

/// A session with a player whose loads the test ends; it records the check's reports.
class SessionCheck : public Session {
protected:
    // A second session with a player whose loads the test ends; the fixture's own session stays
    // unused here. Both check signals are recorded in events.
    SessionCheck()
    {
        checked.StartWatchDog();
        QObject::connect(&checked, &ConverterSession::CheckReady, [this](const ConverterCheck& check) {
            last = check;
            events.emplace_back("ready");
        });
        QObject::connect(&checked, &ConverterSession::CheckCleared, [this] {
            last.reset();
            events.emplace_back("cleared");
        });
    }

    /// Opens `path`, lets the player load it and waits for the check's result.
    const ConverterCheck& OpenChecked(const std::string& path)
    {
        // Clears events, so the "cleared" checked next comes from this open.
        events.clear();
        // OpenFile clears the check at once, but no result comes before the player's load ends.
        checked.OpenFile(Q(path));
        EXPECT_EQ(events, std::vector<std::string>{"cleared"});  // the check of the open file runs
        player.EndLoad(checked);
        EXPECT_TRUE(WaitFor([this] { return last.has_value(); }));
        EXPECT_TRUE(WaitFor([this] { return !checked.Loading(); }));
        // If no check ever came, an empty one is returned, so callers never read an empty
        // optional; the EXPECTs above have already failed by then.
        static const ConverterCheck none;
        return last ? *last : none;
    }

    // The rule of each finding, in the order the judgement lists them.
    static std::vector<check::RuleId> Rules(const ConverterCheck& check)
    {
        std::vector<check::RuleId> rules;
        for (const check::Finding& finding : check.judgement.findings) {
            rules.push_back(finding.rule);
        }
        return rules;
    }

    RecordingPlayer player;
    ConverterSession checked{SessionSeams{&prompt, &dialogs, &settings, nullptr, nullptr, &player}};
    std::optional<ConverterCheck> last;
    std::vector<std::string> events;
};

TEST_F(SessionCheck, shouldJudgeTheLoadedFileAsTheFileCheckDoes)
{
    using check::RuleId;
    using check::Verdict;
    using test::Joined;
    using test::Silence;
    using test::Sine;
    // Per case: the audio, extra record fields, the verdict expected and the failing rules.
    const struct {
        const char* name;
        test::Pcm span;
        std::map<std::string, std::string> fields;
        Verdict verdict;
        std::vector<RuleId> rules;
    } cases[] = {
        {"passing", test::PassingSpan(), {}, Verdict::Pass, {}},
        {"too loud",
         Joined({Silence(9600), Sine(1000.0, -14.0, 2.6), Silence(9600)}),
         {},
         Verdict::Fail,
         {RuleId::Loudness}},
        {"expired", test::PassingSpan(), {{"Limitation", "2001/02/03"}}, Verdict::Fail, {RuleId::Expiry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::WriteCommercial(dir.File(std::string(c.name) + ".wav"), c.span, c.fields);
        const ConverterCheck check = OpenChecked(path);
        EXPECT_EQ(check.judgement.verdict, c.verdict);
        EXPECT_EQ(Rules(check), c.rules);
        EXPECT_TRUE(check.rulesFile.isEmpty());

        // Reads the same file through the file check, with no rules given and today's date, so the
        // two paths can be compared figure by figure.
        const check::DeliveryReport read = check::CheckDeliveryFile(path, {}, check::Today());
        EXPECT_EQ(check.judgement.findings, read.judgement.findings);
        EXPECT_EQ(check.facts.loudness.integrated, read.facts.loudness.integrated);
        EXPECT_EQ(check.facts.loudness.truePeak, read.facts.loudness.truePeak);
        EXPECT_EQ(check.facts.headFrames, read.facts.headFrames);
        EXPECT_EQ(check.facts.tailFrames, read.facts.tailFrames);
        EXPECT_FALSE(check.facts.audioIncomplete);
        // The curve covers the span between the marks, a point every 100 ms.
        EXPECT_EQ(check.curve.firstFrame, check.facts.spanFrom);
        // At 48000 frames a second, 100 ms is 4800 frames; a 144000-frame span, for example, gives
        // 30 points.
        EXPECT_EQ(check.curve.points.size(), (check.facts.spanTo - check.facts.spanFrom) / 4800);
    }
    // Each case's file was loaded once.
    EXPECT_EQ(player.loads.size(), 3U);
}

TEST_F(SessionCheck, shouldJudgeTheRecordAgainWhenTheStationEditsWithoutMeasuringAgain)
{
    OpenChecked(test::WriteCommercial(dir.File("spot.wav"), test::PassingSpan()));
    ASSERT_EQ(last->judgement.verdict, check::Verdict::Pass);
    const check::LoudnessFigures measured = last->facts.loudness;

    // The record in memory now carries a date gone by: the next edit judges it.
    const std::string expired = "2001/02/03";
    // Changes the in-memory record directly, bypassing the session, so only a later judgement can
    // notice the date.
    const std::span<std::uint8_t> field =
        CmFieldBytes(checked.CurrentFile()->Summary.CmRecord, *FindCmField("Limitation"));
    // Copies the date's ten bytes over the start of the field; the rest of it is left as it was.
    std::copy(expired.begin(), expired.end(), field.begin());
    events.clear();
    // An edit judges the record again at once: "ready" alone, with no "cleared", shows that
    // nothing was measured again.
    checked.SetStationFields({QStringLiteral("CODE"), QString(), QString()});

    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->facts.expiry, expired);
    EXPECT_EQ(Rules(*last), std::vector{check::RuleId::Expiry});
    EXPECT_EQ(last->facts.loudness.integrated, measured.integrated);
    EXPECT_EQ(player.loads.size(), 1U);  // nothing loaded again
}

TEST_F(SessionCheck, shouldJudgeAgainByAChosenRulesFileAndKeepTheRulesWhenOneIsRefused)
{
    const std::string loud = test::WriteCommercial(
        dir.File("loud.wav"), test::Joined({test::Silence(9600), test::Sine(1000.0, -14.0, 2.6), test::Silence(9600)}));
    ASSERT_EQ(OpenChecked(loud).judgement.verdict, check::Verdict::Fail);

    const std::string lenient = dir.File("lenient.json");
    // These rules lower loudness to a warning, so the same loud file turns from Fail to Warn.
    test::WriteFileBytes(lenient, ToBytes(R"({"loudness": {"level": "warn"}})"));
    const std::string broken = dir.File("broken.json");
    // Invalid rules: "loudness" must be an object, and the refusal names the file and that reason.
    test::WriteFileBytes(broken, ToBytes(R"({"loudness": 3})"));

    Answer({lenient});
    events.clear();
    checked.ChooseRulesFile();
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].request.filter, QStringLiteral("JSON files (*.json)"));
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    EXPECT_EQ(last->judgement.verdict, check::Verdict::Warn);
    EXPECT_EQ(last->rulesFile, Q(lenient));
    EXPECT_EQ(settings.values[WorkSlot::RulesFile].toString(), Q(lenient));

    Answer({broken});
    events.clear();
    checked.ChooseRulesFile();
    // The refusal is a single Warning that names the file and the reason; no check signal follows.
    EXPECT_EQ(prompt.messages, (std::vector<Message>{{Kind::Warning, "判定ルールファイルを使用できません。\n" + broken
                                                                         + "\nloudness: not an object"}}));
    // The refused file changes nothing: the session and the slot still point at the lenient rules.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(checked.RulesFile(), Q(lenient));
    EXPECT_EQ(settings.values[WorkSlot::RulesFile].toString(), Q(lenient));

    // A session started later takes the rules file kept; a file refused by then leaves the built-in rules.
    EXPECT_EQ(ConverterSession(SessionSeams{&prompt, &dialogs, &settings}).RulesFile(), Q(lenient));
    // With the kept file no longer valid JSON, the next session falls back to the built-in rules.
    test::WriteFileBytes(lenient, ToBytes("{"));
    EXPECT_TRUE(ConverterSession(SessionSeams{&prompt, &dialogs, &settings}).RulesFile().isEmpty());

    // Going back to the built-in rules judges again at once (last is read without a wait) and
    // empties the slot.
    checked.UseBuiltInRules();
    EXPECT_EQ(last->judgement.verdict, check::Verdict::Fail);
    EXPECT_TRUE(last->rulesFile.isEmpty());
    EXPECT_TRUE(settings.values[WorkSlot::RulesFile].toString().isEmpty());
}

TEST_F(SessionCheck, shouldMeasureAgainWhenTheRulesChangeTheSilenceThreshold)
{
    OpenChecked(test::WriteCommercial(dir.File("spot.wav"), test::PassingSpan()));
    ASSERT_EQ(last->judgement.verdict, check::Verdict::Pass);
    const std::optional<std::uint64_t> head = last->facts.headFrames;

    // Above the -24 dBFS tone the whole span is silence.
    const std::string loudSilence = dir.File("threshold.json");
    // A threshold of -20 lies above the -24 dBFS tone, so the whole span counts as silence.
    test::WriteFileBytes(loudSilence, ToBytes(R"({"silenceThreshold": -20})"));
    Answer({loudSilence});
    events.clear();
    checked.ChooseRulesFile();
    // A threshold change measures again: the check is cleared first, and its result comes later.
    EXPECT_EQ(events, std::vector<std::string>{"cleared"});
    ASSERT_TRUE(WaitFor([this] { return last.has_value(); }));
    // Head silence fills the span, so headFrames equals spanTo - spanFrom and the file fails.
    EXPECT_EQ(last->facts.headFrames, last->facts.spanTo - last->facts.spanFrom);
    EXPECT_EQ(last->judgement.verdict, check::Verdict::Fail);

    // The built-in threshold brings back the first head length and Pass.
    checked.UseBuiltInRules();
    ASSERT_TRUE(WaitFor([this] { return last.has_value(); }));
    EXPECT_EQ(last->facts.headFrames, head);
    EXPECT_EQ(last->judgement.verdict, check::Verdict::Pass);
    // The second measurement ran on the loaded audio; the player still saw only one load.
    EXPECT_EQ(player.loads.size(), 1U);  // measured again, not loaded again
}

TEST_F(SessionCheck, shouldClearTheCheckWhenAnotherFileOpensAndDropTheResultOfTheFileBefore)
{
    const std::string first = test::WriteCommercial(dir.File("first.wav"), test::PassingSpan());
    const std::string second = test::WriteCommercial(dir.File("second.wav"), test::PassingSpan(3.0));
    OpenChecked(first);

    events.clear();
    // Opening the same file again still clears the check, and Check() stays empty until a result
    // comes.
    checked.OpenFile(Q(first));
    EXPECT_EQ(events, std::vector<std::string>{"cleared"});
    EXPECT_EQ(checked.Check(), nullptr);
    // For 300 ms only the "cleared" event is recorded, because the load is still pending.
    EXPECT_TRUE(StaysTrue([this] { return events.size() == 1; }, 300));  // nothing is judged before the load ends
    // The first file's result is still pending when the second open starts, so the session must
    // drop it.
    player.EndLoad(checked);  // its result is on its way to the GUI thread when the next open starts
    checked.OpenFile(Q(second));
    player.EndLoad(checked);
    ASSERT_TRUE(WaitFor([this] { return last.has_value(); }));
    // Exactly one "ready" arrives in the window, and it belongs to the second file.
    EXPECT_TRUE(StaysTrue([this] { return std::count(events.begin(), events.end(), "ready") == 1; }, 300));
    EXPECT_EQ(events.front(), "cleared");
    // The expected span is 48000 × 3.4 = 163200 frames, the second file's.
    EXPECT_EQ(last->facts.spanTo - last->facts.spanFrom, 48000U * 34 / 10);  // the second file's span
    ASSERT_NE(checked.Check(), nullptr);
    EXPECT_EQ(checked.Check()->facts.spanTo, last->facts.spanTo);
}

}  // namespace
}  // namespace keld::converter
