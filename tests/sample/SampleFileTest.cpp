// The sample-file writer: where its bext fields land, what it refuses or
// fails on (leaving no file behind), and a text conversion that cannot start.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "sample/SampleFile.h"

namespace keld::test {
namespace {

using sample::SampleResult;
using sample::SampleSpec;
using sample::SampleStatus;
using sample::WriteSampleFile;

// Returns the data of the first top-level "bext" chunk, or no bytes when there is none, so a
// missing chunk fails the size check below.
Bytes BextOf(const std::string& path)
{
    for (const ParsedChunk& chunk : TopChunks(ReadFileBytes(path))) {
        if (chunk.id == "bext") {
            return chunk.data;
        }
    }
    return {};
}

TEST(SampleFile, shouldFillTheBextFieldsAtTheirPlacesInTheData)
{
    TempDir dir;
    SampleSpec spec;
    spec.output = dir.File("mono.wav");
    spec.seconds = 1;
    spec.channels = 1;
    spec.rate = 44100;
    // Fields are given as Key=Value. The date is written with slashes and is expected in the data
    // with dashes.
    spec.fields = {"Remarks=spot remarks", "CreationDate=2027/01/05"};
    const SampleResult result = WriteSampleFile(spec);
    ASSERT_EQ(result.status, SampleStatus::Written) << result.message;

    const Bytes bext = BextOf(spec.output);
    ASSERT_EQ(bext.size(), kBextSize);
    struct Field {
        std::size_t offset;
        std::size_t width;
        std::string text;  ///< NUL bytes fill the rest of the field
    };
    // Each entry is an offset and width inside the bext data and the text expected there. The time
    // 10:00:00 is expected although the record gives only a date.
    const Field fields[] = {
        {0, 256, "spot remarks"},                                        // description
        {256, 32, "KELD sample"},                                        // originator
        {320, 10, "2027-01-05"},                                         // origination date, from the record
        {330, 8, "10:00:00"},                                            // origination time
        {602, 256, "A=PCM,F=44100,W=16,M=mono,T=keld make-sample\r\n"},  // coding history
    };
    for (const Field& field : fields) {
        const std::string stored(bext.begin() + static_cast<std::ptrdiff_t>(field.offset),
                                 bext.begin() + static_cast<std::ptrdiff_t>(field.offset + field.width));
        // For example, "spot remarks" has 12 characters, so it must be followed by 244 NUL bytes
        // to fill its 256.
        EXPECT_EQ(stored, field.text + std::string(field.width - field.text.size(), '\0')) << "at " << field.offset;
    }
    // The version is a little-endian 16-bit value at bytes 346 and 347; << binds tighter than |,
    // so the high byte is shifted before it is combined.
    EXPECT_EQ(bext[346] | bext[347] << 8, 1) << "version";
}

/// The 16-bit samples of the file's "data" chunk.
std::vector<std::int16_t> SamplesOf(const std::string& path)
{
    std::vector<std::int16_t> samples;
    for (const ParsedChunk& chunk : TopChunks(ReadFileBytes(path))) {
        // The id test in the loop condition means chunks other than "data" add nothing. The i + 1
        // bound drops a trailing odd byte, and each pair is read as little-endian.
        for (std::size_t i = 0; chunk.id == "data" && i + 1 < chunk.data.size(); i += 2) {
            samples.push_back(static_cast<std::int16_t>(chunk.data[i] | chunk.data[i + 1] << 8));
        }
    }
    return samples;
}

TEST(SampleFile, shouldPadTheJingleWithSilenceInsideTheCommercialAndScaleItsLevel)
{
    TempDir dir;
    SampleSpec spec;
    spec.channels = 1;
    spec.seconds = 0.5;
    spec.output = dir.File("plain.wav");
    ASSERT_EQ(WriteSampleFile(spec).status, SampleStatus::Written);
    spec.seconds = 1;
    spec.padSeconds = 0.25;
    spec.gainDb = -20;
    spec.output = dir.File("padded.wav");
    ASSERT_EQ(WriteSampleFile(spec).status, SampleStatus::Written);

    // The same half-second jingle, a tenth as loud, with a quarter second of
    // silence on each side inside the commercial.
    const std::vector<std::int16_t> plain = SamplesOf(dir.File("plain.wav"));
    const std::vector<std::int16_t> padded = SamplesOf(dir.File("padded.wav"));
    // Both files carry 24000 samples before and after the commercial: the plain file is 24000 +
    // 24000 + 24000 samples, the padded one 24000 + 48000 + 24000.
    ASSERT_EQ(plain.size(), 72000U);
    ASSERT_EQ(padded.size(), 96000U);
    for (std::size_t i = 0; i < padded.size(); ++i) {
        // The jingle starts after the 24000 lead samples and a 12000-sample pad. At i = 36000 it
        // lines up with plain[24000], the plain jingle's first sample, hence i - 12000.
        const bool inJingle = i >= 36000 && i < 60000;
        const double expected = inJingle ? plain[i - 12000] / 10.0 : 0.0;
        // -20 dB is a factor of ten in amplitude, and the 0.6 margin allows for rounding to whole
        // 16-bit values.
        ASSERT_NEAR(padded[i], expected, 0.6) << "at " << i;
    }
}

// Each case changes a valid spec in one way and gives the expected status and a piece of text the
// message must contain.
struct StopCase {
    const char* name;
    std::function<void(SampleSpec&, const TempDir&)> change;
    SampleStatus status;
    std::string reason;  ///< part of the message
};

// Gives Google Test the case name to print instead of a byte dump of the struct.
void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleFileStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(SampleFileStop, shouldSayWhyAndLeaveNoFile)
{
    TempDir dir;
    // These files exist so that cases can name a readable document, of the wrong kind or with a
    // .pdf name.
    WriteFileBytes(dir.File("notes.txt"), ToBytes("not a document"));
    WriteFileBytes(dir.File("spot.pdf"), ToBytes("%PDF-1.4"));
    SampleSpec spec;
    spec.output = dir.File("out.wav");
    spec.seconds = 1;
    GetParam().change(spec, dir);

    const SampleResult result = WriteSampleFile(spec);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.message.find(GetParam().reason), std::string::npos) << result.message;
    // Neither refusing nor failing may leave an output file.
    EXPECT_FALSE(std::filesystem::exists(spec.output));
}

// Refused covers spec checks made before any I/O; Failed covers reading a document or creating the
// output. Pads of 0.5 s on each side fill the whole 1 s commercial. The test names come from
// StopCase::name.
INSTANTIATE_TEST_SUITE_P(
    Specs, SampleFileStop,
    ::testing::Values(
        StopCase{"ThreeChannels", [](SampleSpec& s, const TempDir&) { s.channels = 3; }, SampleStatus::Refused,
                 "--channels"},
        StopCase{"UnknownKind", [](SampleSpec& s, const TempDir&) { s.kind = static_cast<sample::SampleKind>(4); },
                 SampleStatus::Refused, "--kind"},
        StopCase{"DocumentOfAnotherKind",
                 [](SampleSpec& s, const TempDir& d) {
                     s.documents = {{d.File("notes.txt"), kOtherDocument}};
                 },
                 SampleStatus::Refused, "notes.txt"},
        StopCase{"PdfNamedOtherwise",
                 [](SampleSpec& s, const TempDir& d) {
                     s.documents = {{d.File("notes.txt"), kPdfDocument}};
                 },
                 SampleStatus::Refused, "--pdf takes a file named *.pdf"},
        StopCase{"TenDocuments",
                 [](SampleSpec& s, const TempDir& d) {
                     s.documents.assign(10, {d.File("spot.pdf"), kPdfDocument});
                 },
                 SampleStatus::Refused, "at most 9"},
        StopCase{"PadsFillingTheCommercial", [](SampleSpec& s, const TempDir&) { s.padSeconds = 0.5; },
                 SampleStatus::Refused, "--pad"},
        StopCase{"NegativePad", [](SampleSpec& s, const TempDir&) { s.padSeconds = -0.1; }, SampleStatus::Refused,
                 "--pad"},
        StopCase{"GainAbove6", [](SampleSpec& s, const TempDir&) { s.gainDb = 6.5; }, SampleStatus::Refused, "--gain"},
        StopCase{"UnreadableDocument",
                 [](SampleSpec& s, const TempDir& d) {
                     s.documents = {{d.File("missing.pdf"), kPdfDocument}};
                 },
                 SampleStatus::Failed, "cannot read"},
        StopCase{"OutputInAMissingFolder",
                 [](SampleSpec& s, const TempDir& d) { s.output = d.File("missing/out.wav"); }, SampleStatus::Failed,
                 "cannot create"}),
    [](const auto& info) { return std::string(info.param.name); });

/// Takes every descriptor away, writes `spec` in a new thread (which opens
/// converters of its own) and ends the process with 0 when the writer failed
/// for the conversion and left no file, with 1 otherwise.
[[noreturn]] void WriteWithoutDescriptorsAndExit(const SampleSpec& spec)
{
    // Only the soft limit is set to 0, so any later open fails while the hard limit stays as it
    // was.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    SampleResult result;
    // The lambda captures result by reference, and join completes before result is read.
    std::thread([&] { result = WriteSampleFile(spec); }).join();
    // rfind with position 0 tests that the message begins with this text.
    const bool expected = result.status == SampleStatus::Failed
                          && result.message.rfind("the text conversion (CP932) could not be started: ", 0) == 0
                          && !std::filesystem::exists(spec.output);
    // _Exit ends the child at once, without running exit handlers or destructors, and reports the
    // verdict only through its code.
    std::_Exit(expected ? 0 : 1);
}

TEST(SampleFileDeathTest, shouldFailBeforeWritingWhenTheTextConversionCannotStart)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks need descriptors as well.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    TempDir dir;
    SampleSpec spec;
    spec.output = dir.File("out.wav");
    spec.seconds = 1;
    // In a child process: only it learns that a conversion could not be started.
    EXPECT_EXIT(WriteWithoutDescriptorsAndExit(spec), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace keld::test
