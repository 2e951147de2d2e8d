// The skin's picture lists: how many pictures, their sizes, and that pressed
// keys and lit lamps look different from their other state.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <vector>

#include "ui/PictureList.h"
#include "ui/SkinLayout.h"
#include "ui/SkinPictures.h"

namespace keld::ui {
namespace {

/// `count` consecutive pictures of one size (an empty size: null pictures).
struct SizeRun {
    int count;
    QSize size;
};

// One picture list under test: the factory that builds it, the expected sizes as runs in index
// order, and the first indices of key and lamp pairs, whose other member is always that index plus
// one.
struct ListCase {
    const char* name;
    PictureList (*make)();
    std::vector<SizeRun> sizes;
    std::vector<int> keys;   ///< first index of each normal / pressed pair
    std::vector<int> lamps;  ///< first index of each lit / unlit pair
};

const std::vector<ListCase>& Cases()
{
    // The runs add up to each list's count. Transport is 2+6+1+1+2+6+8+1+1 = 28 pictures, with 0
    // and 1 null. Command is 43, with its three 1016x684 pictures at 28 to 30 and its small and
    // large lamp runs starting at 35 and 39.
    static const std::vector<ListCase> cases{
        {"TransportPictures",
         MakeTransportPictures,
         {{2, {}},
          {6, {31, 31}},
          {1, {101, 31}},
          {1, {8, 23}},
          {2, {95, 24}},
          {6, {66, 27}},
          {8, {21, 21}},
          {1, {233, 21}},
          {1, {23, 8}}},
         {2, 4, 6, 10, 18, 20, 22, 24},
         {12, 14, 16}},
        {"CommandPictures",
         MakeCommandPictures,
         {{2, {50, 23}},
          {2, {69, 23}},
          {4, {50, 23}},
          {2, {95, 24}},
          {2, {50, 23}},
          {4, {95, 24}},
          {2, {50, 23}},
          {2, {37, 37}},
          {2, {95, 24}},
          {4, {69, 23}},
          {2, {50, 23}},
          {3, {1016, 684}},
          {4, {95, 24}},
          {4, {46, 27}},
          {4, {110, 34}}},
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 22, 24, 26, 31, 33},
         {18, 35, 39}},
        {"ViewerPictures",
         MakeViewerPictures,
         {{1, {1016, 639}}, {1, {930, 42}}, {4, {95, 24}}, {2, {26, 38}}, {4, {95, 24}}},
         {2, 4, 6, 8, 10},
         {}},
        {"Splash", MakeSplashPictures, {{4, {480, 250}}}, {}, {}},
    };
    return cases;
}

// Builds every list once, on the first call, in the order of Cases(). It finds c's list by c's
// position in that vector, so c must be an element of Cases() itself, not a copy.
const PictureList& Made(const ListCase& c)
{
    static std::vector<PictureList> made;
    if (made.empty())
        for (const ListCase& each : Cases())
            made.push_back(each.make());
    // Pointer difference gives the position: &Cases()[2] - Cases().data() is 2, the viewer list.
    return made[static_cast<std::size_t>(&c - Cases().data())];
}

/// Mean grey level of the picture's covered pixels.
double Lightness(const QImage& picture)
{
    // Non-premultiplied ARGB32 gives qGray the straight colour rather than one already scaled down
    // by alpha.
    const QImage plain = picture.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    double weight = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = plain.pixel(x, y);
            // Weighted by alpha, so a transparent pixel adds nothing and a half-covered one counts
            // half. A pixel of grey 200 at alpha 255 beside one of grey 0 at alpha 0 gives 200.
            sum += qGray(pixel) * qAlpha(pixel);
            weight += qAlpha(pixel);
        }
    // A wholly transparent or empty picture yields 0 instead of dividing by zero.
    return weight > 0 ? sum / weight : 0;
}

TEST(SkinPictures, CountsAndSizes)
{
    for (const ListCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const PictureList& list = Made(c);
        int index = 0;
        for (const SizeRun& run : c.sizes)
            for (int i = 0; i < run.count; ++i, ++index) {
                const QImage& picture = list.Picture(index);
                SCOPED_TRACE(index);
                EXPECT_EQ(list.Size(index), run.size);  // as drawn
                if (run.size.isEmpty()) {
                    EXPECT_TRUE(picture.isNull());
                } else {
                    EXPECT_EQ(picture.size(), run.size);
                    // The backgrounds are opaque (a pixmap then shares their pixels); the rest has alpha.
                    const bool background = run.size == QSize(1016, 684) || run.size == layout::kViewerBackgroundSize;
                    EXPECT_EQ(picture.format(),
                              background ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
                }
            }
        EXPECT_EQ(list.Count(), index);
    }
}

TEST(SkinPictures, PressedKeysAreDarkerThanNormal)
{
    for (const ListCase& c : Cases()) {
        const PictureList& list = Made(c);
        for (int key : c.keys) {
            SCOPED_TRACE(testing::Message() << c.name << " #" << key);
            EXPECT_NE(list.Picture(key), list.Picture(key + 1));
            // The pressed picture must have a lower alpha-weighted grey than the normal one.
            EXPECT_LT(Lightness(list.Picture(key + 1)), Lightness(list.Picture(key)));
        }
    }
}

TEST(SkinPictures, LitLampsAreBrighterThanUnlit)
{
    for (const ListCase& c : Cases()) {
        const PictureList& list = Made(c);
        for (int lamp : c.lamps) {
            SCOPED_TRACE(testing::Message() << c.name << " #" << lamp);
            EXPECT_NE(list.Picture(lamp), list.Picture(lamp + 1));
            // The lit picture must be more than 20 grey levels lighter than the unlit one, not
            // merely lighter.
            EXPECT_GT(Lightness(list.Picture(lamp)), Lightness(list.Picture(lamp + 1)) + 20);
        }
    }
}

TEST(SkinPictures, BackgroundsAndSplashesDifferFromEachOther)
{
    // Cases()[1] is the command list, and 28 to 30 are its three 1016x684 pictures.
    const PictureList& converter = Made(Cases()[1]);
    EXPECT_NE(converter.Picture(28), converter.Picture(29));
    EXPECT_NE(converter.Picture(28), converter.Picture(30));
    EXPECT_NE(converter.Picture(29), converter.Picture(30));
    // Cases()[3] is the splash list. Every pair among its four pictures is compared.
    const PictureList& splash = Made(Cases()[3]);
    for (int a = 0; a < splash.Count(); ++a)
        for (int b = a + 1; b < splash.Count(); ++b)
            EXPECT_NE(splash.Picture(a), splash.Picture(b)) << a << " and " << b;
}

TEST(SkinPictures, OutOfRangeIndexGivesNullImage)
{
    for (const ListCase& c : Cases()) {
        const PictureList& list = Made(c);
        // -1, one past the end and far past the end must all give a null image. Index 0 of an
        // empty list must also give a null image and an empty size.
        for (int index : {-1, list.Count(), list.Count() + 100})
            EXPECT_TRUE(list.Picture(index).isNull()) << c.name << " #" << index;
    }
    EXPECT_TRUE(PictureList().Picture(0).isNull());
    EXPECT_TRUE(PictureList().Size(0).isEmpty());
}

TEST(SkinPictureList, AppendKeepsOrderAndConvertsToPremultipliedUnlessOpaque)
{
    QImage red(3, 2, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0, 128));
    QImage opaque(2, 2, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    PictureList list;
    // An appended null image stays null and has an empty size.
    list.Append(QImage());
    list.Append(red);
    list.Append(opaque);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.Picture(0).isNull());
    EXPECT_EQ(list.Picture(1).format(), QImage::Format_ARGB32_Premultiplied);
    // The premultiplied copy still reads back the straight colour (255, 0, 0, 128) through
    // pixelColor.
    EXPECT_EQ(list.Picture(1).pixelColor(2, 1), QColor(255, 0, 0, 128));
    EXPECT_EQ(list.Picture(2).format(), QImage::Format_RGB32);
    EXPECT_EQ(list.Picture(2).pixel(1, 1), QColor(Qt::blue).rgba());
    EXPECT_TRUE(list.Size(0).isEmpty());
    EXPECT_EQ(list.Size(1), QSize(3, 2));
}

TEST(SkinPictureList, DrawsAPictureAtItsFirstUseOnceForAllCopies)
{
    int drawn[2] = {0, 0};
    PictureList list;
    // AppendDrawing takes a size and a drawing function. The function is not run until the picture
    // is first asked for.
    list.AppendDrawing({3, 2}, [&drawn] {
        ++drawn[0];
        QImage red(3, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        return red;
    });
    list.AppendDrawing({}, [&drawn] {
        ++drawn[1];
        return QImage();
    });
    // The copy is made before anything is drawn. Size(0) comes from the declared size, and both
    // counters are still zero.
    const PictureList copy = list;
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Size(0), QSize(3, 2));
    EXPECT_EQ(drawn[0] + drawn[1], 0);

    EXPECT_EQ(copy.Picture(0).format(), QImage::Format_RGB32);
    EXPECT_EQ(copy.Picture(0).pixel(2, 1), QColor(Qt::red).rgba());
    // The original and the copy give the same address, so the drawn image is held once for both,
    // and each function ran exactly once.
    EXPECT_EQ(&list.Picture(0), &copy.Picture(0));
    EXPECT_TRUE(list.Picture(1).isNull());
    EXPECT_TRUE(copy.Picture(1).isNull());
    EXPECT_EQ(drawn[0], 1);
    EXPECT_EQ(drawn[1], 1);
}

/// The mean colour of the picture's opaque pixels.
QColor MeanColour(const QImage& picture)
{
    const QImage plain = picture.convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0, count = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = plain.pixel(x, y);
            // Only fully opaque pixels count, so edges blended into transparency do not pull the
            // mean hue.
            if (qAlpha(pixel) == 255) {
                red += qRed(pixel);
                green += qGreen(pixel);
                blue += qBlue(pixel);
                ++count;
            }
        }
    // The channel sums are averaged and scaled to 0..1 for fromRgbF. A picture with no opaque
    // pixel gives an invalid QColor.
    return count > 0 ? QColor::fromRgbF(static_cast<float>(red / count / 255), static_cast<float>(green / count / 255),
                                        static_cast<float>(blue / count / 255))
                     : QColor();
}

TEST(SkinPictures, VerdictLampsShowPassGreenWarnAmberFailRedAndNoResultUnlit)
{
    // Lit pass, unlit, lit warn, lit fail; the small lamps from 35, the large from 39.
    const PictureList& converter = Made(Cases()[1]);
    // Offsets are from the first lamp of each set. The unlit lamp at offset 1 is checked on its
    // own for low saturation. Each lit lamp must fall in its hue range in degrees and be more than
    // 20 grey levels lighter than the unlit one.
    const struct {
        int offset;
        int hueLow;
        int hueHigh;
    } lit[] = {{0, 100, 150}, {2, 25, 50}, {3, 0, 20}};
    for (int first : {35, 39}) {
        const double unlit = Lightness(converter.Picture(first + 1));
        EXPECT_LT(MeanColour(converter.Picture(first + 1)).hsvSaturation(), 60) << first;
        for (const auto& lamp : lit) {
            SCOPED_TRACE(testing::Message() << "#" << first + lamp.offset);
            const QImage& picture = converter.Picture(first + lamp.offset);
            const QColor mean = MeanColour(picture);
            EXPECT_GE(mean.hsvHue(), lamp.hueLow);
            EXPECT_LE(mean.hsvHue(), lamp.hueHigh);
            EXPECT_GT(Lightness(picture), unlit + 20);
        }
    }
}

TEST(SkinPictures, EveryListIsSharedByTheWholeProcess)
{
    for (const ListCase& c : Cases()) {
        // Two calls to the same factory must give pictures at the same addresses.
        const PictureList first = c.make();
        const PictureList second = c.make();
        for (int index = 0; index < first.Count(); ++index)
            EXPECT_EQ(&first.Picture(index), &second.Picture(index)) << c.name << " #" << index;
    }
}

TEST(SkinPictures, CueColoursAreTheirMarkersHues)
{
    // START blue, STANDBY green, END red, STOP purple (red and blue over green).
    const struct {
        int cue;
        int hueLow;
        int hueHigh;
    } cues[] = {{kCueStart, 200, 250}, {kCueStandby, 90, 150}, {kCueEnd, 0, 15}, {kCueStop, 270, 320}};
    for (const auto& c : cues) {
        // hsvHue is in degrees 0 to 359 and hsvSaturation runs 0 to 255, so a saturation above 180
        // demands a strong colour.
        const QColor colour = CueColor(c.cue);
        ASSERT_TRUE(colour.isValid()) << c.cue;
        EXPECT_GE(colour.hsvHue(), c.hueLow) << c.cue;
        EXPECT_LE(colour.hsvHue(), c.hueHigh) << c.cue;
        EXPECT_GT(colour.hsvSaturation(), 180) << c.cue;
    }
    // Cue numbers outside 0 to kCueCount - 1 give an invalid colour.
    EXPECT_FALSE(CueColor(-1).isValid());
    EXPECT_FALSE(CueColor(kCueCount).isValid());
}

}  // namespace
}  // namespace keld::ui

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless the environment names one, so the tests run without a
    // display. InitGoogleTest removes its own flags from argv before QGuiApplication sees the
    // arguments.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
