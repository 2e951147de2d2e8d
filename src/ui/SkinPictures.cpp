/*
 * Draws every skin picture with QPainter at run time and registers each one as a lazy drawing in
 * one of four PictureLists: transport controls and lamps, converter commands and backgrounds,
 * viewer pieces, and splash screens. Each Make function builds its list once in a function-local
 * static and returns copies that share the entries, so a picture is painted at most once per
 * process. DrawKey, DrawText, DrawWell and DrawHeadingBand give keys, captions and panels a common
 * look. Backgrounds take their frames from SkinLayout so that the windows' controls land on them.
 * Callers address pictures by index, so inserting a picture shifts every later index.
 */
#include "ui/SkinPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/SkinLayout.h"

namespace keld::ui {
namespace {

// ---- Colours ---------------------------------------------------------------

constexpr QColor kConsoleTop{0x33, 0x3E, 0x4B};
constexpr QColor kConsoleBottom{0x21, 0x29, 0x32};
constexpr QColor kWellFill{0x17, 0x1D, 0x24};
constexpr QColor kWellShade{0x0A, 0x0D, 0x11};
constexpr QColor kWellLight{0x4C, 0x58, 0x66};
// The page grey fills the converter's page and front tab and the viewer's list panel.
constexpr QColor kPage{237, 237, 237};
constexpr QColor kPageLine{0x9C, 0xA6, 0xB1};
constexpr QColor kBandTop{0x47, 0x5A, 0x70};
constexpr QColor kBandBottom{0x35, 0x45, 0x58};
constexpr QColor kAccent{0xF0, 0xA3, 0x30};  // amber
constexpr QColor kCaptionInk{0xFF, 0xFF, 0xFF};
constexpr QColor kSoftInk{0xC8, 0xD2, 0xDC};
// The verdict lamps: the KELD lamp's green, the CM lamp's amber, the alarm's red.
constexpr QColor kPassLamp{0x3C, 0xE0, 0x6A};
constexpr QColor kWarnLamp{0xFF, 0xA8, 0x1C};
constexpr QColor kFailLamp{0xFF, 0x34, 0x1C};

/// Colours of a key: face gradient from `light` (top) to `dark`, a rim, and
/// the ink of its caption or glyph.
struct KeyColours {
    QColor light;
    QColor dark;
    QColor rim;
    QColor ink;
};

// Used for captioned keys, transport keys and the row select key; cue keys build their own colours
// from their cue colour.
constexpr KeyColours kSilverKey{{0xFB, 0xFC, 0xFD}, {0xCD, 0xD4, 0xDC}, {0x22, 0x2A, 0x33}, {0x1A, 0x22, 0x2B}};

// ---- Drawing helpers -------------------------------------------------------

QImage NewPicture(int width, int height)
{
    // Starts transparent, because keys and lamps draw rounded shapes that leave the corners
    // uncovered.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

/// A picture that its drawing covers wholly: without alpha, so that a pixmap
/// made from it shares its pixels rather than converting a copy.
QImage NewOpaquePicture(int width, int height)
{
    // Left unfilled, since QImage leaves new pixels uninitialised; both backgrounds first cover
    // the whole rect with FillConsole.
    return QImage(width, height, QImage::Format_RGB32);
}

void Prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont SkinFont(int pixelSize, QFont::Weight weight = QFont::Bold)
{
    QFont font;
    // Families are tried in order and end with a generic sans serif. With NoFontMerging, a glyph
    // missing from the chosen face is not taken from another face.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("VL Gothic"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // The skin's texts are all in the face: no fallback faces are looked up for them.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    return font;
}

QColor Mix(const QColor& a, const QColor& b, double t)
{
    const auto mix = [t](int x, int y) {
        // Each channel, alpha too, moves from a toward b by t and is rounded: t = 0.5 between 0
        // and 255 gives lround(127.5) = 128.
        return static_cast<int>(std::lround(x + (y - x) * t));
    };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

QColor WithAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QPainterPath Rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

/// Draws `text` in `rect`, placed horizontally as `horizontal` says (left,
/// centre or right) and with its glyphs centred vertically. Qt's own
/// vertical centring centres the line box, which leaves CJK glyphs a pixel or
/// two low at these sizes.
void DrawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment horizontal = Qt::AlignHCenter)
{
    const QFontMetricsF metrics(font);
    // A text counts as CJK when any character is at U+3000 or above. The reference glyph is then
    // 国, else H, and its ink box sets the baseline.
    const bool cjk = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
    const QRectF glyph = metrics.tightBoundingRect(cjk ? QStringLiteral("国") : QStringLiteral("H"));
    // Puts the reference glyph's ink centre on the rect's centre. tightBoundingRect is measured
    // from the baseline with negative y above it, so a glyph from -9 to 1 gives (-9 + 1) / 2 = -4,
    // and the baseline falls 4 px below the centre.
    const double baseline = std::round(rect.center().y() - (glyph.top() + glyph.bottom()) / 2);
    const double width = metrics.horizontalAdvance(text);
    double x = rect.left();
    // Centring is tested first, so it wins when both centre and right are set. Right alignment
    // ends the text at rect.right(). AlignLeft, or no horizontal flag, keeps the rect's left edge.
    if (horizontal & Qt::AlignHCenter)
        x = std::round(rect.center().x() - width / 2);
    else if (horizontal & Qt::AlignRight)
        x = rect.right() - width;
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, baseline), text);
}

/// Draws a key over the whole of `size`: raised with a shadow line below, or
/// pressed (one pixel lower, darker, shaded from the rim). Returns the face,
/// where the caption goes.
QRectF DrawKey(QPainter& painter, QSizeF size, double radius, const KeyColours& colours, bool pressed)
{
    const QRectF whole(QPointF(0, 0), size);
    painter.setPen(Qt::NoPen);
    QRectF body;
    // Pressed: the body drops one pixel and gets no shadow. Raised: a dark translucent copy is
    // drawn one pixel down first, and the body ends one pixel short, so that copy shows as a line
    // under it. Either way the key fills exactly `size`.
    if (pressed) {
        body = whole.adjusted(0, 1, 0, 0);
    } else {
        painter.setBrush(QColor(0, 0, 0, 80));
        painter.drawPath(Rounded(whole.adjusted(0, 1, 0, 0), radius));
        body = whole.adjusted(0, 0, 0, -1);
    }
    painter.setBrush(colours.rim);
    painter.drawPath(Rounded(body, radius));

    // The rim is the 1 px ring between body and face; the face's radius is one less so the ring
    // keeps an even width round the corners.
    const QRectF face = body.adjusted(1, 1, -1, -1);
    const QPainterPath facePath = Rounded(face, radius - 1);
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    // A pressed face reverses the gradient, darkened dark at the top and darkened light at the
    // bottom, so it reads as sunk rather than lit from above.
    if (pressed) {
        gradient.setColorAt(0, colours.dark.darker(125));
        gradient.setColorAt(1, colours.light.darker(112));
    } else {
        gradient.setColorAt(0, colours.light);
        gradient.setColorAt(1, colours.dark);
    }
    painter.setBrush(gradient);
    painter.drawPath(facePath);

    // save and restore keep the clip to this block, so the shading stays on the face and the
    // caller's painter comes back unclipped.
    painter.save();
    painter.setClipPath(facePath);
    if (pressed) {
        // The rim shades the sunken face from the top and the left.
        QLinearGradient top(face.topLeft(), face.topLeft() + QPointF(0, 4));
        top.setColorAt(0, QColor(0, 0, 0, 110));
        top.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(face, top);
        QLinearGradient left(face.topLeft(), face.topLeft() + QPointF(3, 0));
        left.setColorAt(0, QColor(0, 0, 0, 60));
        left.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(face, left);
    } else {
        painter.fillRect(QRectF(face.left(), face.top(), face.width(), 1), QColor(255, 255, 255, 210));
        painter.fillRect(QRectF(face.left(), face.bottom() - 1, face.width(), 1), QColor(0, 0, 0, 28));
    }
    painter.restore();
    return face;
}

/// A silver key with a caption (or none).
QImage CaptionKey(int width, int height, const QString& caption, bool pressed)
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF face = DrawKey(painter, image.size(), 3, kSilverKey, pressed);
    if (!caption.isEmpty()) {
        // 13 pixels where the caption leaves a margin, else 12.
        QFont font = SkinFont(13);
        // Shrinks only when the caption passes the face width less 20 px. A 95 px key has a 93 px
        // face, so a caption wider than 73 px drops to 12.
        if (QFontMetricsF(font).horizontalAdvance(caption) > face.width() - 20)
            font = SkinFont(12);
        DrawText(painter, face, caption, font, kSilverKey.ink);
    }
    return image;
}

/// Adds a key's normal and pressed pictures.
void AppendKey(PictureList& list, int width, int height, const QString& caption)
{
    // Adds two consecutive indices, normal then pressed, matching ImageButton's tag mod 100 and
    // the index after it. The lambda captures by copy and keeps its own caption until it runs.
    for (bool pressed : {false, true})
        list.AppendDrawing({width, height}, [=] { return CaptionKey(width, height, caption, pressed); });
}

// ---- Transport -------------------------------------------------------------

enum class Glyph { Stop, Play, Pause };

QImage TransportKey(Glyph glyph, bool pressed)
{
    // 31 by 31, the size MakeTransportPictures declares for these keys, so Size() and the drawn
    // picture agree.
    QImage image = NewPicture(31, 31);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF face = DrawKey(painter, image.size(), 4, kSilverKey, pressed);
    const QPointF centre = face.center();

    // Pressed keys light their glyph.
    QColor ink = kSilverKey.ink;
    if (pressed) {
        switch (glyph) {
        case Glyph::Stop:
            ink = QColor(0xD8, 0x25, 0x25);
            break;
        case Glyph::Play:
            ink = QColor(0x14, 0xA0, 0x3C);
            break;
        case Glyph::Pause:
            ink = QColor(0xE0, 0x8A, 0x00);
            break;
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    switch (glyph) {
    case Glyph::Stop:
        painter.drawRoundedRect(QRectF(centre.x() - 5.5, centre.y() - 5.5, 11, 11), 1, 1);
        break;
    case Glyph::Play: {
        // The triangle is 11.5 px across and 14 high. Its tip lies 7 px right of the face centre
        // against the flat side's 4.5 px left, which sets its bulk near the centre.
        const std::array<QPointF, 3> points{QPointF(centre.x() - 4.5, centre.y() - 7),
                                            QPointF(centre.x() - 4.5, centre.y() + 7),
                                            QPointF(centre.x() + 7, centre.y())};
        painter.drawPolygon(points.data(), static_cast<int>(points.size()));
        break;
    }
    case Glyph::Pause:
        // Two 4 px bars with a 3 px gap span 11 px, the same width as the stop square.
        painter.drawRect(QRectF(centre.x() - 5.5, centre.y() - 6, 4, 12));
        painter.drawRect(QRectF(centre.x() + 1.5, centre.y() - 6, 4, 12));
        break;
    }
    return image;
}

/// A dark plate with a groove along its middle and a scale of ticks below.
QImage SliderTrack(int width, int height, double grooveInset, int ticks, bool wedge)
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(0, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWellShade);
    painter.drawPath(Rounded(whole, 4));
    painter.setBrush(kWellFill);
    painter.drawPath(Rounded(whole.adjusted(1, 1, -1, -1), 3));
    painter.fillRect(QRectF(4, height - 1.0, width - 8, 1), WithAlpha(kWellLight, 160));

    const double middle = height / 2.0;
    const double left = grooveInset;
    const double right = width - grooveInset;
    // The wedge runs from 4 px above the middle at the left to 11 px above it at the right, so it
    // widens toward the right end.
    if (wedge) {
        const std::array<QPointF, 3> points{QPointF(left, middle - 4), QPointF(right, middle - 4),
                                            QPointF(right, middle - 11)};
        QLinearGradient ramp(points[0], points[1]);
        ramp.setColorAt(0, QColor(0x3A, 0x45, 0x52));
        ramp.setColorAt(1, QColor(0x6A, 0x78, 0x88));
        painter.setBrush(ramp);
        painter.drawPolygon(points.data(), static_cast<int>(points.size()));
    }

    // The groove reaches 2 px past the tick range at each end, so the outer ticks fall inside its
    // length.
    const QRectF groove(left - 2, middle - 2.5, right - left + 4, 5);
    painter.setBrush(QColor(0x03, 0x05, 0x07));
    painter.drawPath(Rounded(groove, 2.5));
    painter.fillRect(QRectF(groove.left() + 2, groove.bottom() - 0.5, groove.width() - 4, 1),
                     WithAlpha(kWellLight, 200));

    // Draws ticks + 1 lines from left to right, both ends included. `ticks` must be 2 or more,
    // since ticks / 2 is the modulus. With 10 on the 101 px track (inset 8, span 85), the first
    // tick is at 8.5, the next at 17.5, and i = 0, 5 and 10 are major.
    for (int i = 0; i <= ticks; ++i) {
        // The + 0.5 puts the 1 px pen on a pixel centre, so the antialiased tick stays one pixel
        // wide.
        const double x = std::round(left + (right - left) * i / ticks) + 0.5;
        const bool major = i % (ticks / 2) == 0;
        painter.setPen(QPen(major ? QColor(0xB4, 0xBF, 0xCA) : QColor(0x78, 0x85, 0x93), 1));
        painter.drawLine(QPointF(x, middle + 5), QPointF(x, middle + (major ? 9 : 7)));
    }
    return image;
}

/// A silver slider cap with an amber index line across its travel.
QImage SliderHandle(int width, int height)
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(0, 0, width, height);
    // Taller than wide, as the 8 by 23 cap: the gradient runs across and a 2 px amber line stands
    // at the centre. The 23 by 8 cap gets a top-to-bottom gradient and a 1 px amber line with a
    // light line on its left.
    const bool upright = height > width;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x12, 0x17, 0x1C));
    painter.drawPath(Rounded(whole, 2));
    const QRectF face = whole.adjusted(1, 1, -1, -1);
    QLinearGradient gradient(face.topLeft(), upright ? face.topRight() : face.bottomLeft());
    gradient.setColorAt(0, QColor(0xFA, 0xFB, 0xFC));
    gradient.setColorAt(0.5, QColor(0xD9, 0xDE, 0xE4));
    gradient.setColorAt(1, QColor(0x9A, 0xA4, 0xAF));
    painter.setBrush(gradient);
    painter.drawPath(Rounded(face, 1.5));
    if (upright) {
        // width / 2 is integer division, so on the 8 px cap the 2 px line covers x 3 and 4.
        painter.fillRect(QRectF(width / 2 - 1, 2, 2, height - 4), kAccent);
    } else {
        painter.fillRect(QRectF(width / 2, 1, 1, height - 2), kAccent.darker(115));
        painter.fillRect(QRectF(width / 2 - 1, 1, 1, height - 2), QColor(255, 255, 255, 120));
    }
    return image;
}

// ---- Lamps -----------------------------------------------------------------

/// An oblong lamp with its legend: lit shows a glowing coloured glass with
/// dark ink, unlit a dark tinted glass with dim ink.
QImage Lamp(int width, int height, const QString& legend, const QColor& colour, bool lit, int legendPixels = 13)
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(0, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x06, 0x08, 0x0A));
    painter.drawPath(Rounded(whole, 4));
    QLinearGradient bezel(whole.topLeft(), whole.bottomLeft());
    bezel.setColorAt(0, QColor(0x5A, 0x66, 0x73));
    bezel.setColorAt(1, QColor(0x1C, 0x22, 0x29));
    painter.setBrush(bezel);
    painter.drawPath(Rounded(whole.adjusted(1, 1, -1, -1), 3));

    // The glass sits 3 px in, leaving a 1 px black edge and a 2 px bezel round it.
    const QRectF glass = whole.adjusted(3, 3, -3, -3);
    const QPainterPath glassPath = Rounded(glass, 2);
    QColor ink;
    if (lit) {
        // A bright core fading to the lamp colour; the rim glows.
        QRadialGradient glow(glass.center(), glass.width() * 0.62);
        glow.setColorAt(0, Mix(colour, Qt::white, 0.55));
        glow.setColorAt(0.55, colour);
        glow.setColorAt(1, colour.darker(120));
        painter.setBrush(glow);
        painter.drawPath(glassPath);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(WithAlpha(Mix(colour, Qt::white, 0.4), 230), 1));
        painter.drawPath(Rounded(glass.adjusted(0.5, 0.5, -0.5, -0.5), 1.5));
        // Lit ink is the lamp colour taken 78 % toward black, dark on the bright glass. Unlit ink
        // is taken 45 % toward black on glass at 74 to 86 %, so the legend stays lighter than its
        // glass.
        ink = Mix(colour, Qt::black, 0.78);
    } else {
        QLinearGradient dark(glass.topLeft(), glass.bottomLeft());
        dark.setColorAt(0, Mix(colour, Qt::black, 0.74));
        dark.setColorAt(1, Mix(colour, Qt::black, 0.86));
        painter.setBrush(dark);
        painter.drawPath(glassPath);
        ink = WithAlpha(Mix(colour, Qt::black, 0.45), 230);
    }
    // The sheen of the glass on its upper half.
    painter.save();
    painter.setClipPath(glassPath);
    painter.setPen(Qt::NoPen);
    QLinearGradient sheen(glass.topLeft(), QPointF(glass.left(), glass.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, lit ? 120 : 40));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(glass.left(), glass.top(), glass.width(), glass.height() / 2), sheen);
    painter.restore();

    // An empty legend, as on the small unlit verdict lamp, draws no glyphs.
    DrawText(painter, glass, legend, SkinFont(legendPixels, QFont::Black), ink);
    return image;
}

/// The round length alarm lamp: lit red with a glow, or dark.
QImage AlarmLamp(bool lit)
{
    QImage image = NewPicture(37, 37);
    QPainter painter(&image);
    Prepare(painter);
    // The 0.5 offset puts the 1 px outline on pixel centres, and the 36 px circle then fits the 37
    // px picture.
    const QRectF whole(0.5, 0.5, 36, 36);
    painter.setPen(QPen(QColor(0x08, 0x0A, 0x0D), 1));
    QLinearGradient ring(whole.topLeft(), whole.bottomLeft());
    ring.setColorAt(0, QColor(0xB4, 0xBD, 0xC7));
    ring.setColorAt(1, QColor(0x3A, 0x43, 0x4D));
    painter.setBrush(ring);
    painter.drawEllipse(whole);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0C, 0x0F, 0x13));
    painter.drawEllipse(whole.adjusted(3, 3, -3, -3));

    const QRectF lens = whole.adjusted(5, 5, -5, -5);
    // The focal point sits up and left of the centre by a sixth of the 26 px lens, about 4.3 px,
    // so the brightest spot is off centre.
    QRadialGradient body(lens.center(), lens.width() / 2, lens.center() - QPointF(lens.width() / 6, lens.width() / 6));
    if (lit) {
        // The glow spills onto the dark seat around the lens.
        QRadialGradient halo(lens.center(), whole.width() / 2 - 2.5);
        // The halo's radius is 15.5, against a seat of 15 and a lens of 13. It is solid out to 0.7
        // of its radius, about 10.9 px, and fades beyond, so only the fading ring shows between
        // the lens and the seat's edge.
        halo.setColorAt(0.7, QColor(0xFF, 0x30, 0x10, 200));
        halo.setColorAt(1, QColor(0xFF, 0x30, 0x10, 0));
        painter.setBrush(halo);
        painter.drawEllipse(whole.adjusted(3, 3, -3, -3));
        body.setColorAt(0, QColor(0xFF, 0xE2, 0xB0));
        body.setColorAt(0.3, QColor(0xFF, 0x5A, 0x1E));
        body.setColorAt(0.8, QColor(0xD8, 0x10, 0x08));
        body.setColorAt(1, QColor(0x90, 0x04, 0x00));
    } else {
        body.setColorAt(0, QColor(0x6A, 0x3C, 0x38));
        body.setColorAt(0.6, QColor(0x3A, 0x1C, 0x1A));
        body.setColorAt(1, QColor(0x20, 0x0E, 0x0D));
    }
    painter.setBrush(body);
    painter.drawEllipse(lens);
    // Specular highlight.
    const QRectF spot(lens.left() + lens.width() * 0.22, lens.top() + lens.height() * 0.1, lens.width() * 0.56,
                      lens.height() * 0.36);
    QLinearGradient shine(spot.topLeft(), spot.bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, lit ? 170 : 55));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawEllipse(spot);
    return image;
}

// ---- Cue keys --------------------------------------------------------------

QImage CueKey(int cue, bool pressed)
{
    // Letters are picked by cue number, so `cue` must lie in 0..kCueCount-1.
    static const std::array<QString, kCueCount> kLetters{QStringLiteral("S"), QStringLiteral("SB"), QStringLiteral("E"),
                                                         QStringLiteral("ST")};
    const QColor colour = CueColor(cue);
    // Derived from the cue colour: light is 28 % toward white, dark 12 % toward black, rim 62 %
    // toward black, and the ink is white. A channel of 0x18 gives light lround(24 + 231 × 0.28) =
    // 89.
    const KeyColours colours{Mix(colour, Qt::white, 0.28), Mix(colour, Qt::black, 0.12), Mix(colour, Qt::black, 0.62),
                             Qt::white};
    QImage image = NewPicture(21, 21);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF face = DrawKey(painter, image.size(), 3, colours, pressed);
    const QString& letters = kLetters[static_cast<std::size_t>(cue)];
    // Two-letter legends drop to 10 px to fit the 21 px key.
    const QFont font = SkinFont(letters.size() > 1 ? 10 : 12, QFont::Black);
    // A dark copy shifted half a pixel right and one down is drawn first, as a shadow under the
    // white letters.
    DrawText(painter, face.translated(0.5, 1), letters, font, QColor(0, 0, 0, 110));
    DrawText(painter, face, letters, font, colours.ink);
    return image;
}

// ---- Viewer rows -----------------------------------------------------------

QImage RowBackground()
{
    using namespace layout;
    // Takes its size from the layout's row background, so each kViewerColumns field falls where
    // the viewer places its field.
    QImage image = NewPicture(kViewerRowBackground.width(), kViewerRowBackground.height());
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(0, 0, image.width(), image.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xA6, 0xB0, 0xBB));
    painter.drawPath(Rounded(whole, 4));
    QLinearGradient face(whole.topLeft(), whole.bottomLeft());
    face.setColorAt(0, QColor(0xFA, 0xFB, 0xFC));
    face.setColorAt(1, QColor(0xE2, 0xE6, 0xEB));
    painter.setBrush(face);
    painter.drawPath(Rounded(whole.adjusted(1, 1, -1, -1), 3));

    for (const Column& column : kViewerColumns) {
        // Each well reaches 1 px past its field on the left and right and is flush with it at the
        // top and bottom.
        const QRectF well = QRectF(column.field).adjusted(-1, -0, 1, 0);
        painter.setBrush(QColor(0xBF, 0xC7, 0xD0));
        painter.drawPath(Rounded(well, 2));
        painter.setBrush(Qt::white);
        painter.drawPath(Rounded(well.adjusted(1, 1, -1, -1), 1.5));
        painter.fillRect(QRectF(well.left() + 1.5, well.top() + 1, well.width() - 3, 1), QColor(0, 0, 0, 22));
    }
    return image;
}

/// The row select key: a small amber lamp near its top lights while pressed;
/// the middle stays plain for the row number label.
QImage RowSelectKey(bool pressed)
{
    using namespace layout;
    QImage image = NewPicture(kViewerRowSelectButton.width(), kViewerRowSelectButton.height());
    QPainter painter(&image);
    Prepare(painter);
    const QRectF face = DrawKey(painter, image.size(), 3, kSilverKey, pressed);
    // The lamp is 6 px wide and sits 3 px below the face top. With the face starting at y 1 it
    // covers y 4 to 10, clear of the row number label at y 14 to 26.
    const QRectF led(face.center().x() - 3, face.top() + 3, 6, 6);
    painter.setPen(QPen(QColor(0x3A, 0x2C, 0x14), 1));
    if (pressed) {
        QRadialGradient glow(led.center(), 3.5);
        glow.setColorAt(0, QColor(0xFF, 0xF0, 0xC0));
        glow.setColorAt(0.6, kAccent);
        glow.setColorAt(1, kAccent.darker(130));
        painter.setBrush(glow);
    } else {
        painter.setBrush(QColor(0x6E, 0x5A, 0x3A));
    }
    painter.drawEllipse(led.adjusted(0.5, 0.5, -0.5, -0.5));
    // Grip at the foot.
    for (int i = 0; i < 3; ++i) {
        // On the raised 38 px key the face bottom is at 36, so the dark ridges fall at y 28.5,
        // 30.5 and 32.5, each with a light line below it, all under the number label.
        const double y = face.bottom() - 8 + 2.0 * i + 0.5;
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawLine(QPointF(face.left() + 5, y), QPointF(face.right() - 5, y));
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
        painter.drawLine(QPointF(face.left() + 5, y + 1), QPointF(face.right() - 5, y + 1));
    }
    return image;
}

// ---- Backgrounds -----------------------------------------------------------

void FillConsole(QPainter& painter, const QRect& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, kConsoleTop);
    gradient.setColorAt(1, kConsoleBottom);
    painter.fillRect(rect, gradient);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), QColor(255, 255, 255, 40));
}

/// A recessed dark panel: shaded along its top and left edges, lit along the
/// bottom and right.
void DrawWell(QPainter& painter, const QRectF& rect, const QColor& fill = kWellFill)
{
    // Three stacked shapes: the light one, then the shade one ending 1 px short at the right and
    // bottom, then the fill inset 1 px. The light shows only along the bottom and right, and the
    // shade along the top and left.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWellLight);
    painter.drawPath(Rounded(rect, 4));
    painter.setBrush(kWellShade);
    painter.drawPath(Rounded(rect.adjusted(0, 0, -1, -1), 4));
    painter.setBrush(fill);
    painter.drawPath(Rounded(rect.adjusted(1, 1, -1, -1), 3));
}

/// A sunken frame around a field that the window places there.
void DrawFieldSeat(QPainter& painter, const QRect& field)
{
    // The seat takes 2 px on each side of the field: the well's 1 px edge plus 1 px of light fill
    // round the field.
    const QRectF seat = QRectF(field).adjusted(-2, -2, 2, 2);
    DrawWell(painter, seat, QColor(0xF6, 0xF7, 0xF8));
}

/// A heading band: slate gradient, amber tick at the left, white caption.
void DrawHeadingBand(QPainter& painter, const QRectF& band, const QString& caption, double radius)
{
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, kBandTop);
    gradient.setColorAt(1, kBandBottom);
    QPainterPath path;
    // WindingFill fills the union of the rounded rect and the lower-half rect; the default
    // odd-even rule would leave their overlap empty.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(band, radius, radius);
    path.addRect(band.adjusted(0, band.height() / 2, 0, 0));  // square lower corners
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, gradient);
    painter.fillRect(QRectF(band.left(), band.top(), band.width(), 1), QColor(255, 255, 255, 45));
    // On a section's 19 px band the tick is 3 px wide and 9 high, 6 px from the left with 5 px
    // above and below. The caption starts 14 px in, after the tick.
    painter.fillRect(QRectF(band.left() + 6, band.top() + 5, 3, band.height() - 10), kAccent);
    DrawText(painter, band.adjusted(14, 0, -4, 0), caption, SkinFont(12), kCaptionInk, Qt::AlignLeft);
}

/// A framed section of a page with its heading band.
void DrawSection(QPainter& painter, const QRect& frame, const QString& heading)
{
    const QRectF outer = QRectF(frame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPageLine);
    painter.drawPath(Rounded(outer, 3));
    painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
    painter.drawPath(Rounded(outer.adjusted(1, 1, -1, -1), 2));
    // Lies inside the frame's 1 px line and is kSectionHeadingHeight - 1 tall, so it ends
    // kSectionHeadingHeight below the frame's top; radius 2 matches the inner fill's corners.
    const QRectF band(outer.left() + 1, outer.top() + 1, outer.width() - 2, layout::kSectionHeadingHeight - 1);
    DrawHeadingBand(painter, band, heading, 2);
}

/// A command group of the converter's right column: a raised dark box whose
/// caption band carries `caption`.
void DrawCommandGroup(QPainter& painter, const QRect& group, const QString& caption)
{
    const QRectF outer = QRectF(group);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWellShade);
    painter.drawPath(Rounded(outer, 4));
    QLinearGradient body(outer.topLeft(), outer.bottomLeft());
    body.setColorAt(0, QColor(0x2E, 0x38, 0x44));
    body.setColorAt(1, QColor(0x26, 0x2F, 0x39));
    painter.setBrush(body);
    painter.drawPath(Rounded(outer.adjusted(1, 1, -1, -1), 3));
    // The band sits inside the 1 px edge and ends kCommandCaptionHeight below the group's top,
    // where the layout puts the group's buttons.
    const QRectF band(outer.left() + 1, outer.top() + 1, outer.width() - 2, layout::kCommandCaptionHeight - 1);
    DrawHeadingBand(painter, band, caption, 3);
}

/// The converter's pages, in the order of their tabs.
enum class ConverterPage { Main, Sub, Check };

/// The converter's background with the tab of `inFront` in front.
QImage ConverterBackground(ConverterPage inFront)
{
    using namespace layout;
    // 1016 by 684, the size MakeCommandPictures declares. It is opaque because FillConsole next
    // covers every pixel.
    QImage image = NewOpaquePicture(1016, 684);
    QPainter painter(&image);
    Prepare(painter);
    FillConsole(painter, image.rect());

    DrawWell(painter, QRectF(kConverterHeader));
    DrawWell(painter, QRectF(kConverterTransport));

    // Page with a soft shadow on the console.
    const QRectF page = QRectF(kConverterPage);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    // The shadow is drawn before the page and is 1 px wider on each side and 1 px taller below, so
    // only that rim stays visible once the page covers it.
    painter.drawRect(page.adjusted(-1, 0, 1, 1));

    // Tabs rise from the page's top edge; their tops stay clear of the header.
    const double tabTop = kConverterHeader.bottom() + 2.0;
    const std::array<QRect, 3> tabs{kConverterMainTab, kConverterSubTab, kConverterCheckTab};
    // The enum's order must match this array: Main, Sub and Check are indices 0, 1 and 2.
    const QRect front = tabs[static_cast<std::size_t>(inFront)];
    // Back tabs are drawn before the page and reach 4 px further down, so the page covers their
    // lower corners; the front tab comes after the page and sits on top of it.
    for (const QRect& back : tabs) {
        if (back == front)
            continue;
        const QRectF backTab(back.left(), tabTop + 2, back.width(), page.top() - tabTop - 2);
        painter.setBrush(QColor(0x12, 0x17, 0x1C));
        painter.drawPath(Rounded(backTab.adjusted(0, 0, 0, 4), 4));
        QLinearGradient backFace(backTab.topLeft(), backTab.bottomLeft());
        backFace.setColorAt(0, QColor(0xC4, 0xCA, 0xD1));
        backFace.setColorAt(1, QColor(0xA3, 0xAB, 0xB5));
        painter.setBrush(backFace);
        painter.drawPath(Rounded(backTab.adjusted(1, 1, -1, 4), 3));
    }

    painter.setBrush(kPage);
    painter.drawRect(page);
    painter.fillRect(QRectF(page.left(), page.top(), page.width(), 1), QColor(0x6B, 0x76, 0x82));

    // One pixel taller than the gap to the page, so it covers the dark line at the page's top and
    // the front tab opens into the page.
    const QRectF frontTab(front.left(), tabTop, front.width(), page.top() - tabTop + 1);
    painter.setBrush(kPage);
    painter.drawPath(Rounded(frontTab.adjusted(0, 0, 0, 4), 4));
    painter.fillRect(QRectF(frontTab.left() + 3, frontTab.top(), frontTab.width() - 6, 2), kAccent);

    // Section frames are in page coordinates and are moved by the page's top-left (9, 131), so
    // MainPage's first frame lands at 17, 139.
    const auto drawSections = [&](const auto& sections) {
        for (const Section& section : sections)
            DrawSection(painter, section.frame.translated(kConverterPage.topLeft()),
                        QString::fromUtf8(section.heading));
    };
    // Only the front page's sections are drawn; each page's tab gets its own background picture.
    switch (inFront) {
    case ConverterPage::Main:
        drawSections(kMainSections);
        break;
    case ConverterPage::Sub:
        drawSections(kSubSections);
        break;
    case ConverterPage::Check:
        drawSections(kCheckSections);
        break;
    }

    DrawCommandGroup(painter, kConverterFileGroup, QStringLiteral("ファイル"));
    DrawCommandGroup(painter, kConverterCmGroup, QStringLiteral("CM情報"));
    return image;
}

QImage ViewerBackground()
{
    using namespace layout;
    QImage image = NewOpaquePicture(kViewerBackgroundSize.width(), kViewerBackgroundSize.height());
    QPainter painter(&image);
    Prepare(painter);
    FillConsole(painter, image.rect());

    // Title, left of the top buttons.
    const QRectF title(14, 1, 400, 26);
    const QString product = QStringLiteral("ケルドシェルフ");
    const QFont productFont = SkinFont(17, QFont::Black);
    DrawText(painter, title, product, productFont, kCaptionInk, Qt::AlignLeft);
    // The subtitle starts 10 px after the title's measured width and one pixel lower.
    const double titleWidth = QFontMetricsF(productFont).horizontalAdvance(product);
    DrawText(painter, title.adjusted(titleWidth + 10, 1, 0, 0), QStringLiteral("放送局仕様"), SkinFont(13), kAccent,
             Qt::AlignLeft);

    // Field captions above their fields.
    const QFont captionFont = SkinFont(11);
    // Each caption sits in a 14 px box ending 3 px above its field and 1 px in from its left. For
    // the fields at y 40 the box runs from y 23 to 37.
    const auto caption = [&](const QRect& field, const QString& text) {
        DrawText(painter, QRectF(field.left() + 1, field.top() - 17, field.width(), 14), text, captionFont, kSoftInk,
                 Qt::AlignLeft);
    };
    caption(kViewerVolumeNameField, QStringLiteral("ボリューム名"));
    caption(kViewerClientNameField, QStringLiteral("広告主"));
    DrawFieldSeat(painter, kViewerVolumeNameField);
    DrawFieldSeat(painter, kViewerClientNameField);

    // Column headings over the list, each centred on its field (the code
    // column has none: the code choice sits there).
    const QRectF band = QRectF(kViewerHeadingBand);
    QLinearGradient bandFill(band.topLeft(), band.bottomLeft());
    bandFill.setColorAt(0, kBandTop);
    bandFill.setColorAt(1, kBandBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bandFill);
    painter.drawPath(Rounded(band, 3));
    painter.fillRect(QRectF(band.left() + 3, band.top(), band.width() - 6, 1), QColor(255, 255, 255, 45));

    // Columns left to right in background pixels: the select buttons, then
    // the fields. Separators lie midway between neighbours; a heading wider
    // than its column is set smaller and kept between its separators.
    struct Heading {
        QRect field;
        const char* text;
    };
    // The number heading comes first, so entry 0 is the select buttons' column. Each field is
    // moved from row-background into background pixels through row 0: the file name field {4, 2}
    // lands at x 51.
    std::vector<Heading> headings{{ViewerRowToBackground(kViewerRowSelectButton, 0), kViewerNumberHeading}};
    for (const Column& column : kViewerColumns)
        headings.push_back(
            {ViewerRowToBackground(column.field.translated(kViewerRowBackground.topLeft()), 0), column.heading});
    const QColor headingInk(0xE6, 0xEC, 0xF2);
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const QRect& field = headings[i].field;
        // Separators lie midway between neighbours. The select column ends at x 44 and the file
        // name field starts at 51, so the separator is (44 + 51 + 1) / 2 = 48. The first and last
        // columns use the band's edges, 2 px in.
        const double left = i == 0 ? band.left() + 2 : (headings[i - 1].field.right() + field.left() + 1) / 2.0;
        const double right =
            i + 1 == headings.size() ? band.right() - 2 : (field.right() + headings[i + 1].field.left() + 1) / 2.0;
        // There is no separator after the last column. Separators are floored to whole pixels and
        // kept 6 px from the band's top and bottom.
        if (i + 1 < headings.size())
            painter.fillRect(QRectF(std::floor(right), band.top() + 6, 1, band.height() - 12),
                             QColor(255, 255, 255, 55));
        // The code column's null heading still gets its two separators but no text, leaving room
        // for the code choice.
        if (headings[i].text == nullptr)
            continue;
        const QString label = QString::fromUtf8(headings[i].text);
        QFont font = SkinFont(11);
        // A heading wider than its field plus 6 px drops from 11 to 10 px and is not shrunk
        // further.
        if (QFontMetricsF(font).horizontalAdvance(label) > field.width() + 6)
            font = SkinFont(10);
        const double width = QFontMetricsF(font).horizontalAdvance(label);
        // Centred on the field, then pushed to stay 3 px right of the left separator and 1 px left
        // of the right one. When it is wider than that gap, the right clamp, applied last, wins.
        QRectF box(field.center().x() + 0.5 - width / 2, band.top(), width, band.height());
        if (box.left() < left + 3)
            box.moveLeft(left + 3);
        if (box.right() > right - 1)
            box.moveRight(right - 1);
        DrawText(painter, box, label, font, headingInk);
    }

    // The list panel with faint lines between its rows.
    const QRectF panel = QRectF(kViewerListPanel);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWellShade);
    // Drawn 1 px larger in the shade colour, then covered by the page grey, which leaves a 1 px
    // dark border.
    painter.drawRect(panel.adjusted(-1, -1, 1, 1));
    painter.setBrush(kPage);
    painter.drawRect(panel);
    // Nine lines between ten rows, each one pixel above its row's top and 2 px in from each side.
    // Row 1 starts at y 96 + 49 = 145, so its line is at 144.
    for (int row = 1; row < kViewerRowCount; ++row) {
        const QRect rowRect = ViewerRowToBackground(QRect(QPoint(0, 0), kViewerFirstRow.size()), row);
        painter.fillRect(QRect(rowRect.left() + 2, rowRect.top() - 1, rowRect.width() - 4, 1),
                         QColor(0xCF, 0xD4, 0xDA));
    }

    // Trough for the scroll bar.
    DrawWell(painter, QRectF(kViewerScrollBar).adjusted(-1, -3, 1, 3));

    // Footer rule above the bottom buttons.
    painter.fillRect(QRectF(8, kViewerExportListButton.top() - 6.0, image.width() - 16, 1), kWellShade);
    painter.fillRect(QRectF(8, kViewerExportListButton.top() - 5.0, image.width() - 16, 1), QColor(255, 255, 255, 30));
    return image;
}

// ---- Splash ----------------------------------------------------------------

/// One edition's splash: product name, edition plate in the edition's accent,
/// version line, and a strip of waveform.
struct Edition {
    const char* product;  ///< UTF-8
    const char* edition;  ///< UTF-8
    QColor accent;
    bool shelf;  ///< the viewer's emblem (a disk) instead of the converter's (a wave)
};

QImage Splash(const Edition& edition)
{
    QImage image = NewPicture(480, 250);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(0, 0, 480, 250);
    QLinearGradient ground(whole.topLeft(), whole.bottomRight());
    ground.setColorAt(0, QColor(0x26, 0x33, 0x42));
    ground.setColorAt(1, QColor(0x0C, 0x11, 0x17));
    painter.fillRect(whole, ground);
    // Every fourth pixel row gets a barely visible white line as a scanline texture.
    for (int y = 0; y < 250; y += 4)
        painter.fillRect(QRectF(0, y, 480, 1), QColor(255, 255, 255, 6));
    painter.fillRect(QRectF(0, 0, 480, 4), edition.accent);
    painter.fillRect(QRectF(0, 246, 480, 4), edition.accent.darker(160));

    // Emblem: a ring in the accent with the product's sign.
    const QPointF centre(84, 96);
    painter.setPen(Qt::NoPen);
    QRadialGradient disc(centre, 44, centre - QPointF(14, 16));
    disc.setColorAt(0, Mix(edition.accent, Qt::white, 0.35));
    disc.setColorAt(0.7, edition.accent);
    disc.setColorAt(1, edition.accent.darker(150));
    painter.setBrush(disc);
    painter.drawEllipse(centre, 44, 44);
    painter.setBrush(QColor(0x12, 0x18, 0x20));
    painter.drawEllipse(centre, 36, 36);
    const QPen signPen(edition.accent.lighter(115), 3.2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(signPen);
    painter.setBrush(Qt::NoBrush);
    if (edition.shelf) {
        // Stacked disks.
        for (int i = 0; i < 3; ++i)
            painter.drawRoundedRect(QRectF(centre.x() - 19, centre.y() - 16 + 12.0 * i, 38, 8), 2, 2);
    } else {
        // A waveform swelling from the centre.
        for (int i = -3; i <= 3; ++i) {
            const double x = centre.x() + 7.0 * i;
            // Seven bars 7 px apart; the half-height drops by 5 px per step from the middle,
            // giving 5, 10, 15, 20, 15, 10 and 5.
            const double half = 20.0 - 5.0 * std::abs(i);
            painter.drawLine(QPointF(x, centre.y() - half), QPointF(x, centre.y() + half));
        }
    }

    const QString product = QString::fromUtf8(edition.product);
    DrawText(painter, QRectF(150, 46, 320, 48), product, SkinFont(38, QFont::Black), Qt::white, Qt::AlignLeft);
    const QString plate = QString::fromUtf8(edition.edition);
    const QFont plateFont = SkinFont(16);
    // The caption's width plus 12 px on each side, so the plate grows with the edition text.
    const double plateWidth = QFontMetricsF(plateFont).horizontalAdvance(plate) + 24.0;
    const QRectF plateRect(152, 102, plateWidth, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(edition.accent);
    painter.drawPath(Rounded(plateRect, 4));
    DrawText(painter, plateRect, plate, plateFont, QColor(0x10, 0x14, 0x1A));

    // Waveform strip.
    const QRectF strip(24, 160, 432, 44);
    // 108 bars at a 4 px pitch fill the 432 px strip exactly.
    for (int i = 0; i < 108; ++i) {
        const double t = i / 107.0;
        // The envelope runs from 0.25 at both ends to 1.0 in the middle, the 0.6 power flattening
        // the sine's peak. The wobble varies each bar between 0.55 and 1.0.
        const double envelope = 0.25 + 0.75 * std::pow(std::sin(t * 3.14159265), 0.6);
        const double wobble = 0.55 + 0.45 * std::abs(std::sin(i * 0.93) * std::cos(i * 0.31));
        const double half = strip.height() / 2 * envelope * wobble;
        // Taller bars are more opaque: alpha is 70 + 120 × envelope × wobble, so it never exceeds
        // 190.
        const QColor bar = WithAlpha(edition.accent, 70 + static_cast<int>(120 * envelope * wobble));
        painter.fillRect(QRectF(strip.left() + 4.0 * i, strip.center().y() - half, 2, 2 * half), bar);
    }
    painter.fillRect(QRectF(strip.left(), strip.center().y(), strip.width(), 1), QColor(255, 255, 255, 60));

    DrawText(painter, QRectF(24, 214, 432, 24), QStringLiteral("Version 1.0"), SkinFont(12, QFont::Normal),
             QColor(0xA8, 0xB4, 0xC0), Qt::AlignRight);
    return image;
}

}  // namespace

// A value other than the four cue constants returns a default-constructed, invalid QColor.
QColor CueColor(int cue)
{
    switch (cue) {
    case kCueStart:
        return QColor(0x00, 0x40, 0xFF);
    case kCueStandby:
        return QColor(0x00, 0xA8, 0x38);
    case kCueEnd:
        return QColor(0xE0, 0x18, 0x18);
    case kCueStop:
        return QColor(0xB0, 0x20, 0xC8);
    default:
        return QColor();
    }
}

PictureList MakeTransportPictures()
{
    // C++ initialises the static once, even with several threads calling. Each call returns a copy
    // sharing its entries, so every drawing runs at most once per process.
    static const PictureList shared = [] {
        PictureList list;
        // Indices 0 and 1 stay null, so the transport keys start at 2: stop at 2 and 3, play at 4
        // and 5, pause at 6 and 7. The 101 px track and its cap follow at 8 and 9, and the 95 px
        // key at 10 and 11.
        list.Append(QImage());
        list.Append(QImage());
        // The glyph is the outer loop and pressed the inner one, so each glyph's normal picture
        // comes just before its pressed one.
        for (Glyph glyph : {Glyph::Stop, Glyph::Play, Glyph::Pause})
            for (bool pressed : {false, true})
                list.AppendDrawing({31, 31}, [=] { return TransportKey(glyph, pressed); });
        list.AppendDrawing({101, 31}, [] { return SliderTrack(101, 31, 8, 10, true); });
        list.AppendDrawing({8, 23}, [] { return SliderHandle(8, 23); });
        AppendKey(list, 95, 24, QStringLiteral("終了"));
        const struct {
            const char* legend;
            QColor colour;
        } lamps[] = {
            {"CM", QColor(0xFF, 0xA8, 0x1C)},
            {"KELD", QColor(0x3C, 0xE0, 0x6A)},
            {"WAV", QColor(0x3C, 0xB4, 0xFF)},
        };
        // Lit comes before unlit for each lamp: CM at 12 and 13, KELD at 14 and 15, WAV at 16 and
        // 17.
        for (const auto& lamp : lamps)
            for (bool lit : {true, false})
                list.AppendDrawing({66, 27},
                                   [=] { return Lamp(66, 27, QString::fromLatin1(lamp.legend), lamp.colour, lit); });
        // Cue keys start at 18, two per cue. The 233 px track and its 23 by 8 cap follow at 18 + 2
        // × kCueCount and the index after.
        for (int cue = 0; cue < kCueCount; ++cue)
            for (bool pressed : {false, true})
                list.AppendDrawing({21, 21}, [=] { return CueKey(cue, pressed); });
        list.AppendDrawing({233, 21}, [] { return SliderTrack(233, 21, 12, 20, false); });
        list.AppendDrawing({23, 8}, [] { return SliderHandle(23, 8); });
        return list;
    }();
    return shared;
}

PictureList MakeCommandPictures()
{
    // Built once like the transport list; the index comments below are the positions callers rely
    // on.
    static const PictureList shared = [] {
        PictureList list;
        AppendKey(list, 50, 23, QString());                             // 0, 1
        AppendKey(list, 69, 23, QString());                             // 2, 3
        AppendKey(list, 50, 23, QStringLiteral("保存"));                // 4, 5
        AppendKey(list, 50, 23, QString());                             // 6, 7
        AppendKey(list, 95, 24, QStringLiteral("開く"));                // 8, 9
        AppendKey(list, 50, 23, QStringLiteral("表示"));                // 10, 11
        AppendKey(list, 95, 24, QStringLiteral("保存"));                // 12, 13
        AppendKey(list, 95, 24, QStringLiteral("書き出し"));            // 14, 15
        AppendKey(list, 50, 23, QStringLiteral("表示"));                // 16, 17
        list.AppendDrawing({37, 37}, [] { return AlarmLamp(true); });   // 18
        list.AppendDrawing({37, 37}, [] { return AlarmLamp(false); });  // 19
        AppendKey(list, 95, 24, QStringLiteral("取り込み"));            // 20, 21
        AppendKey(list, 69, 23, QStringLiteral("選択"));                // 22, 23
        AppendKey(list, 69, 23, QStringLiteral("選択"));                // 24, 25
        AppendKey(list, 50, 23, QStringLiteral("保存"));                // 26, 27
        // 28, 29, 30
        for (ConverterPage page : {ConverterPage::Main, ConverterPage::Sub, ConverterPage::Check})
            list.AppendDrawing({1016, 684}, [=] { return ConverterBackground(page); });
        AppendKey(list, 95, 24, QStringLiteral("ルール選択"));  // 31, 32
        AppendKey(list, 95, 24, QStringLiteral("標準に戻す"));  // 33, 34
        // The verdict lamps, small beside the file kind lamps and large on the
        // CHECK page: lit pass, unlit, lit warn, lit fail. The small unlit one,
        // on the window from its first paint, has no legend: it is drawn then
        // without setting CJK glyphs in the lamps' heavy face.
        const struct {
            QSize size;
            int legendPixels;
            const char* unlitLegend;
        } lampSizes[] = {{{46, 27}, 11, ""}, {{110, 34}, 15, "判定"}};
        // The size is the outer loop and the verdict the inner one, giving 35 to 38 small and 39
        // to 42 large. Verdict and size are captured by copy, and the legends are string literals,
        // so the copied pointers still hold when the drawing runs later.
        for (const auto& lamp : lampSizes) {
            const struct {
                const char* legend;
                QColor colour;
                bool lit;
            } verdicts[] = {{"合格", kPassLamp, true},
                            {lamp.unlitLegend, QColor(0x9A, 0xA4, 0xAF), false},
                            {"警告", kWarnLamp, true},
                            {"不合格", kFailLamp, true}};
            for (const auto& verdict : verdicts)  // 35..38, 39..42
                list.AppendDrawing(lamp.size, [=, size = lamp.size, pixels = lamp.legendPixels] {
                    return Lamp(size.width(), size.height(), QString::fromUtf8(verdict.legend), verdict.colour,
                                verdict.lit, pixels);
                });
        }
        return list;
    }();
    return shared;
}

PictureList MakeViewerPictures()
{
    // Built once like the other lists. The row select keys at 6 and 7 come from RowSelectKey, not
    // AppendKey, so they carry a lamp and grip instead of a caption.
    static const PictureList shared = [] {
        PictureList list;
        // The plain functions are wrapped into Drawing as they stand; they read only the layout
        // constants.
        list.AppendDrawing(layout::kViewerBackgroundSize, ViewerBackground);     // 0
        list.AppendDrawing(layout::kViewerRowBackground.size(), RowBackground);  // 1
        AppendKey(list, 95, 24, QStringLiteral("フォルダ選択"));                 // 2, 3
        AppendKey(list, 95, 24, QStringLiteral("リスト出力"));                   // 4, 5
        for (bool pressed : {false, true})                                       // 6, 7
            list.AppendDrawing(layout::kViewerRowSelectButton.size(), [=] { return RowSelectKey(pressed); });
        AppendKey(list, 95, 24, QStringLiteral("終了"));      // 8, 9
        AppendKey(list, 95, 24, QStringLiteral("MO取出し"));  // 10, 11
        return list;
    }();
    return shared;
}

PictureList MakeSplashPictures()
{
    static const PictureList shared = [] {
        constexpr QColor kBroadcast{0xF0, 0xA3, 0x30};
        // Four editions at indices 0 to 3 in this order; the first and last share the same accent
        // colour.
        const Edition editions[] = {
            {"ケルドシェルフ", "放送局仕様", kBroadcast, true},
            {"ケルドデスク", "ポストプロダクション仕様", QColor(0x2E, 0xC4, 0xB0), false},
            {"ケルドデスク", "広告会社仕様", QColor(0xE8, 0x5A, 0x8C), false},
            {"ケルドデスク", "放送局仕様", kBroadcast, false},
        };
        PictureList list;
        for (const Edition& edition : editions)
            list.AppendDrawing({480, 250}, [=] { return Splash(edition); });
        return list;
    }();
    return shared;
}

}  // namespace keld::ui
