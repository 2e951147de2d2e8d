// keld info: the summary of make-sample files and of hand-built files, and the
// files that the checks refuse.
#include <filesystem>
#include <memory>
#include <optional>

#include "CliTestSupport.h"
#include "model/CmRecordLayout.h"

namespace keld::test {
namespace {

// Keys are listed in the order items() yields them, so comparing against a vector checks the order
// as well as the set of keys.
std::vector<std::string> Keys(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

/// The rest of the first line of `text` that starts with `caption`, blanks
/// after the caption removed; empty when no line starts with it.
std::optional<std::string> Row(const std::string& text, const std::string& caption)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        // find returns npos when the last line has no LF, and min clamps that to the text's end so
        // the last line is still examined.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.rfind(caption, 0) == 0) {
            const std::string rest = line.substr(caption.size());
            // When the rest is all blanks or empty, find_first_not_of gives npos, and min turns it
            // into rest.size(), which yields an empty string rather than throwing.
            return rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
        }
        // On the last line end equals text.size(), so begin passes the end and the loop stops with
        // nullopt.
        begin = end + 1;
    }
    return std::nullopt;
}

// Each of these strings is passed to make-sample and then expected back unchanged from info, so
// each checks a round trip through the file.
constexpr std::string_view kTitle = "みなと　冬の新商品";
constexpr std::string_view kFullItemNumber = "あいうえおかきく";  // 16 bytes in CP932: the whole field
constexpr std::string_view kRemarks = "差し替え版（12/01）";
constexpr std::string_view kPdfBytes = "%PDF-1.4\n%%EOF\n";
constexpr std::string_view kCsvBytes = "date,time\r\n2026/12/15,07:59\r\n";

/// One 15-second CM file with a PDF, a CSV and Japanese fields, made once.
class CliInfoOfCmFile : public ::testing::Test {
protected:
    // This runs once for the suite, so every CliInfoOfCmFile test reads the same file. The PDF and
    // CSV are written first because make-sample takes their paths as arguments.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        pdf_ = WriteText(dir_->File("spot.pdf"), kPdfBytes);
        csv_ = WriteText(dir_->File("air.csv"), kCsvBytes);
        sample_ =
            MakeSample(dir_->File("spot.wav"),
                       {"--pdf", pdf_, "--csv", csv_, "--field", "CMTitle=" + std::string(kTitle), "--field",
                        "ItemNumber=" + std::string(kFullItemNumber), "--field", "Remarks=" + std::string(kRemarks)});
    }
    // This destroys the shared TempDir after the suite's last test.
    static void TearDownTestSuite() { dir_.reset(); }

    // The members are static so the file made in SetUpTestSuite outlives each single test.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string pdf_;
    static inline std::string csv_;
    static inline std::string sample_;
};

TEST_F(CliInfoOfCmFile, shouldPrintTheWholeSummaryAsOneJsonObjectWithItsKeysInOrder)
{
    const ProcessResult result = RunKeld({"info", sample_, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Json info = Json::parse(result.out);

    // The whole summary is one object whose thirteen keys must come in exactly this order.
    EXPECT_EQ(Keys(info),
              (std::vector<std::string>{"path", "fileName", "kind", "riff", "format", "data", "cues", "marks",
                                        "cmActualLength", "lengthAlarm", "record", "remarks", "documents"}));
    EXPECT_EQ(info["path"], sample_);
    EXPECT_EQ(info["fileName"], "spot.wav");
    EXPECT_EQ(info["kind"], 1);
    const Bytes bytes = ReadFileBytes(sample_);
    // The RIFF size counts every byte after the 8-byte id and size fields, so it is the file size
    // minus 8.
    EXPECT_EQ(info["riff"], (Json{{"id", "RIFF"}, {"size", bytes.size() - 8}, {"form", "WAVE"}}));
    EXPECT_EQ(info["format"], (Json{{"formatTag", 1},
                                    {"channels", 2},
                                    {"samplesPerSec", 48000},
                                    {"avgBytesPerSec", 192000},
                                    {"blockAlign", 4},
                                    {"bitsPerSample", 16}}));

    // 16 s of stereo frames: half a second, the 15-second commercial, half a second.
    ASSERT_EQ(Keys(info["data"]), (std::vector<std::string>{"position", "size"}));
    // 16 s × 48000 frames × 4 bytes per stereo frame gives 3,072,000 bytes.
    EXPECT_EQ(info["data"]["size"], 16 * 48000 * 4);
    const auto position = info["data"]["position"].get<std::size_t>();
    // This guards the subtraction below from wrapping around: the 8 bytes before position must be
    // the "data" id and its 32-bit size.
    ASSERT_GE(position, 8U);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(position) - 8,
                          bytes.begin() + static_cast<std::ptrdiff_t>(position) - 4),
              "data");
    EXPECT_EQ(U32At(bytes, position - 4), 16U * 48000 * 4);

    const auto mark = [](std::int64_t offset, const char* time) {
        return Json{{"offset", offset}, {"time", time}};
    };
    // Offsets count frames at 48 kHz. 24000 is 0.5 s, 744000 is 15.5 s and 768000 is 16 s. End
    // minus standby is 720000 frames, which is the 15.0 s expected below.
    EXPECT_EQ(info["marks"], (Json{{"start", mark(0, "00:00:00.00")},
                                   {"standby", mark(24000, "00:00:00.50")},
                                   {"end", mark(744000, "00:00:15.50")},
                                   {"stop", mark(768000, "00:00:16.00")}}));
    EXPECT_EQ(info["cmActualLength"], 15.0);
    // The measured 15 s agrees with the nominal CMLength of "15", so no alarm is raised.
    EXPECT_EQ(info["lengthAlarm"], false);

    const Json& record = info["record"];
    // The record lists Version first, then every field of kCmFields in table order.
    std::vector<std::string> recordKeys = {"Version"};
    for (const CmField& field : kCmFields) {
        recordKeys.emplace_back(field.Name);
    }
    EXPECT_EQ(Keys(record), recordKeys);
    // No string field of a make-sample file may hold U+FFFD, meaning every field decoded without
    // replacement.
    for (const auto& item : record.items()) {
        if (item.value().is_string()) {
            EXPECT_EQ(item.value().get<std::string>().find("\uFFFD"), std::string::npos) << item.key();
        }
    }
    EXPECT_EQ(record["Version"], 100);
    EXPECT_EQ(record["CMTitle"], kTitle);
    // The item number fills its field exactly, so this checks that a value reaching the field's
    // end is read whole.
    EXPECT_EQ(record["ItemNumber"], kFullItemNumber);
    EXPECT_EQ(record["CMLength"], "15");
    EXPECT_EQ(record["BroadCastComment"], "");
    EXPECT_EQ(info["remarks"], kRemarks);

    // The documents are an array of two objects in the order PDF then CSV. Each size is the byte
    // length of the text written to the document file.
    EXPECT_EQ(info["documents"], (Json{{{"name", "spot.pdf"}, {"kind", "pdf"}, {"size", kPdfBytes.size()}},
                                       {{"name", "air.csv"}, {"kind", "csv"}, {"size", kCsvBytes.size()}}}));
}

TEST_F(CliInfoOfCmFile, shouldListTheFourMarksThenTheDocumentAnchorsAsCues)
{
    const Json cues = InfoJson(sample_)["cues"];
    // Six cues: the four marks, then one anchor per embedded document.
    ASSERT_EQ(cues.size(), 6U);
    EXPECT_EQ(Keys(cues[0]), (std::vector<std::string>{"cueId", "label", "sampleOffset", "time", "document"}));
    // Cue ids start at 1, so the second cue, the standby mark, has id 2. Marks carry no document
    // and show null.
    EXPECT_EQ(cues[1], (Json{{"cueId", 2},
                             {"label", "BC$STANDBY"},
                             {"sampleOffset", 24000},
                             {"time", "00:00:00.50"},
                             {"document", nullptr}}));
    std::vector<std::string> labels;
    std::vector<Json> documents;
    for (const Json& cue : cues) {
        labels.push_back(cue["label"]);
        documents.push_back(cue["document"]);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"BC$START", "BC$STANDBY", "BC$END", "BC$STOP", "BC$NOTE1", "BC$NOTE2"}));
    EXPECT_EQ(documents, (std::vector<Json>{nullptr, nullptr, nullptr, nullptr, "spot.pdf", "air.csv"}));
}

TEST_F(CliInfoOfCmFile, shouldPrintTheSameSummaryAsReadableText)
{
    // Without --json, the same facts are printed as caption lines that Row looks up.
    const ProcessResult result = RunKeld({"info", sample_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string& text = result.out;
    EXPECT_EQ(Row(text, "Kind"), "1 (CM file)");
    EXPECT_EQ(Row(text, "Format"), "1:PCM, STEREO, 48.0 kHz, 16 bits, 192000 bytes/s, block 4");
    EXPECT_EQ(Row(text, "BC$STANDBY"), "00:00:00.50");
    EXPECT_EQ(Row(text, "BC$STOP"), "00:00:16.00");
    EXPECT_EQ(Row(text, "CM length"), "15.00 s measured, 15 s nominal");
    // The two leading blanks select the indented rows, here a record field and below the
    // per-document lines.
    EXPECT_EQ(Row(text, "  CMTitle"), kTitle);
    EXPECT_EQ(Row(text, "Remarks"), kRemarks);
    EXPECT_EQ(Row(text, "Documents"), "2");
    EXPECT_EQ(Row(text, "  pdf"), "spot.pdf  (" + std::to_string(kPdfBytes.size()) + " bytes)");
    EXPECT_EQ(Row(text, "  csv"), "air.csv  (" + std::to_string(kCsvBytes.size()) + " bytes)");
}

/// A make-sample variant and what info must report of it (1 s commercial, 2 s of frames).
struct SampleCase {
    // The name labels the case in test output through PrintTo and the name generator.
    const char* name;
    std::vector<std::string> arguments;
    int kind;
    int channels;
    // This says whether the file carries the four marks and their cues.
    bool marks;
    std::string remarks;
    // This is the expected CMLength. It is empty for the kinds whose record holds none.
    std::string cmLength;
};

// Without this, gtest would print the case's raw bytes in failure messages.
void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliInfoOfSampleKinds : public ::testing::TestWithParam<SampleCase> {
protected:
    TempDir dir;
};

TEST_P(CliInfoOfSampleKinds, shouldReportKindFormatMarksAndRecordOfTheSample)
{
    const SampleCase& c = GetParam();
    // "--seconds 1" comes before the case's own arguments. A 1 s commercial with half a second on
    // each side gives 2 s of frames, hence the data size of 2 × 48000 × blockAlign.
    std::vector<std::string> arguments = {"--seconds", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Json info = InfoJson(MakeSample(dir.File("sample.wav"), arguments));

    EXPECT_EQ(info["kind"], c.kind);
    // 16-bit samples take 2 bytes per channel, so a frame is 2 bytes for mono and 4 for stereo.
    const int blockAlign = 2 * c.channels;
    EXPECT_EQ(info["format"]["channels"], c.channels);
    EXPECT_EQ(info["format"]["blockAlign"], blockAlign);
    EXPECT_EQ(info["format"]["avgBytesPerSec"], 48000 * blockAlign);
    EXPECT_EQ(info["data"]["size"], 2 * 48000 * blockAlign);
    if (c.marks) {
        // Standby at 0.5 s is 24000 frames and end at 1.5 s is 72000. Their difference is the 1.0
        // s of measured length.
        EXPECT_EQ(info["marks"]["standby"], (Json{{"offset", 24000}, {"time", "00:00:00.50"}}));
        EXPECT_EQ(info["marks"]["end"], (Json{{"offset", 72000}, {"time", "00:00:01.50"}}));
        EXPECT_EQ(info["cmActualLength"], 1.0);
    } else {
        // Without marks, each offset is -1 with a dashed time, no cue is listed and the measured
        // length is 0.
        for (const char* key : {"start", "standby", "end", "stop"}) {
            EXPECT_EQ(info["marks"][key], (Json{{"offset", -1}, {"time", "--:--:--:--"}})) << key;
        }
        EXPECT_EQ(info["cues"], Json::array());
        EXPECT_EQ(info["cmActualLength"], 0.0);
    }
    EXPECT_EQ(info["remarks"], c.remarks);
    EXPECT_EQ(info["record"]["CMLength"], c.cmLength);
    // Only a CM file has the nominal length that the measured one is held against.
    EXPECT_EQ(info["lengthAlarm"], c.kind != 1);
}

// There are three variants: a mono CM file of kind 1, a kind-2 file with remarks but an empty
// CMLength, and a kind-3 plain wave without marks. The lambda turns each case's name into its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CliInfoOfSampleKinds,
    ::testing::Values(
        SampleCase{"MonoCmFile", {"--channels", "1"}, 1, 1, true, "", "1"},
        SampleCase{"KeldFileWithoutRecord", {"--kind", "2", "--field", "Remarks=局内メモ"}, 2, 2, true, "局内メモ", ""},
        SampleCase{"PlainWave", {"--kind", "3"}, 3, 2, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class CliInfo : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CliInfo, shouldShowRecordBytesThatDoNotDecodeAsReplacementCharacters)
{
    // テスト in CP932, then a byte that no character starts with; a lead byte cut off by the field's end.
    const std::string path = KeldFileBuilder()
                                 .BextChunk("\x82\xa0\xff")
                                 .Fmt()
                                 .Data(384)
                                 .CmcdChunk({{"CMTitle", "\x83\x65\x83\x58\x83\x67\xff"}, {"ClientName", "AB\x82"}})
                                 .WriteTo(dir.File("broken-text.wav"));
    // Each byte that cannot be decoded becomes one U+FFFD. The characters decoded before it are
    // kept.
    const Json info = InfoJson(path);
    EXPECT_EQ(info["record"]["CMTitle"], "テスト\uFFFD");
    EXPECT_EQ(info["record"]["ClientName"], "AB\uFFFD");
    EXPECT_EQ(info["remarks"], "あ\uFFFD");
}

TEST_F(CliInfo, shouldListPdfDocumentsBeforeCsvDocumentsWhateverTheirOrderInTheFile)
{
    // Odd sub-chunk sizes: the pad byte after each is no part of the document.
    const std::string path =
        KeldFileBuilder()
            .Fmt()
            .Data(384)
            .Marks(0, 0, 384, 384,
                   {Document(NoteId(1), "list.csv", "a,b\r\n1"), Document(NoteId(2), "SPOT.PDF", "%PDF-1\n")})
            .WriteTo(dir.File("documents.wav"));
    const Json info = InfoJson(path);
    // SPOT.PDF is listed first although it was written second, and the upper-case extension still
    // counts as pdf. The sizes 7 and 6 are the unpadded document lengths.
    EXPECT_EQ(info["documents"], (Json{{{"name", "SPOT.PDF"}, {"kind", "pdf"}, {"size", 7}},
                                       {{"name", "list.csv"}, {"kind", "csv"}, {"size", 6}}}));
}

TEST_F(CliInfo, shouldFindTheNominalLengthOfASampleInAgreementWithItsMarks)
{
    // CMLength holds 6 characters: the seconds are rounded to fit, not cut.
    const std::pair<const char*, const char*> cases[] = {{"100.009", "100.01"}, {"12.3456", "12.346"}, {"7", "7"}};
    // Each case overwrites length.wav. Mono at 8 kHz keeps the files small.
    for (const auto& [seconds, nominal] : cases) {
        const Json info =
            InfoJson(MakeSample(dir.File("length.wav"), {"--seconds", seconds, "--channels", "1", "--rate", "8000"}));
        // 100.009 needs seven characters, so it rounds to "100.01"; 12.3456 rounds to "12.346";
        // "7" fits as is.
        EXPECT_EQ(info["record"]["CMLength"], nominal) << seconds;
        EXPECT_EQ(info["lengthAlarm"], false) << seconds;
    }
}

TEST_F(CliInfo, shouldNameTheChannelCountOfAFileThatIsNeitherMonoNorStereo)
{
    const std::string path = KeldFileBuilder().Fmt(6).Data(384, 6).WriteTo(dir.File("surround.wav"));
    const ProcessResult result = RunKeld({"info", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 6 channels × 2 bytes gives block 12, and 48000 × 12 gives 576000 bytes/s. The count is
    // printed because it is neither MONO nor STEREO.
    EXPECT_EQ(Row(result.out, "Format"), "1:PCM, 6 channels, 48.0 kHz, 16 bits, 576000 bytes/s, block 12");
}

TEST_F(CliInfo, shouldAcceptARiffSizeOfExactly256MiB)
{
    // 268435456 is 2^28, i.e. 256 MiB, which must be accepted. The RiffSizeAbove256MiB case below
    // shows that one byte more is refused.
    const std::string path = KeldFileBuilder().Fmt().Data(384).RiffSize(268435456).WriteTo(dir.File("large.wav"));
    const ProcessResult result = RunKeld({"info", path, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Json::parse(result.out)["riff"]["size"], 268435456);
}

TEST_F(CliInfo, shouldWarnAboutAnotherRateThan48kHzAndGoOn)
{
    const std::string path = MakeSample(dir.File("cd-rate.wav"), {"--rate", "44100", "--seconds", "1"});
    const std::string energy = dir.File("cd-rate.energy");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"info", path, "--json"}, {"info", path}, {"energy", path, "-o", energy}}) {
        const ProcessResult result = RunKeld(command);
        EXPECT_EQ(result.exitCode, 0) << command[0];
        // All three commands give the one rate warning and still exit with 0.
        EXPECT_EQ(result.ErrLines(), std::vector<std::string>{WarningLine(msg::kRateUnexpected)}) << command[0];
    }
    const Json info = InfoJson(path);
    EXPECT_EQ(info["format"]["samplesPerSec"], 44100);
    EXPECT_EQ(info["format"]["avgBytesPerSec"], 44100 * 4);
    // Times follow the file's own rate.
    EXPECT_EQ(info["marks"]["standby"], (Json{{"offset", 22050}, {"time", "00:00:00.50"}}));
    EXPECT_EQ(info["marks"]["end"], (Json{{"offset", 66150}, {"time", "00:00:01.50"}}));
    // 88200 frames: 229 whole blocks of 384.
    EXPECT_EQ(ReadFileBytes(energy).size(), 568U + 229 * 4);
}

/// A file that the checks refuse and the warning they give.
struct RefusalCase {
    const char* name;
    // Each case carries its own builder, from which the test writes the file.
    KeldFileBuilder file;
    std::string_view message;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    TempDir dir;
};

// Each command must exit with 1, write nothing to stdout, give the single expected warning line,
// and never create the energy file.
TEST_P(CliRefusal, shouldRefuseTheFileWithOneWarningLineAndExitCode1)
{
    const std::string path = GetParam().file.WriteTo(dir.File("refused.wav"));
    const std::string energy = dir.File("refused.energy");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"info", path}, {"info", path, "--json"}, {"energy", path, "-o", energy}}) {
        const ProcessResult result = RunKeld(command);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_EQ(result.out, "") << command[0];
        EXPECT_EQ(result.ErrLines(), std::vector<std::string>{WarningLine(GetParam().message)}) << command[0];
    }
    EXPECT_FALSE(std::filesystem::exists(energy));
}

// There are seven cases. Three RIFF sizes (top bit set, all bits set, one byte over 256 MiB) give
// kRiffInvalid. A missing fmt chunk, format tag 3, tag 0xFFFE and a form other than WAVE give
// kFormatInvalid.
INSTANTIATE_TEST_SUITE_P(
    Files, CliRefusal,
    ::testing::Values(
        RefusalCase{"NegativeRiffSize", KeldFileBuilder().Fmt().Data(384).RiffSize(0x80000000U), msg::kRiffInvalid},
        RefusalCase{"AllBitsRiffSize", KeldFileBuilder().Fmt().Data(384).RiffSize(0xFFFFFFFFU), msg::kRiffInvalid},
        RefusalCase{"RiffSizeAbove256MiB", KeldFileBuilder().Fmt().Data(384).RiffSize(268435457), msg::kRiffInvalid},
        RefusalCase{"NoFmtChunk", KeldFileBuilder().BextChunk("no format").Data(384), msg::kFormatInvalid},
        RefusalCase{"FloatFormatTag", KeldFileBuilder().Fmt(2, 48000, 32, 3).Data(384), msg::kFormatInvalid},
        RefusalCase{"ExtensibleFormatTag", KeldFileBuilder().Fmt(2, 48000, 16, 0xFFFE, 40).Data(384),
                    msg::kFormatInvalid},
        RefusalCase{"NotAWaveForm", KeldFileBuilder().Form("AVI ").Fmt().Data(384), msg::kFormatInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliInfo, shouldFailWithTheReasonWhenTheFileCannotBeOpened)
{
    const std::string missing = dir.File("missing.wav");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"info", missing}, {"info", missing, "--json"}, {"energy", missing, "-o", dir.File("out.energy")}}) {
        const ProcessResult result = RunKeld(command);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_EQ(result.out, "") << command[0];
        // The message ends with the system's reason text, which for a missing file is "No such
        // file or directory".
        EXPECT_EQ(result.ErrLines(),
                  std::vector<std::string>{"error: cannot open " + missing + ": No such file or directory"})
            << command[0];
    }
    // A folder also fails to open, but only the prefix is checked, so the reason text that follows
    // is not fixed here.
    const ProcessResult folder = RunKeld({"info", dir.Path()});
    EXPECT_EQ(folder.exitCode, 1);
    ASSERT_EQ(folder.ErrLines().size(), 1U) << folder.err;
    EXPECT_EQ(folder.ErrLines()[0].rfind("error: cannot open " + dir.Path() + ": ", 0), 0U) << folder.err;
}

TEST_F(CliInfo, shouldReportATextConversionThatCannotBeStarted)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks need descriptors as well (a pipe to test
    // memory): without any they report faults that are not there.
    GTEST_SKIP() << "needs a keld without sanitizers";
#endif
    const std::string path = MakeSample(dir.File("spot.wav"), {"--seconds", "1"});
    // Standard input, output, error and the open file: no descriptor is left
    // for the converter's tables.
    ProcessOptions options;
    // With the limit at 4, opening the CP932 converter fails with "Too many open files". That
    // failure must be an error with exit code 1 and no stdout in both the text and JSON forms.
    options.openFileLimit = 4;
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"info", path}, {"info", path, "--json"}}) {
        const ProcessResult result = RunKeld(command, options);
        // command.back() is the path or "--json", which tells the two runs apart in failure
        // messages.
        EXPECT_EQ(result.exitCode, 1) << command.back();
        EXPECT_EQ(result.out, "") << command.back();
        EXPECT_EQ(
            result.ErrLines(),
            std::vector<std::string>{"error: the text conversion (CP932) could not be started: Too many open files"})
            << command.back();
    }
}

}  // namespace
}  // namespace keld::test
