// The viewer's folder scan: which files are listed, in which order, and the
// signatures that the watchdog compares.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "scan/FolderScan.h"

namespace keld::test {
namespace {

using scan::FileKindOf;
using scan::FileSignature;
using scan::FolderChanged;
using scan::ScanFiles;
using scan::ScanSignatures;

/// A small KELD file of `rate` Hz and format `tag`, with a ClientName.
void WriteWave(const std::string& path, std::uint32_t rate = 48000, std::uint16_t tag = 1,
               const std::string& clientUtf8 = "")
{
    // Two channels of 16 bits make 4-byte frames, so the data chunk holds 4 frames of 4 bytes
    // each.
    KeldFileBuilder builder;
    builder.Fmt(2, rate, 16, tag).Data(4);
    // An empty client name leaves the CM record chunk out entirely rather than storing an empty
    // field.
    if (!clientUtf8.empty()) {
        // The record holds CP932 text, so the UTF-8 name is converted first and the converted
        // value is dereferenced.
        builder.CmcdChunk({{"ClientName", *cp932::FromUtf8(clientUtf8)}});
    }
    builder.WriteTo(path);
}

// Gives the file names of the listed files in the order the scan put them.
std::vector<std::string> ListedNames(const scan::ScanOutcome& outcome)
{
    std::vector<std::string> names;
    for (const auto& file : outcome.files) {
        names.push_back(file->Summary.FileName);
    }
    return names;
}

/// The path items of signatures.
std::vector<std::string> SignedNames(const std::vector<std::string>& signatures)
{
    std::vector<std::string> names;
    for (const std::string& signature : signatures) {
        // The first comma-text item of a signature is the file's path, and NameOf reduces it to a
        // name that can be compared with the names written.
        names.push_back(NameOf(SplitCommaText(signature).at(0)));
    }
    return names;
}

/// The opener of a file on disk, failing for the names in `failing`.
scan::OpenerFactory FailingFor(std::vector<std::string> failing)
{
    // The failing decision is made once per path, by file name rather than full path, when the
    // opener is created. A failing opener sets the error to "locked" and returns null, which the
    // scan treats as an unopenable file.
    return [failing = std::move(failing)](const std::string& path) -> KeldFile::SourceOpener {
        const bool fails = std::find(failing.begin(), failing.end(), NameOf(path)) != failing.end();
        return [path, fails](std::string* error) -> std::unique_ptr<ByteSource> {
            if (fails) {
                *error = "locked";
                return nullptr;
            }
            return OpenFileSource(path, error);
        };
    };
}

/// How often a file was opened and read, and how many bytes were read of it.
struct SourceUse {
    // Opens are counted by the opener, while reads and bytes are counted by CountedSource on each
    // ReadAt.
    int opens = 0;
    int reads = 0;
    std::uint64_t bytes = 0;
};

/// A file on disk whose reads are counted.
class CountedSource final : public ByteSource {
public:
    // use_ is a reference into the caller's map, so that map must outlive every source made from
    // it.
    CountedSource(std::unique_ptr<ByteSource> file, SourceUse& use) : file_(std::move(file)), use_(use) {}

    std::uint64_t Size() const override { return file_->Size(); }
    int Descriptor() const override { return file_->Descriptor(); }
    // Counts the bytes actually returned, so a short read adds its real length rather than the
    // requested count.
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        const std::size_t got = file_->ReadAt(offset, destination, count);
        ++use_.reads;
        use_.bytes += got;
        return got;
    }

private:
    std::unique_ptr<ByteSource> file_;
    SourceUse& use_;
};

/// The opener of a file on disk that counts its use in `uses` by file name.
scan::OpenerFactory CountingFor(std::map<std::string, SourceUse>& uses)
{
    // uses[NameOf(path)] creates the entry when the opener is made, so a file given an opener but
    // never opened shows zero opens. std::map references stay valid across later inserts, so
    // capturing &use holds for the opener's life.
    return [&uses](const std::string& path) -> KeldFile::SourceOpener {
        return [path, &use = uses[NameOf(path)]](std::string* error) -> std::unique_ptr<ByteSource> {
            ++use.opens;
            std::unique_ptr<ByteSource> file = OpenFileSource(path, error);
            // A failed open passes null through, with the error left as OpenFileSource set it.
            return file ? std::make_unique<CountedSource>(std::move(file), use) : nullptr;
        };
    };
}

// Each test gets a fresh temporary folder. Folder() adds the trailing separator that the tests
// keep when they append "missing/".
class FolderScan : public ::testing::Test {
protected:
    // Folder path with a trailing separator, in the form the tests pass to ScanFiles and
    // ScanSignatures.
    std::string Folder() const { return dir_.Path() + "/"; }
    std::string File(const std::string& name) const { return dir_.File(name); }

    TempDir dir_;
    // Collects messages shown to the user, and several tests expect it to stay empty.
    RecordingPrompt prompt_;
};

// Kind 1 is .wav and kind 2 is .bwf, in any letter case, and 0 is anything else. Only the last
// four characters decide, so ".WAV" counts while "a.wave" and "a.wav.txt" do not.
TEST(FileKind, shouldTellWaveAndBroadcastWaveByTheLastFourCharacters)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"a.WAV", 1}, {"a.wav", 1}, {"x.WaV", 1}, {".WAV", 1},      {".bwf", 2},  {"B.bwf", 2},
        {"a.wa", 0},  {"WAV", 0},   {"", 0},      {"a.wav.txt", 0}, {"a wav", 0}, {"a.wave", 0},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(FileKindOf(name), kind) << name;
    }
}

// The directory named d.wav and the .txt file are left out, but the hidden file is kept. The order
// ignores case, so 'a' sorts before 'B'.
TEST_F(FolderScan, shouldListWaveAndBwfFilesInNameOrderIgnoringCaseAndHiddenOnesToo)
{
    WriteWave(File("B.bwf"));
    WriteWave(File("a.WAV"));
    WriteWave(File(".hidden.wav"));
    WriteWave(File("c.txt"));
    std::filesystem::create_directory(File("d.wav"));

    const scan::ScanOutcome outcome = ScanFiles(Folder(), prompt_);

    EXPECT_EQ(ListedNames(outcome), (std::vector<std::string>{".hidden.wav", "a.WAV", "B.bwf"}));
    EXPECT_EQ(SignedNames(outcome.signatures), (std::vector<std::string>{".hidden.wav", "a.WAV", "B.bwf"}));
    EXPECT_EQ(outcome.files.at(0)->OpenMode(), KeldFile::kOpenPerOperation);
    EXPECT_EQ(outcome.files.at(0)->State(), 2) << "no listed file stays open";
    EXPECT_TRUE(prompt_.messages.empty());
}

// "a.wa" ends in "a.wa" and "wav" has only three characters, so neither ends in an extension.
// ".bwf" sorts before ".WAV" because b comes before w regardless of case.
TEST_F(FolderScan, shouldTakeNamesOfFourCharactersOnlyWhenTheyAreTheExtension)
{
    WriteWave(File(".WAV"));
    WriteWave(File(".bwf"));
    WriteWave(File("a.wa"));
    WriteWave(File("wav"));

    const scan::ScanOutcome outcome = ScanFiles(Folder(), prompt_);

    EXPECT_EQ(ListedNames(outcome), (std::vector<std::string>{".bwf", ".WAV"}));
    EXPECT_EQ(outcome.signatures.size(), 2U);
}

// a.wav has the wrong rate, b.bwf has format tag 3, and d.wav cannot be opened. All three are
// still signed, because signatures cover every candidate name whatever its content.
TEST_F(FolderScan, shouldLeaveOutOtherRatesCompressedAndUnopenableFilesButSignThem)
{
    WriteWave(File("a.wav"), 44100);
    WriteWave(File("b.bwf"), 48000, 3);
    WriteWave(File("c.wav"));
    WriteWave(File("d.wav"));
    WriteWave(File("e.wav"), 48000, 1);

    const scan::ScanOutcome outcome = ScanFiles(Folder(), prompt_, FailingFor({"d.wav"}));

    EXPECT_EQ(ListedNames(outcome), (std::vector<std::string>{"c.wav", "e.wav"}));
    EXPECT_EQ(SignedNames(outcome.signatures), (std::vector<std::string>{"a.wav", "b.bwf", "c.wav", "d.wav", "e.wav"}));
    EXPECT_TRUE(prompt_.messages.empty()) << "no message for a left-out file";
}

// In case one, a.wav is refused for its rate, so b.wav is the first listed. In case two, a and b
// are refused and c cannot be opened, so b is the last opened. In case three, nothing opens and
// the name stays empty.
TEST_F(FolderScan, shouldTakeTheAdvertiserOfTheFirstListedFileElseOfTheLastOpenedOne)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::uint32_t, std::string>> files;  // name, rate, client
        std::vector<std::string> unopenable;
        std::string advertiser;
    };
    const std::vector<Case> cases = {
        {"first listed after a refused one",
         {{"a.wav", 44100, "アルファ"}, {"b.wav", 48000, "ベータ商事"}, {"c.wav", 48000, "ガンマ"}},
         {},
         "ベータ商事"},
        {"none listed: last opened",
         {{"a.wav", 44100, "アルファ"}, {"b.wav", 44100, "ベータ商事"}, {"c.wav", 48000, "ガンマ"}},
         {"c.wav"},
         "ベータ商事"},
        {"none opened", {{"a.wav", 48000, "アルファ"}}, {"a.wav"}, ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder so files of earlier cases do not mix in, while prompt_ is
        // shared.
        TempDir dir;
        for (const auto& [name, rate, client] : c.files) {
            WriteWave(dir.File(name), rate, 1, client);
        }
        const scan::ScanOutcome outcome = ScanFiles(dir.Path() + "/", prompt_, FailingFor(c.unopenable));
        EXPECT_EQ(cp932::ToUtf8(outcome.advertiserNameCp932), c.advertiser) << c.name;
    }
}

TEST_F(FolderScan, shouldListEveryAcceptedFileOfALargeFolderAndSignAllCandidates)
{
    // One image is written 300 times: mono, 48 kHz, one frame of one channel.
    const Bytes bytes = KeldFileBuilder().Fmt(1, 48000).Data(1, 1).Build();
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // Zero padding to three digits makes name order equal number order, so index i holds
        // f<i>.wav.
        std::snprintf(name, sizeof name, "f%03d.wav", i);
        WriteFileBytes(File(name), bytes);
    }
    // The 44.1 kHz file is not listed but is still signed, which gives 300 listed files against
    // 301 signatures.
    WriteFileBytes(File("x44k.wav"), KeldFileBuilder().Fmt(1, 44100).Data(1, 1).Build());

    const scan::ScanOutcome outcome = ScanFiles(Folder(), prompt_);

    ASSERT_EQ(outcome.files.size(), 300U);
    EXPECT_EQ(outcome.files.front()->Summary.FileName, "f000.wav");
    EXPECT_EQ(outcome.files[256]->Summary.FileName, "f256.wav");
    EXPECT_EQ(outcome.files.back()->Summary.FileName, "f299.wav");
    EXPECT_EQ(outcome.signatures.size(), 301U);
}

TEST_F(FolderScan, shouldReadAListedFileOnOneOpeningInAtMostTwoReads)
{
    constexpr std::uint32_t kSecond = 48000;
    // The same record chunks go to both builders, and chunk order follows call order. a.wav gets
    // them before its data and b.wav after it. Standby at 4800 frames is 0.1 s at 48 kHz, and end
    // minus standby is 720000 frames, or 15000 ms.
    const auto record = [](KeldFileBuilder& builder) -> KeldFileBuilder& {
        return builder.BextChunk("remarks")
            .CmcdChunk({{"ClientName", "Client"}, {"CMTitle", "Title"}})
            .Marks(0, 4800, 4800 + 15 * kSecond, 4800 + 15 * kSecond);
    };
    KeldFileBuilder recordFirst;
    record(recordFirst.Fmt()).Data(kSecond).WriteTo(File("a.wav"));
    KeldFileBuilder dataFirst;
    record(dataFirst.Fmt().Data(kSecond)).WriteTo(File("b.wav"));
    std::map<std::string, SourceUse> uses;

    const scan::ScanOutcome outcome = ScanFiles(Folder(), prompt_, CountingFor(uses));

    ASSERT_EQ(ListedNames(outcome), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(outcome.advertiserNameCp932, "Client");
    for (const auto& file : outcome.files) {
        const std::string& name = file->Summary.FileName;
        EXPECT_EQ(file->State(), 2) << name;
        EXPECT_EQ(file->FileKind(), 1) << name;
        EXPECT_EQ(CmFieldText(file->Summary.CmRecord, "CMTitle"), "Title") << name;
        EXPECT_EQ(file->Summary.Cues().size(), 4U) << name;
        EXPECT_EQ(file->StandbyTime(), "00:00:00.10") << name;
        EXPECT_EQ(file->CMActualMilliseconds(), 15000) << name;
        // 48000 frames of two 16-bit channels make 48000 × 4 = 192000 bytes.
        EXPECT_EQ(file->Summary.DataSize, kSecond * 4) << name;
        EXPECT_EQ(uses[name].opens, 1) << name;
    }
    // a.wav's data chunk is last, so its samples start the data size before the end of the file.
    EXPECT_EQ(outcome.files[0]->Summary.DataPosition, ReadFileBytes(File("a.wav")).size() - kSecond * 4);
    // The 12-byte RIFF header, the 8-byte fmt header, a 16-byte fmt body and the 8-byte data
    // header give 44.
    EXPECT_EQ(outcome.files[1]->Summary.DataPosition, 12U + 8 + 16 + 8);
    EXPECT_LE(uses["a.wav"].reads, 2);
    EXPECT_LE(uses["a.wav"].bytes, 8192U) << "the record lies in the first block";
    EXPECT_LE(uses["b.wav"].reads, 2) << "the first block and the record after the data";
}

// ScanSignatures gives no value for a folder it cannot list, while ScanFiles gives empty lists.
TEST_F(FolderScan, shouldGiveNothingForAFolderThatCannotBeListed)
{
    EXPECT_FALSE(ScanSignatures(Folder() + "missing/").has_value());
    const scan::ScanOutcome outcome = ScanFiles(Folder() + "missing/", prompt_);
    EXPECT_TRUE(outcome.files.empty());
    EXPECT_TRUE(outcome.signatures.empty());
}

// A readable folder gives an empty reason and lists a.wav. A missing folder gives the ENOENT text.
// A file path with a trailing separator gives the ENOTDIR text.
TEST_F(FolderScan, shouldTellWhyAFolderCannotBeListed)
{
    WriteWave(File("a.wav"));
    const std::pair<std::string, std::string> cases[] = {
        {Folder(), ""},
        {Folder() + "missing/", std::strerror(ENOENT)},
        {File("a.wav") + "/", std::strerror(ENOTDIR)},
    };
    for (const auto& [folder, reason] : cases) {
        const scan::ScanOutcome outcome = ScanFiles(folder, prompt_);
        EXPECT_EQ(outcome.readError, reason) << folder;
        EXPECT_EQ(outcome.files.size(), reason.empty() ? 1U : 0U) << folder;
    }
}

// b.wav is refused for its rate and "c, d.bwf" is not a wave at all, yet both scans sign them the
// same.
TEST_F(FolderScan, shouldGiveTheLightScanTheSameSignaturesAsTheFullScan)
{
    WriteWave(File("b.wav"), 44100);
    WriteWave(File("A.wav"));
    WriteFileBytes(File("c, d.bwf"), ToBytes("not a wave"));

    const auto light = ScanSignatures(Folder());

    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(*light, ScanFiles(Folder(), prompt_).signatures);
    // The quoted signature sorts first.
    EXPECT_EQ(SplitCommaText(light->front()).at(0), File("c, d.bwf")) << "the path is read back from the comma text";
}

TEST_F(FolderScan, shouldChangeTheSignatureWithTheSizeOrTheWriteTime)
{
    const std::string path = File("a.wav");
    WriteFileBytes(path, Bytes(100, 1));
    // The stamp is kept so that after the rewrite the time can be reset to the touched value,
    // leaving size as the only difference.
    const auto stamp = std::filesystem::last_write_time(path);
    const std::string before = FileSignature(path);
    EXPECT_EQ(FileSignature(path), before);
    // The third item of a signature is the size in bytes.
    EXPECT_EQ(SplitCommaText(before).at(2), "100");

    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(2));
    const std::string touched = FileSignature(path);
    EXPECT_NE(touched, before);

    WriteFileBytes(path, Bytes(101, 1));
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(2));
    EXPECT_NE(FileSignature(path), touched) << "same time, other size";

    // A file that does not exist gets a size of -1.
    EXPECT_EQ(SplitCommaText(FileSignature(File("gone.wav"))).at(2), "-1");
}

/// The watchdog's decision between the last full scan and a light scan.
TEST_F(FolderScan, shouldCountAChangeOnlyForALargeFirstChangedFileOrAnotherCountWhenAllFilesOpen)
{
    // Sizes of 10, 2906 and 2907 bytes sit on either side of the point where a first changed file
    // counts as a change.
    WriteFileBytes(File("a.wav"), Bytes(10, 0));
    WriteFileBytes(File("b.wav"), Bytes(2906, 0));
    WriteFileBytes(File("c.wav"), Bytes(2907, 0));
    const std::string a = FileSignature(File("a.wav"));
    const std::string b = FileSignature(File("b.wav"));
    const std::string c = FileSignature(File("c.wav"));
    // The old signatures keep the path but carry another time and a size of 12, so they differ
    // from the files on disk.
    const std::string oldB = JoinCommaText({File("b.wav"), "1.000000000", "12"});
    const std::string oldC = JoinCommaText({File("c.wav"), "1.000000000", "12"});
    // The whole signature is upper-cased, path included, to show that the comparison ignores ASCII
    // case.
    std::string upperA = a;
    std::transform(upperA.begin(), upperA.end(), upperA.begin(),
                   [](char ch) { return static_cast<char>(std::toupper(ch)); });
    const auto opensAll = [](const std::string&) {
        return true;
    };
    // Refuses a.wav only, the file present in the watch list but missing from the old list in the
    // added-file case.
    const auto blocksA = [this](const std::string& path) {
        return path != File("a.wav");
    };

    struct Case {
        const char* name;
        std::vector<std::string> signatures;
        std::vector<std::string> watch;
        scan::OpenTest opens;
        bool changed;
    };
    // In the third case b differs first and its current size is 2906, so there is no change. In
    // the fourth, c differs first at 2907, so there is. In the fifth, only b is weighed even
    // though c changed too. A count change counts only when every file opens. The empty OpenTest
    // in the last case opens the real files, which succeed.
    const std::vector<Case> cases = {
        {"same lists", {a, b, c}, {a, b, c}, opensAll, false},
        {"differ only in ASCII case", {upperA, b, c}, {a, b, c}, opensAll, false},
        {"first changed file has 2906 bytes", {a, oldB, c}, {a, b, c}, opensAll, false},
        {"first changed file has 2907 bytes", {a, b, oldC}, {a, b, c}, opensAll, true},
        {"only the first differing pair counts", {a, oldB, oldC}, {a, b, c}, opensAll, false},
        {"a file was added", {a, b}, {a, b, c}, opensAll, true},
        {"a file was removed", {a, b, c}, {a, b}, opensAll, true},
        {"a file was added while another cannot be opened", {b, c}, {a, b, c}, blocksA, false},
        {"real open test", {a, b}, {a, b, c}, {}, true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FolderChanged(test.signatures, test.watch, test.opens), test.changed) << test.name;
    }
}

}  // namespace
}  // namespace keld::test
