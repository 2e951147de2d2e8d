// The waveform drawing on its own: record counts, strokes, markers, the XOR
// cursor, and two whole pictures against committed PNGs.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <utility>

#include "WaveTestSupport.h"
#include "audio/WaveformRenderer.h"

namespace keld::audio::test {
namespace {

/// Strips of `width` x 55 and `width` x 58 (the converter's heights) with
/// `energy` drawn at zoom 1.
void Draw(WaveformRenderer& renderer, std::vector<std::uint8_t> energy, int width, int verticalScale = 1)
{
    renderer.ResizeStrips({width, 55}, {width, 58});
    const std::uint32_t recordBytes = RecordBytes(energy);
    renderer.SetEnergyData(std::move(energy), recordBytes, kRate);
    renderer.VerticalScale = verticalScale;
    renderer.ClearWaveform();
    renderer.DrawWaveform(1);
}

// ---- Record count ---------------------------------------------------------------------

struct CountCase {
    const char* name;
    std::uint16_t channels;
    std::size_t records;
    std::uint32_t blockCount;
};

class WaveformRendererBlockCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(WaveformRendererBlockCount, shouldLeaveTheLast12BytesOfRecordsOut)
{
    const CountCase& c = GetParam();
    WaveformRenderer renderer;
    std::vector<std::uint8_t> energy = FlatEnergy(c.channels, c.records, 100);
    const std::uint32_t recordBytes = RecordBytes(energy);
    renderer.SetEnergyData(std::move(energy), recordBytes, kRate);
    EXPECT_EQ(renderer.BlockCount, c.blockCount);
    EXPECT_EQ(renderer.FramesPerBlock, 384.0);
    EXPECT_EQ(renderer.TotalScaled, 1000.0 * 384 * c.blockCount);
}

INSTANTIATE_TEST_SUITE_P(Records, WaveformRendererBlockCount,
                         ::testing::Values(CountCase{"Stereo10", 2, 10, 7}, CountCase{"Mono10", 1, 10, 4},
                                           CountCase{"StereoOnly3", 2, 3, 0}, CountCase{"MonoOnly6", 1, 6, 0},
                                           CountCase{"Stereo4", 2, 4, 1}, CountCase{"NoRecords", 2, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveformRenderer, shouldNotDrawTheRecordsBeyondTheBlockCount)
{
    // 7 quiet records are drawn; the last three, at full scale, are not.
    std::vector<std::uint16_t> values(7 * 2, 0);
    values.insert(values.end(), 3 * 2, 32768);
    WaveformRenderer renderer;
    Draw(renderer, Energy(2, values), 7);
    for (const auto strip : {WaveformRenderer::kLeft, WaveformRenderer::kRight}) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_NE(Rgb(renderer.Image(strip), x, 0), kWaveColor) << x;
        }
    }
}

// ---- Strokes ----------------------------------------------------------------------------

struct StrokeCase {
    const char* name;
    std::uint16_t channels;
    std::uint16_t left;   ///< every record's left value (mono: the value)
    std::uint16_t right;  ///< every record's right value (mono: unused)
    int verticalScale;
    std::vector<int> rowsL;  ///< waveform rows of a column of the 55-row strip
    std::vector<int> rowsR;  ///< of the 58-row strip
};

class WaveformRendererStroke : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(WaveformRendererStroke, shouldStrokeFromTheValueToItsMirrorImage)
{
    const StrokeCase& c = GetParam();
    std::vector<std::uint16_t> values;
    const int records = 20 + 6 / c.channels;  // 20 drawn, one per column
    for (int i = 0; i < records; ++i) {
        values.push_back(c.left);
        if (c.channels == 2) {
            values.push_back(c.right);
        }
    }
    WaveformRenderer renderer;
    Draw(renderer, Energy(c.channels, values), 20, c.verticalScale);
    EXPECT_EQ(RowsOf(renderer.Image(WaveformRenderer::kLeft), 10, kWaveColor), c.rowsL);
    EXPECT_EQ(RowsOf(renderer.Image(WaveformRenderer::kRight), 10, kWaveColor), c.rowsR);
}

INSTANTIATE_TEST_SUITE_P(Values, WaveformRendererStroke,
                         ::testing::Values(
                             // 32768 reaches the strip's edges at magnification 1: y = h, mirrored 0.
                             StrokeCase{"FullLeftSilentRight", 2, 32768, 0, 1, Range(0, 54), {29}},
                             StrokeCase{"SilentLeftFullRight", 2, 0, 32768, 1, {27, 28}, Range(0, 57)},
                             StrokeCase{"MonoInBothStrips", 1, 32768, 0, 1, Range(0, 54), Range(0, 57)},
                             // 55 * 49152 / 65535 = 41 (58: 43), mirrored 14 (15).
                             StrokeCase{"Quarter", 2, 16384, 16384, 1, Range(14, 41), Range(15, 43)},
                             StrokeCase{"QuarterMagnifiedTwice", 2, 16384, 16384, 2, Range(0, 54), Range(0, 57)},
                             // 65535 * 20: far beyond the strip, clipped.
                             StrokeCase{"LoudestMagnified20Times", 2, 65535, 65535, 20, Range(0, 54), Range(0, 57)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ColumnCase {
    const char* name;
    std::uint16_t even;  ///< value of the records 0, 2, 4, ...
    std::uint16_t odd;
    bool topRowDrawn;
};

class WaveformRendererColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(WaveformRendererColumn, shouldDrawTheFirstRecordOfEachPixelColumn)
{
    // 40 records on 20 columns: records 2k and 2k + 1 share column k.
    std::vector<std::uint16_t> values;
    for (int p = 0; p < 46; ++p) {
        values.push_back(p % 2 == 0 ? GetParam().even : GetParam().odd);
    }
    WaveformRenderer renderer;
    Draw(renderer, Energy(1, values), 20);
    ASSERT_EQ(renderer.PixelsPerBlock, 0.5);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(Rgb(renderer.Image(WaveformRenderer::kLeft), x, 0) == kWaveColor, GetParam().topRowDrawn) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Order, WaveformRendererColumn,
                         ::testing::Values(ColumnCase{"QuietFirst", 0, 32768, false},
                                           ColumnCase{"LoudFirst", 32768, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Markers ------------------------------------------------------------------------------

struct MarkerCase {
    const char* text;
    int x;
    QRgb color;
};

TEST(WaveformRenderer, shouldDrawEachMarkerAtItsTimeInItsLinesColour)
{
    // 60 s on 696 columns: 11.6 columns a second. A missing cue stands at 2;
    // a fifth line keeps the fourth line's colour.
    const std::vector<MarkerCase> markers{{"00:00:15.00", 174, 0xF1E86C},
                                          {"--:--:--:--", 2, 0xF49DF8},
                                          {"00:00:30.00", 348, 0x6EC9F2},
                                          {"00:00:45.50", 527, 0x9BF26E},
                                          {"00:00:50.00", 580, 0x9BF26E}};
    WaveformRenderer renderer;
    for (const MarkerCase& marker : markers) {
        renderer.MarkerList.emplace_back(marker.text);
    }
    Draw(renderer, FlatEnergy(2, kMinuteRecords, 0), 696);
    for (const auto strip : {WaveformRenderer::kLeft, WaveformRenderer::kRight}) {
        const PixelImage& image = renderer.Image(strip);
        for (const MarkerCase& marker : markers) {
            // Two pixels wide, ending at x; two pixels clear of the strip's top and bottom.
            EXPECT_EQ(RowsOf(image, marker.x, marker.color), Range(2, image.Height() - 3)) << marker.text;
            EXPECT_EQ(Rgb(image, marker.x - 1, 10), marker.color) << marker.text;
            EXPECT_NE(Rgb(image, marker.x + 1, 10), marker.color) << marker.text;
        }
    }
}

TEST(WaveformRenderer, shouldDrawACueAtTheEndOfTheAudioAtTheStripsRightEdge)
{
    // 16 s of audio: 2000 records, of which 1997 are drawn on 696 columns, so
    // the audio's end lies a column beyond the strip. A cue there is drawn at
    // the right edge; one seconds beyond the audio is not drawn at all.
    struct EdgeCase {
        const char* text;
        bool drawn;
    };
    for (const EdgeCase& c :
         {EdgeCase{"00:00:16.00", true}, EdgeCase{"00:00:15.99", true}, EdgeCase{"00:00:18.00", false}}) {
        WaveformRenderer renderer;
        renderer.MarkerList = {c.text};
        Draw(renderer, FlatEnergy(2, 2000, 0), 696);
        const PixelImage& image = renderer.Image(WaveformRenderer::kLeft);
        EXPECT_EQ(Rgb(image, 695, 10) == 0xF1E86C, c.drawn) << c.text;
        EXPECT_EQ(RowsOf(image, 695, 0xF1E86C).empty(), !c.drawn) << c.text;
    }
}

struct TimeCase {
    const char* text;
    int hundredths;
};

TEST(WaveformRenderer, shouldReadMarkerTimesFromFixedCharacterPositions)
{
    const std::vector<TimeCase> cases{{"01:02:03.04", 372304}, {"00:00:15.00", 1500}, {"--:--:--:--", 0}, {"", 0},
                                      {"xx:02:03.04", 12304},  {"00:01", 6000}};
    for (const TimeCase& c : cases) {
        EXPECT_EQ(WaveformRenderer::ParseMarkerTime(c.text), c.hundredths) << c.text;
    }
}

// ---- Cursor ---------------------------------------------------------------------------------

TEST(WaveformRenderer, shouldEraseTheCursorByDrawingItAgainUnlessARedrawHidIt)
{
    WaveformRenderer renderer;
    Draw(renderer, FlatEnergy(2, 23, 20000), 20);
    const QImage drawn = ImageView(renderer.Image(WaveformRenderer::kLeft)).copy();
    const auto xorColumn = [&](int x) {
        QImage image = drawn.copy();
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, image.pixel(x, y) ^ kCursorXor);
        }
        return image;
    };

    const auto left = [&renderer] {
        return ImageView(renderer.Image(WaveformRenderer::kLeft));
    };
    renderer.DrawCursor(5);
    EXPECT_EQ(left(), xorColumn(5));
    renderer.DrawCursor(12);  // erases the line at 5
    EXPECT_EQ(left(), xorColumn(12));

    renderer.ClearWaveform();
    renderer.DrawWaveform(1);
    EXPECT_TRUE(renderer.CursorHidden);
    renderer.DrawCursor(7);  // the line at 12 went with the redraw: nothing to erase
    EXPECT_EQ(left(), xorColumn(7));
    EXPECT_EQ(renderer.CursorX, 7);
}

// ---- Whole pictures -------------------------------------------------------------------------

/// Compares `image` with golden/`name`.png pixel by pixel. With
/// KELD_UPDATE_GOLDEN set, writes the file instead.
void ExpectGolden(const QImage& image, const char* name)
{
    const QString path = QDir(QStringLiteral(KELD_GOLDEN_DIR)).filePath(QString::fromLatin1(name) + ".png");
    if (qEnvironmentVariableIsSet("KELD_UPDATE_GOLDEN")) {
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull()) << "cannot read " << path.toStdString();
    ASSERT_EQ(image.size(), golden.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (Rgb(image, x, y) != Rgb(golden, x, y) && differing++ == 0) {
                ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex << Rgb(image, x, y)
                              << " instead of " << Rgb(golden, x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels differing from " << path.toStdString();
}

/// An envelope that rises and falls `cycles` times over `records` records.
std::uint16_t Envelope(std::size_t record, std::size_t records, double cycles, double peak)
{
    const double phase = static_cast<double>(record) / static_cast<double>(records) * cycles;
    return static_cast<std::uint16_t>(peak * std::abs(std::sin(phase * 3.14159265358979)));
}

TEST(WaveformRendererGolden, shouldMatchTheStereoPicture)
{
    // 123 records (120 drawn) on 160 columns at magnification 3, markers with
    // one cue missing, the cursor at 60.
    std::vector<std::uint16_t> values;
    for (std::size_t p = 0; p < 123; ++p) {
        values.push_back(Envelope(p, 123, 3, 9000));
        values.push_back(Envelope(p, 123, 5, 6000));
    }
    WaveformRenderer renderer;
    renderer.MarkerList = {"00:00:00.10", "00:00:00.20", "--:--:--:--", "00:00:00.90"};
    renderer.ResizeStrips({160, 40}, {160, 44});
    const std::vector<std::uint8_t> energy = Energy(2, values);
    renderer.SetEnergyData(energy, RecordBytes(energy), kRate);
    renderer.VerticalScale = 3;
    renderer.ClearWaveform();
    renderer.DrawWaveform(1);
    renderer.DrawCursor(60);
    const PixelImage stacked = renderer.Stacked();
    ExpectGolden(ImageView(stacked), "stereo");
}

TEST(WaveformRendererGolden, shouldMatchTheMonoPicture)
{
    // 506 records (500 drawn) on 120 columns, five markers, the cursor at 100.
    std::vector<std::uint16_t> values;
    for (std::size_t p = 0; p < 506; ++p) {
        values.push_back(static_cast<std::uint16_t>(Envelope(p, 506, 2, 20000) + (p % 7) * 900));
    }
    WaveformRenderer renderer;
    renderer.MarkerList = {"00:00:00.50", "00:00:01.00", "00:00:02.00", "00:00:03.00", "00:00:03.50"};
    renderer.ResizeStrips({120, 30}, {120, 30});
    const std::vector<std::uint8_t> energy = Energy(1, values);
    renderer.SetEnergyData(energy, RecordBytes(energy), kRate);
    renderer.ClearWaveform();
    renderer.DrawWaveform(1);
    renderer.DrawCursor(100);
    const PixelImage stacked = renderer.Stacked();
    ExpectGolden(ImageView(stacked), "mono");
}

}  // namespace
}  // namespace keld::audio::test
