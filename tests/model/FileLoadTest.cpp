/*
 * Tests loading of wave files through LoadKeldFile and the KeldFile constructor: header checks and
 * their warnings, reading of the format, bext and CM record chunks, sorting into file kinds, and
 * the two ways of holding the file open. Each test file comes from KeldFileBuilder and is written
 * into a temporary folder, and the recording prompt captures every message the load shows.
 * Parameterised suites run CheckFile and FileKind over builder cases named for the condition each
 * one sets. The field readers CopyField and CmFieldText are tested last.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/CmRecordLayout.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"

namespace keld {
namespace {

using test::Bytes;
using test::KeldFileBuilder;
using test::RecordingPrompt;
using Kind = UserPrompt::Kind;

// Messages are compared verbatim, so these must match the loader's text exactly.
constexpr const char* kRiffMessage = "RIFF情報に異常があるか、処理できないファイルサイズです。処理を中止します。";
constexpr const char* kFormatMessage = "規定外のフォーマットです。処理を中止します。";
constexpr const char* kRateMessage = "規定外のサンプリング周波数です。処理を続けます。";

// FindCmField is dereferenced unchecked, so name must be a known field; the text stops at a NUL or
// the field width.
std::string Field(const KeldFile& file, std::string_view name)
{
    const CmField field = *FindCmField(name);
    return KeldFile::CopyField(field.Width, CmFieldBytes(file.Summary.CmRecord, field));
}

class FileLoad : public ::testing::Test {
protected:
    std::unique_ptr<KeldFile> Load(const KeldFileBuilder& builder)
    {
        return LoadKeldFile(builder.WriteTo(dir.File("f.wav")), prompt);
    }

    test::TempDir dir;
    RecordingPrompt prompt;
};

struct CheckCase {
    const char* name;
    KeldFileBuilder file;
    int result;
    std::vector<RecordingPrompt::Message> messages;
};

class FileChecks : public FileLoad, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FileChecks, shouldAcceptOrRefuseWithTheRightWarning)
{
    // Built directly rather than through LoadKeldFile so CheckFile can be called on its own;
    // kKeptOpen on an existing file gives state 1.
    KeldFile file(GetParam().file.WriteTo(dir.File("f.wav")), prompt, KeldFile::kKeptOpen);
    ASSERT_EQ(file.State(), 1);
    // 0 lets the load go on and -1 stops it.
    EXPECT_EQ(file.CheckFile(), GetParam().result);
    EXPECT_EQ(prompt.messages, GetParam().messages);
}

// 268435456 is 2 to the 28th: that RIFF size passes, one byte more is refused, and so is a size
// with the top bit set. A 44100 Hz rate warns but still returns 0, and a missing fmt chunk or a
// form other than WAVE gets the format warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileChecks,
    ::testing::Values(
        CheckCase{"largestRiffSize", KeldFileBuilder().Fmt().RiffSize(268435456U), 0, {}},
        CheckCase{
            "riffSizeOneTooLarge", KeldFileBuilder().Fmt().RiffSize(268435457U), -1, {{Kind::Warning, kRiffMessage}}},
        CheckCase{
            "riffSizeWithTopBit", KeldFileBuilder().Fmt().RiffSize(0x80000010U), -1, {{Kind::Warning, kRiffMessage}}},
        CheckCase{"floatingPoint", KeldFileBuilder().Fmt(2, 48000, 32, 3), -1, {{Kind::Warning, kFormatMessage}}},
        CheckCase{"noFormatChunk", KeldFileBuilder().Data(10), -1, {{Kind::Warning, kFormatMessage}}},
        CheckCase{"notWave", KeldFileBuilder().Form("AVI ").Fmt(), -1, {{Kind::Warning, kFormatMessage}}},
        CheckCase{"rate44100", KeldFileBuilder().Fmt(2, 44100), 0, {{Kind::Warning, kRateMessage}}},
        CheckCase{"pcm48000", KeldFileBuilder().Fmt(1, 48000).Data(4, 1), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileLoad, shouldRefuseAnEmptyFileAsNoWaveFormat)
{
    // Zero bytes hold no RIFF header at all, yet the loader shows the format warning, not the RIFF
    // one.
    test::WriteFileBytes(dir.File("empty.wav"), {});
    EXPECT_EQ(LoadKeldFile(dir.File("empty.wav"), prompt), nullptr);
    EXPECT_EQ(prompt.messages, (std::vector<RecordingPrompt::Message>{{Kind::Warning, kFormatMessage}}));
}

TEST_F(FileLoad, shouldReportAFileThatCannotBeOpenedWithoutAMessage)
{
    std::string error;
    // An open failure comes back through the error string, with no message to the user.
    EXPECT_EQ(LoadKeldFile(dir.File("missing.wav"), prompt, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(prompt.messages.empty());
    KeldFile file(dir.File("missing.wav"), prompt, KeldFile::kOpenPerOperation);
    // State 0 marks a per-operation file that could not be opened.
    EXPECT_EQ(file.State(), 0);
}

TEST_F(FileLoad, shouldReadEveryPartOfACmFile)
{
    const auto file = Load(KeldFileBuilder()
                               .BextChunk("備考あり")
                               .Fmt(2, 48000)
                               .Data(960)
                               .CmcdChunk({{"ClientName", "広告主"}, {"ItemNumber", "ABCDEFGHIJKLMNOP"}}, 7)
                               .Marks(0, 48, 96, 960));
    ASSERT_NE(file, nullptr);
    const KeldSummary& s = file->Summary;
    EXPECT_EQ(file->FileKind(), 1);
    EXPECT_EQ(s.Flags, kHasFormat | kHasBext | kHasCmRecord);
    EXPECT_EQ(s.FileName, "f.wav");
    EXPECT_EQ(s.RiffHeader.Id, MakeFourCC("RIFF"));
    EXPECT_EQ(s.RiffHeader.Form, MakeFourCC("WAVE"));
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(s.RiffHeader.Size, std::filesystem::file_size(dir.File("f.wav")) - 8);
    EXPECT_EQ(s.Format.Channels, 2);
    EXPECT_EQ(s.Format.SamplesPerSec, 48000U);
    // 48000 frames per second times BlockAlign 4, 2 channels of 2 bytes, gives 192000.
    EXPECT_EQ(s.Format.AvgBytesPerSec, 192000U);
    EXPECT_EQ(s.Format.BlockAlign, 4);
    // The file's first two bytes, "RI", read as a little-endian word.
    EXPECT_EQ(s.LeadWord, 'R' | 'I' << 8);
    // RIFF header 12, bext header 8 plus an 858-byte body, fmt header 8 plus 16, then the data
    // chunk's own 8-byte header: data starts at byte 910.
    EXPECT_EQ(s.DataPosition, 12U + 8 + 858 + 8 + 16 + 8);
    // 960 frames of 4 bytes each.
    EXPECT_EQ(s.DataSize, 960U * 4);
    EXPECT_EQ(KeldFile::CopyField(256, s.Bext), "備考あり");
    EXPECT_EQ(CmVersion(s.CmRecord), 7);
    EXPECT_EQ(Field(*file, "ClientName"), "広告主");
    EXPECT_EQ(Field(*file, "ItemNumber"), "ABCDEFGHIJKLMNOP");  // a full-width field has no NUL
    // One cue for each of the four marks.
    EXPECT_EQ(s.SummaryCueCount, 4);
    EXPECT_EQ(file->StandbyTime(), "00:00:00.00");
    // 0.001 s equals 48 samples at 48000 Hz.
    EXPECT_DOUBLE_EQ(s.CMActualLength, 0.001);
}

struct KindCase {
    const char* name;
    KeldFileBuilder file;
    int kind;
    std::uint32_t flags;
};

class FileKinds : public FileLoad, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKinds, shouldSortFilesByTheChunksTheyHold)
{
    const auto file = Load(GetParam().file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FileKind(), GetParam().kind);
    EXPECT_EQ(file->Summary.Flags, GetParam().flags);
}

// Kind 1 holds a CM record, 2 a bext without a record, 3 neither; the upper-case case shows chunk
// ids match regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileKinds,
    ::testing::Values(KindCase{"cmFile", KeldFileBuilder().Fmt().CmcdChunk({}), 1, kHasFormat | kHasCmRecord},
                      KindCase{"upperCaseChunks",
                               KeldFileBuilder().BextChunk("x", "BEXT").Fmt().CmcdChunk({}, 1, "CMCD"), 1,
                               kHasFormat | kHasBext | kHasCmRecord},
                      KindCase{"keldWithoutRecord", KeldFileBuilder().BextChunk("x").Fmt(), 2, kHasFormat | kHasBext},
                      KindCase{"plainWave", KeldFileBuilder().Fmt().Data(4), 3, kHasFormat}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileLoad, shouldTakeRecordVersionZeroAsOneHundredAndLeaveAMissingRecordZero)
{
    const auto withZero = Load(KeldFileBuilder().Fmt().CmcdChunk({{"CMTitle", "t"}}, 0));
    ASSERT_NE(withZero, nullptr);
    // A stored version of 0 is read as 100.
    EXPECT_EQ(CmVersion(withZero->Summary.CmRecord), 100);

    const auto without = Load(KeldFileBuilder().BextChunk("").Fmt().Data(2));
    ASSERT_NE(without, nullptr);
    CmRecordImage expected{};
    // Without a CMCD chunk the record is all zero except for version 100.
    SetCmVersion(expected, 100);
    EXPECT_EQ(without->Summary.CmRecord, expected);
}

TEST_F(FileLoad, shouldKeepOnlyTheFirst858BytesOfALongBextAndReadAShortOneWhole)
{
    Bytes longBext(1000, 0);
    longBext[0] = 'A';
    // Index 857 is the last byte kept and 858 the first one dropped.
    longBext[857] = 'Z';
    longBext[858] = 'X';
    auto file = Load(KeldFileBuilder().Chunk({"bext", longBext, {}, true}).Fmt());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Summary.Bext[857], 'Z');
    // Byte 1 is NUL, so the 256-byte copy stops after "A".
    EXPECT_EQ(KeldFile::CopyField(256, file->Summary.Bext), "A");

    file = Load(KeldFileBuilder().Chunk({"bext", test::ToBytes("short"), {}, true}).Fmt());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(KeldFile::CopyField(256, file->Summary.Bext), "short");
    EXPECT_EQ(file->Summary.Bext[5], 0);  // the rest stays zero, the next chunk is not read
}

TEST_F(FileLoad, shouldLoadWhatCanBeReadFromATruncatedFile)
{
    Bytes bytes = KeldFileBuilder().BextChunk("remarks").Fmt().Data(100).CmcdChunk({{"CMTitle", "cut"}}).Build();
    bytes.resize(bytes.size() - 2048 + 10);  // the file ends 10 bytes into the CM record
    test::WriteFileBytes(dir.File("cut.wav"), bytes);
    const auto file = LoadKeldFile(dir.File("cut.wav"), prompt);
    ASSERT_NE(file, nullptr);
    // Still kind 1, but the part-read record counts as missing: CMTitle is empty and the version
    // is 100, while the bext before it is read whole.
    EXPECT_EQ(file->FileKind(), 1);
    EXPECT_EQ(Field(*file, "CMTitle"), "");
    EXPECT_EQ(CmVersion(file->Summary.CmRecord), 100);
    EXPECT_EQ(KeldFile::CopyField(256, file->Summary.Bext), "remarks");
}

TEST_F(FileLoad, shouldOpenThePerOperationFileOnlyInsideEachRead)
{
    const std::string path = KeldFileBuilder().BextChunk("x").Fmt().WriteTo(dir.File("v.wav"));
    KeldFile file(path, prompt, KeldFile::kOpenPerOperation);
    // State 2 marks a per-operation file that opened; it stays 2 after the read, so each read
    // opens the path anew.
    EXPECT_EQ(file.State(), 2);
    EXPECT_EQ(file.ReadFormat(), 1);
    EXPECT_EQ(file.State(), 2);

    std::filesystem::remove(path);  // the medium is taken out
    // The next read has to reopen the removed path, so it returns 0 and the state drops to 0.
    EXPECT_EQ(file.ReadBext(), 0);
    EXPECT_EQ(file.State(), 0);
    EXPECT_EQ(file.Summary.Format.SamplesPerSec, 48000U);  // what was read stays

    KeldFile kept(KeldFileBuilder().Fmt().WriteTo(dir.File("k.wav")), prompt, KeldFile::kKeptOpen);
    EXPECT_EQ(kept.State(), 1);
    std::filesystem::remove(dir.File("k.wav"));
    // The descriptor held open still reads the file after its name is removed, as POSIX keeps an
    // open unlinked file readable.
    EXPECT_EQ(kept.ReadFormat(), 1);  // the kept-open file is still readable
}

/// Counts the reports that reach it.
class CountingProgress final : public ProgressSink {
public:
    // Only Begin and SetProgress are counted; the other calls do nothing.
    void Begin(std::string_view) override { ++begins; }
    void SetProgress(int) override { ++positions; }
    void Hide() override {}
    void ProcessEvents() override {}
    void StartDelayTimer() override {}

    int begins = 0;
    int positions = 0;
};

TEST_F(FileLoad, shouldGiveTheLoadedFileItsProgressSink)
{
    CountingProgress progress;
    const std::string source = KeldFileBuilder().Fmt().Data(960).WriteTo(dir.File("p.wav"));
    // No error string is wanted; the sink is the fourth argument.
    const auto file = LoadKeldFile(source, prompt, nullptr, &progress);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(progress.begins, 0);  // the load itself reports nothing
    // The save below follows BuildChunkMap and RefreshImages on the same source.
    file->BuildChunkMap(source);
    file->RefreshImages();
    ASSERT_EQ(file->WriteKeldFile(dir.File("saved.wav"), source, 3), 0);
    // One Begin from the save shows the sink handed over at load time reached it.
    EXPECT_EQ(progress.begins, 1);  // the save reports where the load put it
    EXPECT_GT(progress.positions, 0);
}

TEST(CopyField, shouldStopAtTheFirstNulOrTheWidth)
{
    const std::uint8_t full[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    EXPECT_EQ(KeldFile::CopyField(16, full), "ABCDEFGHIJKLMNOP");
    // A width below the text length cuts the text.
    EXPECT_EQ(KeldFile::CopyField(4, full), "ABCD");
    const std::uint8_t shortText[16] = {'A', 'B'};
    EXPECT_EQ(KeldFile::CopyField(16, shortText), "AB");
    const std::vector<std::uint8_t> wide(600, 'w');
    // Even with a width of 600 the text is capped at 511 bytes.
    EXPECT_EQ(KeldFile::CopyField(600, wide).size(), 511U);
}

TEST(CmFieldText, shouldGiveTheNamedFieldUpToItsFirstNulOrItsWidth)
{
    CmRecordImage record{};
    record.fill('x');  // every neighbour of a field is text that must not leak in
    StoreField(CmFieldBytes(record, *FindCmField("CMLength")), "30");
    StoreField(CmFieldBytes(record, *FindCmField("ClientName")), std::string(64, 'c'));
    // Fields left full of 'x' read at their full width, 16 for ProductionCode and 128 for Item36,
    // since no NUL ends them; an unknown or wrongly cased name gives an empty string.
    const std::pair<const char*, std::string> cases[] = {
        {"CMLength", "30"},
        {"ClientName", std::string(64, 'c')},
        {"ProductionCode", std::string(16, 'x')},  // right after the version bytes
        {"Item36", std::string(128, 'x')},         // the last field
        {"NoSuchField", ""},
        {"clientname", ""},  // names are spelled exactly
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(CmFieldText(record, name), text) << name;
    }
}

}  // namespace
}  // namespace keld
