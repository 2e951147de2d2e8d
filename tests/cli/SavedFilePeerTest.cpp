// Files saved by keld set, read by other programs (sox, ffmpeg, mediainfo):
// they must take the result for the same WAVE file with the new remarks.
#include "CliTestSupport.h"

namespace keld::test {
namespace {

using Strings = std::vector<std::string>;

/// A source file written by `tool` ("keld" for this build's binary; OUT stands
/// for the file's path, PDF and CSV for documents to attach) and what the
/// peers must find in it once saved.
struct SavedPeerCase {
    // Also serves as the gtest instance name through the lambda at the end of the instantiation,
    // so it must hold only letters, digits and underscores.
    const char* name;
    // When this is "keld", SetUp runs this build's binary from KeldBinary(); any other value is
    // run as a program of that name.
    std::string tool;
    // Passed to RunTool as its second argument next to the tool; the keld cases leave it empty,
    // while the peer tools give their own name.
    std::string package;
    // Only whole arguments equal to OUT, PDF or CSV are replaced in SetUp; every other argument
    // reaches the tool unchanged.
    Strings arguments;
    // Expected from sox, ffprobe and mediainfo alike, and used with frames to size the decoded
    // bytes.
    int channels;
    // Per-channel sample count, checked as sox's "= N samples", ffprobe's duration_ts and
    // mediainfo's SamplingCount; the decode test expects frames * 2 * channels bytes, e.g. 48000 *
    // 2 * 2 = 192000 for the sox case.
    std::uint64_t frames;
    // Compared with ffprobe's encoded_by tag, which is read with an empty default, so "" also
    // passes when the tag is absent.
    std::string originator;  ///< the bext originator the save keeps, "" for none
};

// gtest calls this to print a parameter in failure messages; printing only the name keeps it from
// dumping the struct's bytes.
void PrintTo(const SavedPeerCase& c, std::ostream* os)
{
    *os << c.name;
}

/// The value after the ':' of the line of `text` that starts with `caption`.
std::string SoxRow(const std::string& text, const std::string& caption)
{
    // The search includes the leading newline so that a caption matches only at the start of a
    // line; a caption on the very first line of the text is therefore never found.
    const std::size_t line = text.find("\n" + caption);
    // A missing caption yields "", which fails the caller's equality checks without throwing.
    if (line == std::string::npos) {
        return "";
    }
    // Searching from the line start finds the first ':' after the caption, not one inside an
    // earlier line.
    const std::size_t colon = text.find(':', line);
    const std::size_t end = text.find('\n', colon);
    // Skips the colon and the space after it: for "Channels       : 2\n" this returns "2". If the
    // last line has no newline, end is npos and the oversized length makes substr take the rest of
    // the text.
    return text.substr(colon + 2, end - colon - 2);
}

/// The track of mediainfo's JSON with the given "@type".
Json Track(const Json& mediainfo, const std::string& type)
{
    // Walks the array under media.track and compares each track's "@type" string.
    for (const Json& track : mediainfo["media"]["track"]) {
        if (track["@type"] == type) {
            return track;
        }
    }
    // An empty object makes every value() call on it fall back to its default "", so a missing
    // track shows up as failed expectations rather than an exception.
    return Json::object();
}

// Each test gets its own TempDir; SetUp writes the source with the case's tool and then saves it
// through keld set, so every test body starts from both files.
class CliSavedFileForPeers : public ::testing::TestWithParam<SavedPeerCase> {
protected:
    void SetUp() override
    {
        // Copied so that the placeholder replacement below does not change the shared parameter.
        const SavedPeerCase& c = GetParam();
        Strings arguments = c.arguments;
        for (std::string& argument : arguments) {
            if (argument == "OUT") {
                argument = source;
            } else if (argument == "PDF") {
                // A minimal PDF: a header line and the end-of-file marker only.
                argument = WriteText(dir.File("plan.pdf"), "%PDF-1.4\n%%EOF\n");
            } else if (argument == "CSV") {
                // CRLF line ends and a header row followed by one data row.
                argument = WriteText(dir.File("air.csv"), "date,time\r\n2026/12/15,07:59\r\n");
            }
        }
        // ASSERT_NO_FATAL_FAILURE carries a fatal failure inside RunTool out of SetUp, and gtest
        // then skips the test body.
        ASSERT_NO_FATAL_FAILURE(RunTool(c.tool == "keld" ? KeldBinary() : c.tool, c.package, arguments));
        // The save goes to a separate file so that Decode can compare the untouched source with
        // the saved copy.
        const ProcessResult result = RunKeld({"set", source, "-o", saved, "--remarks", remarks});
        // The exit code alone says nothing about the cause, so keld's stderr is streamed into the
        // failure message.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    /// The 16-bit samples that `tool` decodes from `path`.
    static void Decode(const std::string& path, Bytes& samples, bool withFfmpeg)
    {
        ProcessResult result;
        // Both branches write headerless samples to stdout ("-"), which RunTool captures in
        // result.out; ffmpeg is told to write s16le explicitly.
        if (withFfmpeg) {
            ASSERT_NO_FATAL_FAILURE(
                RunTool("ffmpeg", "ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"}, &result));
        } else {
            ASSERT_NO_FATAL_FAILURE(RunTool("sox", "sox", {path, "-t", "raw", "-"}, &result));
        }
        samples = ToBytes(result.out);
    }

    // Declared before source and saved because members are initialised in declaration order, and
    // both of those call dir.File.
    TempDir dir;
    const std::string source = dir.File("source.wav");
    const std::string saved = dir.File("saved.wav");
    // Expected back as ffprobe's comment tag and as mediainfo's General Description; the ffmpeg
    // case already holds the description "Delivered", which this must replace.
    const std::string remarks = "Saved at the station, take 2";
};

TEST_P(CliSavedFileForPeers, shouldBeTakenBySoxAsTheSameWave)
{
    const SavedPeerCase& c = GetParam();
    ProcessResult info;
    // sox --i prints one "Caption : value" line per property, which SoxRow reads.
    ASSERT_NO_FATAL_FAILURE(RunTool("sox", "sox", {"--i", saved}, &info));
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(SoxRow(info.out, "Channels"), std::to_string(c.channels));
    EXPECT_EQ(SoxRow(info.out, "Sample Rate"), "48000");
    EXPECT_EQ(SoxRow(info.out, "Precision"), "16-bit");
    // The Duration line also holds a time, so only the " = N samples" part is matched, and the
    // full output is shown on failure.
    EXPECT_NE(SoxRow(info.out, "Duration").find(" = " + std::to_string(c.frames) + " samples"), std::string::npos)
        << info.out;
}

TEST_P(CliSavedFileForPeers, shouldBeTakenByFfprobeAsTheSameWaveWithTheRemarksAsItsComment)
{
    const SavedPeerCase& c = GetParam();
    ProcessResult probe;
    ASSERT_NO_FATAL_FAILURE(
        RunTool("ffprobe", "ffmpeg", {"-v", "error", "-show_format", "-show_streams", "-of", "json", saved}, &probe));
    EXPECT_EQ(probe.err, "");
    const Json json = Json::parse(probe.out);
    EXPECT_EQ(json["format"]["format_name"], "wav");
    // Asserted because the next line indexes stream 0; the saved file, documents included, must
    // still appear as a single audio stream.
    ASSERT_EQ(json["streams"].size(), 1U);
    const Json& stream = json["streams"][0];
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    EXPECT_EQ(stream["sample_rate"], "48000");
    EXPECT_EQ(stream["channels"], c.channels);
    // duration_ts is a JSON number here, compared with the frame count directly.
    EXPECT_EQ(stream["duration_ts"], c.frames);
    // ffmpeg reads the bext description as the comment tag, the originator as encoded_by.
    const Json& tags = json["format"]["tags"];
    // value() with a "" default keeps a missing tag from throwing and turns it into a plain
    // mismatch.
    EXPECT_EQ(tags.value("comment", ""), remarks);
    EXPECT_EQ(tags.value("encoded_by", ""), c.originator);
}

TEST_P(CliSavedFileForPeers, shouldBeTakenByMediainfoAsTheSameWaveWithTheRemarksAsItsDescription)
{
    const SavedPeerCase& c = GetParam();
    ProcessResult report;
    ASSERT_NO_FATAL_FAILURE(RunTool("mediainfo", "mediainfo", {"--Output=JSON", saved}, &report));
    EXPECT_EQ(report.err, "");
    const Json json = Json::parse(report.out);
    // Track returns copies, so general and audio stay valid while json is in scope.
    const Json general = Track(json, "General");
    const Json audio = Track(json, "Audio");
    EXPECT_EQ(general.value("Format", ""), "Wave");
    EXPECT_EQ(general.value("Description", ""), remarks);
    EXPECT_EQ(audio.value("Format", ""), "PCM");
    EXPECT_EQ(audio.value("SamplingRate", ""), "48000");
    EXPECT_EQ(audio.value("Channels", ""), std::to_string(c.channels));
    EXPECT_EQ(audio.value("BitDepth", ""), "16");
    // mediainfo reports every field as a string, hence to_string even for the counts.
    EXPECT_EQ(audio.value("SamplingCount", ""), std::to_string(c.frames));
}

TEST_P(CliSavedFileForPeers, shouldDecodeToTheSamplesOfTheSource)
{
    const SavedPeerCase& c = GetParam();
    // The same comparison runs once with each decoder, so a file that only one of them misreads
    // still fails, and the decoder's name is attached to each message.
    for (const bool withFfmpeg : {true, false}) {
        Bytes before;
        Bytes after;
        ASSERT_NO_FATAL_FAILURE(Decode(source, before, withFfmpeg));
        ASSERT_NO_FATAL_FAILURE(Decode(saved, after, withFfmpeg));
        const char* decoder = withFfmpeg ? "ffmpeg" : "sox";
        // Checks that the source itself decoded fully, so that a match below cannot come from two
        // equally truncated reads.
        EXPECT_EQ(before.size(), c.frames * 2 * static_cast<unsigned>(c.channels)) << decoder;
        // Compares every byte of the samples; only the sizes are printed, since the buffers can be
        // large.
        EXPECT_TRUE(after == before) << decoder << " decodes " << after.size() << " bytes from the saved file, "
                                     << before.size() << " from the source, not the same";
    }
}

// Four sources: a keld file with a PDF and a CSV attached, a plain sox wave without bext, an
// ffmpeg broadcast wave whose own description and originator "PEER" are set, and a mono keld file
// of kind 2 made without a record.
INSTANTIATE_TEST_SUITE_P(
    Sources, CliSavedFileForPeers,
    ::testing::Values(SavedPeerCase{"CmFileWithDocuments",
                                    "keld",
                                    "",
                                    {"make-sample", "OUT", "--seconds", "1", "--pdf", "PDF", "--csv", "CSV"},
                                    2,
                                    96000,
                                    "KELD sample"},
                      SavedPeerCase{"PlainWaveBySox",
                                    "sox",
                                    "sox",
                                    {"-n", "-r", "48000", "-c", "2", "-b", "16", "OUT", "synth", "1", "sine", "440",
                                     "vol", "0.5"},
                                    2,
                                    48000,
                                    ""},
                      SavedPeerCase{"BroadcastWaveByFfmpeg",
                                    "ffmpeg",
                                    "ffmpeg",
                                    {"-nostdin",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:duration=1",
                                     "-ar",
                                     "48000",
                                     "-ac",
                                     "2",
                                     "-c:a",
                                     "pcm_s16le",
                                     "-write_bext",
                                     "1",
                                     "-metadata",
                                     "description=Delivered",
                                     "-metadata",
                                     "originator=PEER",
                                     "-y",
                                     "OUT"},
                                    2,
                                    48000,
                                    "PEER"},
                      SavedPeerCase{"MonoKeldFileWithoutRecord",
                                    "keld",
                                    "",
                                    {"make-sample", "OUT", "--seconds", "1", "--channels", "1", "--kind", "2"},
                                    1,
                                    96000,
                                    "KELD sample"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keld::test
