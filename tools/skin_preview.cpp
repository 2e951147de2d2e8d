// Renders the skin into PNG files for a look at it:
//   keld_skin_preview OUTPUT_FOLDER [--zoom N]
// writes a contact sheet of each picture list (every picture labelled with its
// index and size; pictures up to 128 pixels drawn N times enlarged), each
// background at full size, and two mock-ups of the windows with their
// buttons placed on the backgrounds.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "ui/PictureList.h"
#include "ui/SkinLayout.h"
#include "ui/SkinPictures.h"

namespace {

using keld::ui::PictureList;
namespace layout = keld::ui::layout;

// The sheet's width is fixed: cells wrap to new rows inside it, and only the height grows with the
// list.
constexpr int kSheetWidth = 1100;
constexpr int kGap = 14;
constexpr int kLabelHeight = 16;
constexpr int kLargest = 480;  // large pictures are scaled down to this width

// A fixed family at a pixel size keeps the labels' measured widths, and so the layout, the same at
// any screen density.
QFont LabelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

// Reports an unwritable path on stderr and returns false. Callers keep going, so the other files
// are still written.
bool Save(const QImage& image, const QString& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

/// The contact sheet of `list`, titled `title`.
QImage ContactSheet(const PictureList& list, const QString& title, int zoom)
{
    // Holds the cell's rectangle on the sheet and the size its picture is drawn at. Both are
    // worked out in the layout pass and reused by the painting pass.
    struct Cell {
        QRect box;
        QSize shown;
    };
    const QFont font = LabelFont();
    const QFontMetrics metrics(font);
    std::vector<Cell> cells;
    int x = kGap;
    // The first row starts 36 pixels down, below the title drawn from y 8 with a height of 22.
    int y = 36;
    int rowHeight = 0;
    // The first pass flows cells left to right and wraps them, only to learn the sheet's height;
    // nothing is drawn yet.
    for (int i = 0; i < list.Count(); ++i) {
        const QImage& picture = list.Picture(i);
        // A null picture gets a 40 by 20 box, so its "null" mark has room.
        QSize shown = picture.isNull() ? QSize(40, 20) : picture.size();
        // Enlargement is decided on the original size. A 32 by 32 picture at zoom 4 shows as 128
        // by 128, while a 200 by 100 picture stays as it is.
        if (!picture.isNull() && std::max(shown.width(), shown.height()) <= 128)
            shown *= zoom;
        // Anything still wider than 480 is scaled down keeping its shape, so 600 by 300 becomes
        // 480 by 240. The 10000 height only stops height from limiting it.
        if (shown.width() > kLargest)
            shown = shown.scaled(kLargest, 10000, Qt::KeepAspectRatio);
        const QString label = QStringLiteral("#%1  %2\u00d7%3").arg(i).arg(picture.width()).arg(picture.height());
        // A cell is as wide as its picture or its label, whichever is wider, plus 12. Its height
        // adds the label band and 14 more, six of them above the picture.
        const int width = std::max(shown.width(), metrics.horizontalAdvance(label)) + 12;
        const int height = shown.height() + kLabelHeight + 14;
        // Wraps when the cell would cross the right margin, but never for a row's first cell. An
        // over-wide cell then takes a row of its own instead of leaving an empty row.
        if (x + width > kSheetWidth - kGap && x > kGap) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        cells.push_back({QRect(x, y, width, height), shown});
        x += width + kGap;
        rowHeight = std::max(rowHeight, height);
    }

    // The height is the last row's top plus its tallest cell and a gap. An empty list gives a
    // 50-pixel sheet with only the title.
    QImage sheet(kSheetWidth, y + rowHeight + kGap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF2, 0xF2, 0xF2));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont titleFont = font;
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(kGap, 8, kSheetWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, title);

    painter.setFont(font);
    // The second pass walks the cells in the order the first pass stored them.
    for (int i = 0; i < list.Count(); ++i) {
        const Cell& cell = cells[static_cast<std::size_t>(i)];
        const QImage& picture = list.Picture(i);
        painter.fillRect(cell.box, QColor(0x3A, 0x44, 0x50));
        // The picture is centred across the cell and set 6 pixels below its top.
        const QRect target(cell.box.left() + (cell.box.width() - cell.shown.width()) / 2, cell.box.top() + 6,
                           cell.shown.width(), cell.shown.height());
        if (picture.isNull()) {
            painter.setPen(QColor(0xB0, 0xB8, 0xC0));
            painter.drawText(target, Qt::AlignCenter, QStringLiteral("null"));
        } else {
            // Enlarged pictures keep their pixels sharp; reduced ones are smoothed.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, cell.shown.width() < picture.width());
            painter.drawImage(target, picture);
        }
        painter.setPen(Qt::white);
        // The label text is built as in the first pass, so it fits the width measured there.
        painter.drawText(QRect(cell.box.left(), cell.box.bottom() - kLabelHeight - 3, cell.box.width(), kLabelHeight),
                         Qt::AlignCenter,
                         QStringLiteral("#%1  %2\u00d7%3").arg(i).arg(picture.width()).arg(picture.height()));
    }
    return sheet;
}

// Both overloads draw the picture at its own size; the rectangle form uses only its top-left
// corner.
void Place(QPainter& painter, const PictureList& list, int index, QPoint at)
{
    painter.drawImage(at, list.Picture(index));
}

void Place(QPainter& painter, const PictureList& list, int index, const QRect& at)
{
    painter.drawImage(at.topLeft(), list.Picture(index));
}

// The CJK family comes first so the Japanese sample text has glyphs, with a generic sans family
// behind it.
QFont SampleFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Sans Serif")});
    font.setPixelSize(pixels);
    return font;
}

/// The viewer window with its buttons and rows in place (row 2 and the eject
/// button pressed), and some sample text in the fields.
QImage ViewerMock(const PictureList& viewer)
{
    using namespace layout;
    // The window is 1022 by 645 on a dark fill, and any part the background does not cover shows
    // that fill.
    QImage window(1022, 645, QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor(0x20, 0x20, 0x20));
    QPainter painter(&window);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Moving the painter to the background origin lets every layout rectangle, given relative to
    // the background, be drawn without adding an offset.
    painter.translate(kBackgroundOrigin);
    Place(painter, viewer, 0, QPoint(0, 0));
    Place(painter, viewer, 2, kViewerChooseFolderButton);
    // Index 11 draws the eject button pressed, as the description asks. The viewer test expects 10
    // on a live window's eject button.
    Place(painter, viewer, 11, kViewerEjectButton);
    Place(painter, viewer, 4, kViewerExportListButton);
    Place(painter, viewer, 8, kViewerExitButton);
    painter.fillRect(kViewerCodeSelection, Qt::white);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(kViewerCodeSelection.adjusted(0, 0, -1, -1));
    painter.setFont(SampleFont(12));
    painter.setPen(Qt::black);
    painter.drawText(kViewerCodeSelection.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("商品コード"));
    painter.drawText(kViewerVolumeNameField.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("CM2024-017"));
    painter.drawText(kViewerClientNameField.adjusted(4, 0, 0, 0), Qt::AlignVCenter,
                     QStringLiteral("株式会社サンプル食品"));
    // One sample text per column, in the order of the layout's column list.
    const QStringList sample{QStringLiteral("A0001.WAV"),
                             QStringLiteral("新発売　春のキャンペーン 15秒"),
                             QStringLiteral("15"),
                             QStringLiteral("2"),
                             QStringLiteral("4901234567890"),
                             QStringLiteral("2025/03/31"),
                             QStringLiteral("○"),
                             QStringLiteral("○")};
    for (int row = 0; row < kViewerRowCount; ++row) {
        const QRect select = ViewerRowToBackground(kViewerRowSelectButton, row);
        // Row 2 takes picture 7 to show it pressed, and the other rows take 6.
        Place(painter, viewer, row == 2 ? 7 : 6, select);
        painter.setFont(SampleFont(10));
        painter.setPen(Qt::black);
        // Numbers are 1-based and drawn inside the select button, since the number rectangle is
        // relative to the button's top-left.
        painter.drawText(kViewerRowNumber.translated(select.topLeft()), Qt::AlignCenter, QString::number(row + 1));
        const QRect back = ViewerRowToBackground(kViewerRowBackground, row);
        Place(painter, viewer, 1, back);
        painter.setFont(SampleFont(12));
        // Column fields are relative to the row background and are shifted onto it. Columns 0, 1,
        // 4 and 5 are left-aligned and the rest are centred.
        for (std::size_t i = 0; i < std::size(kViewerColumns); ++i)
            painter.drawText(kViewerColumns[i].field.translated(back.topLeft()).adjusted(3, 0, -2, 0),
                             Qt::AlignVCenter | (i >= 2 && i != 4 && i != 5 ? Qt::AlignHCenter : Qt::AlignLeft),
                             sample[static_cast<qsizetype>(i)]);
    }
    return window;
}

/// The converter window: command buttons under their captions, transport
/// and lamps at guessed places (the window code decides those).
QImage ConverterMock(const PictureList& common, const PictureList& converter)
{
    using namespace layout;
    // Drawn like the viewer mock, on a taller 1022 by 690 window, over background picture 28.
    QImage window(1022, 690, QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor(0x20, 0x20, 0x20));
    QPainter painter(&window);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(kBackgroundOrigin);
    Place(painter, converter, 28, QPoint(0, 0));
    // Centres a 95-pixel button in the group and stacks slots 34 pixels apart, starting 8 below
    // the caption. For a 135-wide group the button starts 20 pixels in, and slot 1 sits 42 pixels
    // below the caption.
    const auto command = [&](const QRect& group, int slot, int picture) {
        Place(painter, converter, picture,
              QPoint(group.left() + (group.width() - 95) / 2, group.top() + kCommandCaptionHeight + 8 + slot * 34));
    };
    command(kConverterFileGroup, 0, 8);
    command(kConverterFileGroup, 1, 13);
    command(kConverterCmGroup, 0, 20);
    command(kConverterCmGroup, 1, 14);
    painter.setFont(SampleFont(13));
    painter.setPen(Qt::black);
    painter.drawText(kConverterMainTab, Qt::AlignCenter, QStringLiteral("MAIN"));
    painter.drawText(kConverterSubTab, Qt::AlignCenter, QStringLiteral("SUB"));

    const QPoint transport = kConverterTransport.topLeft();
    // Three transport pictures, 2, 5 and 6 (the middle index shifted by one), at x 10, 46 and 82.
    for (int i = 0; i < 3; ++i)
        Place(painter, common, 2 + 2 * i + (i == 1 ? 1 : 0), transport + QPoint(10 + 36 * i, 10));
    Place(painter, common, 8, transport + QPoint(118, 10));
    Place(painter, common, 9, transport + QPoint(170, 14));
    Place(painter, common, 26, transport + QPoint(10, 56));
    Place(painter, common, 27, transport + QPoint(90, 62));
    // Four cue pictures, 18, 20, 22 and 24, in a two-by-two block. Even cues sit at x 250 and odd
    // ones 24 pixels left, with the second pair 24 pixels lower.
    for (int cue = 0; cue < 4; ++cue)
        Place(painter, common, 18 + 2 * cue, transport + QPoint(250 - 24 * (cue % 2), 10 + 24 * (cue / 2)));

    const QPoint header = kConverterHeader.topLeft();
    // Lamps use pictures 12, 15 and 17, all at x 520 because the step is multiplied by zero, and
    // 29 pixels apart downward from y 6.
    for (int lamp = 0; lamp < 3; ++lamp)
        Place(painter, common, 12 + 2 * lamp + (lamp == 0 ? 0 : 1), header + QPoint(520 + 0 * lamp, 6 + 29 * lamp));
    Place(painter, converter, 18, header + QPoint(600, 28));
    Place(painter, converter, 19, header + QPoint(645, 28));

    const QPoint page = kConverterPage.topLeft();
    // The fifth main section's frame is given relative to the page and is moved onto it before
    // pictures are placed inside it.
    const QRect attach = kMainSections[4].frame.translated(page);
    Place(painter, converter, 10, attach.topLeft() + QPoint(8, 30));
    Place(painter, converter, 5, attach.topLeft() + QPoint(64, 30));
    Place(painter, converter, 16, attach.topLeft() + QPoint(8, 60));
    Place(painter, converter, 26, attach.topLeft() + QPoint(64, 60));
    return window;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Offscreen is set only when the caller chose no platform, so a real display can still be
    // used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application is enough, since only images and painters are used, no widgets.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    // The list includes the program name, so two entries mean a folder alone and four mean a
    // folder, --zoom and its value. Anything else, such as --zoom without a number, exits with 2.
    if (arguments.size() != 2 && !(arguments.size() == 4 && arguments[2] == QStringLiteral("--zoom"))) {
        std::fprintf(stderr, "usage: keld_skin_preview OUTPUT_FOLDER [--zoom N]\n");
        return 2;
    }
    // A value that is not a number reads as 0 and is raised to 1, and 20 is cut to 8.
    const int zoom = arguments.size() == 4 ? std::clamp(arguments[3].toInt(), 1, 8) : 1;
    QDir folder(arguments[1]);
    // Creating "." under the folder creates the folder itself, with any missing parents.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(arguments[1]));
        return 1;
    }

    const PictureList common = keld::ui::MakeTransportPictures();
    const PictureList converter = keld::ui::MakeCommandPictures();
    const PictureList viewer = keld::ui::MakeViewerPictures();
    const PictureList splash = keld::ui::MakeSplashPictures();

    bool ok = true;
    // Save runs before the && so every image is still written after an earlier failure; ok only
    // records that one failed.
    const auto save = [&](const QImage& image, const QString& name) {
        ok = Save(image, folder.filePath(name)) && ok;
    };
    save(ContactSheet(common, QStringLiteral("TransportPictures (shared)"), zoom), QStringLiteral("sheet_comdata.png"));
    save(ContactSheet(converter, QStringLiteral("CommandPictures (converter)"), zoom),
         QStringLiteral("sheet_vorndata.png"));
    save(ContactSheet(viewer, QStringLiteral("ViewerPictures (viewer)"), zoom), QStringLiteral("sheet_modata.png"));
    save(ContactSheet(splash, QStringLiteral("Splash pictures"), zoom), QStringLiteral("sheet_splash.png"));
    // Backgrounds 28 to 30 and the viewer's picture 0 are written at full size. Pictures 28 and 0
    // are also what the mocks are drawn on.
    save(converter.Picture(28), QStringLiteral("converter_main.png"));
    save(converter.Picture(29), QStringLiteral("converter_sub.png"));
    save(converter.Picture(30), QStringLiteral("converter_check.png"));
    save(viewer.Picture(0), QStringLiteral("viewer.png"));
    save(ViewerMock(viewer), QStringLiteral("mock_viewer.png"));
    save(ConverterMock(common, converter), QStringLiteral("mock_converter.png"));
    // Exits with 1 when any file could not be written.
    return ok ? 0 : 1;
}
