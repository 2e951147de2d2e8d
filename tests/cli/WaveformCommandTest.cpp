// keld waveform: the PNG of a file's two strips with its cue marks, and its
// refusals.
#include <array>
#include <filesystem>

#include <QImage>
#include <QString>

#include "CliTestSupport.h"

namespace keld::test {
namespace {

// Compared after masking with 0xFFFFFF, so the alpha byte of a pixel does not matter.
constexpr QRgb kWave = 0x8A8A8A;
// In the order of the marks BC$START, BC$STANDBY, BC$END, BC$STOP, which is also the order of the
// columns array in the picture test.
constexpr std::array<QRgb, 4> kMarkColors{0xF1E86C, 0xF49DF8, 0x6EC9F2, 0x9BF26E};

/// A file of silence whose drawn records span 8 s at 48 kHz (the energy data
/// leaves 12 bytes of records out), with BC$START at 0 s, BC$STANDBY at 2 s,
/// BC$END at 6 s and BC$STOP at 7 s.
std::string EightSeconds(const std::string& path, std::uint16_t channels)
{
    // Whole blocks of 384 frames: 1000 blocks give 384000 frames, 8 s at 48 kHz; integer division
    // adds 6 / 2 = 3 blocks for stereo (385152 frames) and 6 blocks for mono (386304).
    const auto frames = static_cast<std::uint32_t>((1000 + 6 / channels) * 384);
    return KeldFileBuilder()
        .BextChunk("waveform")
        .Fmt(channels)
        .CmcdChunk({{"CMTitle", "waveform"}})
        .Data(frames, channels, true)
        .Marks(0, 2 * 48000, 6 * 48000, 7 * 48000)
        .WriteTo(path);
}

// Expected picture sizes after the case's options; the picture's height is heightL + heightR.
struct PictureCase {
    const char* name;
    std::uint16_t channels;
    std::vector<std::string> options;
    int width;
    // Rows of the top strip, starting at row 0; the bottom strip starts at this row.
    int heightL;
    int heightR;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fresh directory for each case, so the PNG of one case never stands in for another.
class CliWaveformPicture : public ::testing::TestWithParam<PictureCase> {
protected:
    TempDir dir;
};

TEST_P(CliWaveformPicture, shouldDrawBothStripsWithTheCueMarksAtTheirTimes)
{
    const PictureCase& c = GetParam();
    const std::string path = EightSeconds(dir.File("silence.wav"), c.channels);
    const std::string output = dir.File("silence.png");
    std::vector<std::string> arguments{"waveform", path, "-o", output};
    // The case's options follow the required arguments, so with none the defaults are checked.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult result = RunKeld(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    // Converting to RGB32 gives pixel() one layout whatever format the PNG was saved in.
    const QImage picture = QImage(QString::fromStdString(output)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(c.width, c.heightL + c.heightR));
    // The mark at 0 s stands at column 2; the others at their share of 8 s.
    const std::array<int, 4> columns{2, c.width / 4, c.width * 3 / 4, c.width * 7 / 8};
    for (std::size_t mark = 0; mark < columns.size(); ++mark) {
        // Each strip is checked on its own: top strip from row 0, bottom strip from row heightL.
        for (const int top : {0, c.heightL}) {
            const int bottom = top + (top == 0 ? c.heightL : c.heightR);
            for (int y = top; y < bottom; ++y) {
                // The mark fills every row of the strip except two at each end, e.g. rows 2 to 52
                // of a 55-row top strip.
                const bool inMark = y >= top + 2 && y < bottom - 2;
                EXPECT_EQ((picture.pixel(columns[mark], y) & 0xFFFFFF) == kMarkColors[mark], inMark)
                    << "mark " << mark << " row " << y;
            }
            // The column right of each mark must not have its colour, so the mark is one pixel
            // wide.
            EXPECT_NE(picture.pixel(columns[mark] + 1, top + 10) & 0xFFFFFF, kMarkColors[mark]) << mark;
        }
    }
    // Silence: the waveform runs along the middle of each strip.
    EXPECT_EQ(picture.pixel(c.width / 2, c.heightL / 2) & 0xFFFFFF, kWave);
    // The middle of the bottom strip, heightL rows down plus half of heightR.
    EXPECT_EQ(picture.pixel(c.width / 2, c.heightL + c.heightR / 2) & 0xFFFFFF, kWave);
}

// --height 40 gives both strips 40 rows; a mono file still draws two strips of the default
// heights, at the given width.
INSTANTIATE_TEST_SUITE_P(Sizes, CliWaveformPicture,
                         ::testing::Values(PictureCase{"ConverterStrips", 2, {}, 696, 55, 58},
                                           PictureCase{
                                               "GivenSize", 2, {"--width", "400", "--height", "40"}, 400, 40, 40},
                                           PictureCase{"Mono", 1, {"--width", "320"}, 320, 55, 58}),
                         [](const auto& info) { return std::string(info.param.name); });

class CliWaveform : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CliWaveform, shouldRefuseSamplesOfOtherThan16BitsWithoutWritingAnything)
{
    // The fmt chunk declares 24-bit samples; the data is only filler of 0x40 bytes, since the
    // refusal comes from the bit depth.
    const std::string path =
        KeldFileBuilder().Fmt(2, 48000, 24).DataBytes(Bytes(6 * 384 * 4, 0x40)).WriteTo(dir.File("24-bit.wav"));
    const std::string output = dir.File("24-bit.png");
    const ProcessResult result = RunKeld({"waveform", path, "-o", output});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = result.ErrLines();
    ASSERT_EQ(lines.size(), 1U) << result.err;
    // A starts-with test, so the message may continue after "16-bit PCM".
    EXPECT_EQ(lines[0].rfind("error: " + path + " is not 16-bit PCM", 0), 0U) << lines[0];
    // The refusal happens before the picture is written.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(CliWaveform, shouldFailWhenThePictureCannotBeWritten)
{
    const std::string path = EightSeconds(dir.File("silence.wav"), 2);
    // The folder is never created, so the PNG cannot be saved.
    const std::string output = dir.File("no-such-folder/silence.png");
    const ProcessResult result = RunKeld({"waveform", path, "-o", output});
    EXPECT_EQ(result.exitCode, 1);
    // Exactly one line: a write failure is a plain error (exit 1) without a usage line.
    EXPECT_EQ(result.ErrLines(), std::vector<std::string>{"error: cannot write " + output});
}

TEST_F(CliWaveform, shouldFailForAFileThatCannotBeOpened)
{
    const ProcessResult result = RunKeld({"waveform", dir.File("missing.wav"), "-o", dir.File("missing.png")});
    EXPECT_EQ(result.exitCode, 1);
    // Only checks that some message was printed; its wording is not fixed here.
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.png")));
}

TEST_F(CliWaveform, shouldExitWith2ForASizeOutOfRange)
{
    const std::string path = EightSeconds(dir.File("silence.wav"), 2);
    // A zero width and a height of 5000 both count as argument errors and get the usage line,
    // unlike the file errors above.
    for (const std::vector<std::string>& size :
         {std::vector<std::string>{"--width", "0"}, std::vector<std::string>{"--height", "5000"}}) {
        std::vector<std::string> arguments{"waveform", path, "-o", dir.File("out.png")};
        arguments.insert(arguments.end(), size.begin(), size.end());
        const ProcessResult result = RunKeld(arguments);
        EXPECT_EQ(result.exitCode, 2) << size[0];
        const std::vector<std::string> lines = result.ErrLines();
        ASSERT_EQ(lines.size(), 2U) << result.err;
        // The first line must name the option that was out of range.
        EXPECT_NE(lines[0].find(size[0]), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("usage: keld ", 0), 0U) << lines[1];
        // The output path is shared by both iterations, so the check also covers the first run's
        // refusal.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
    }
}

}  // namespace
}  // namespace keld::test
