// Where the frames drawn into the background pictures lie, so that the
// windows can place their controls on them. All rectangles are in the
// background picture's own pixels (the picture lies at 3,3 of its window).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace keld::ui::layout {

/// Where every background picture lies in its window.
inline constexpr QPoint kBackgroundOrigin{3, 3};

/// `rect`, given in background pixels, in window coordinates.
constexpr QRect InWindow(QRect rect)
{
    return rect.translated(kBackgroundOrigin);
}

/// A framed section of a page: its frame and the heading drawn in its top band.
struct Section {
    QRect frame;
    const char* heading;  ///< UTF-8
};

// ---- Converter main window: background 1016 x 684 ------------------------

inline constexpr QRect kConverterHeader{8, 14, 690, 94};         ///< file name, advertiser, title, length, lamps, alarm
inline constexpr QRect kConverterTransport{708, 14, 300, 94};    ///< play, pause, stop, volume, position, meters
inline constexpr QRect kConverterMainTab{9, 106, 80, 25};        ///< the "MAIN" tab
inline constexpr QRect kConverterSubTab{91, 106, 80, 25};        ///< the "   SUB" tab
inline constexpr QRect kConverterCheckTab{173, 106, 80, 25};     ///< the "CHECK" tab
inline constexpr QRect kConverterPage{9, 131, 879, 549};         ///< MainPage, SubPage and the CHECK page
inline constexpr QRect kConverterCommands{896, 131, 112, 549};   ///< the right column of command buttons
inline constexpr QRect kConverterFileGroup{896, 131, 112, 100};  ///< "ファイル": open, save
inline constexpr QRect kConverterCmGroup{896, 239, 112, 100};    ///< "CM情報": import, export

/// Height of the white caption ("ファイル", "CM情報") at the top of each
/// command group; the group's buttons go below it.
inline constexpr int kCommandCaptionHeight = 24;

/// Sections of MainPage, in page coordinates (add kConverterPage.topLeft()).
inline constexpr Section kMainSections[] = {
    {{8, 8, 420, 64}, "フォーマット"}, {{8, 80, 420, 232}, "CM情報"},          {{8, 320, 420, 221}, "CM情報2"},
    {{436, 8, 435, 304}, "コメント"},  {{436, 320, 435, 221}, "添付ファイル"},
};

/// Sections of SubPage, in page coordinates.
inline constexpr Section kSubSections[] = {
    {{8, 8, 420, 150}, "フォーマット"},
    {{8, 166, 420, 100}, "RIFF情報"},
    {{436, 8, 435, 258}, "BC$情報"},
    {{8, 274, 863, 190}, "波形表示"},
    {{8, 472, 863, 69}, "添付ファイル表示アプリケーション選択"},
};

/// Sections of the CHECK page, in page coordinates.
inline constexpr Section kCheckSections[] = {
    {{8, 8, 863, 272}, "判定"},
    {{8, 288, 300, 253}, "測定値"},
    {{316, 288, 555, 253}, "ショートタームラウドネス"},
};

/// Height of the heading band at the top of every section frame.
inline constexpr int kSectionHeadingHeight = 20;

// ---- Viewer window: background 1016 x 639 --------------------------------
// The background carries every heading: the window has no caption labels.

inline constexpr QSize kViewerBackgroundSize{1016, 639};
/// The header fields; their seats (2 px around them) end above the heading band.
inline constexpr QRect kViewerVolumeNameField{40, 40, 191, 25};   ///< VolumeNameField
inline constexpr QRect kViewerClientNameField{287, 40, 519, 25};  ///< AdvertiserField
/// CodeSelection, over the code column between its separators in the heading band.
inline constexpr QRect kViewerCodeSelection{557, 70, 182, 19};
inline constexpr QRect kViewerHeadingBand{15, 68, 979, 26};  ///< column headings over the list
inline constexpr QRect kViewerListPanel{15, 95, 963, 493};   ///< MainPage, holding the rows
inline constexpr QRect kViewerScrollBar{977, 98, 17, 484};   ///< the list's vertical scroll bar
inline constexpr QRect kViewerChooseFolderButton{915, 2, 95, 24};
inline constexpr QRect kViewerEjectButton{778, 2, 95, 24};
inline constexpr QRect kViewerExportListButton{777, 603, 95, 24};
inline constexpr QRect kViewerExitButton{913, 603, 95, 24};
/// The listed folder's line, left of the bottom buttons.
inline constexpr QRect kViewerFolderLine{14, 603, 750, 24};

/// Rows of the list in list-panel coordinates: row i is kViewerFirstRow
/// moved down by i * kViewerRowPitch.
inline constexpr int kViewerRowCount = 10;
inline constexpr int kViewerRowPitch = 49;
inline constexpr QRect kViewerFirstRow{1, 1, 961, 49};

/// Parts of a row, in row coordinates.
inline constexpr QRect kViewerRowSelectButton{3, 4, 26, 38};  ///< wide enough for a four-digit number
inline constexpr QRect kViewerRowBackground{31, 3, 930, 42};  ///< right-aligned in the row
/// The row number label, in select-button coordinates.
inline constexpr QRect kViewerRowNumber{1, 14, 24, 12};

/// A field of a list row and the column heading drawn above it.
struct Column {
    QRect field;          ///< in row-background coordinates
    const char* heading;  ///< UTF-8; nullptr where the code choice sits instead
};

/// The fields of a row, left to right.
inline constexpr Column kViewerColumns[] = {
    {{4, 2, 76, 39}, "ファイル名"},    {{84, 2, 174, 39}, "タイトル"},   {{264, 2, 38, 39}, "秒数"},
    {{307, 2, 23, 39}, "CH"},          {{335, 2, 48, 39}, "ラウドネス"}, {{388, 2, 118, 39}, "判定"},
    {{510, 2, 177, 39}, nullptr},  // code
    {{701, 2, 171, 39}, "CM有効期限"}, {{878, 2, 21, 39}, "添付"},       {{906, 2, 21, 39}, "コメント"},
};

/// Heading over the select buttons.
inline constexpr const char* kViewerNumberHeading = "No";

/// `rect`, given in row coordinates of row `row`, in background pixels.
constexpr QRect ViewerRowToBackground(QRect rect, int row)
{
    return rect.translated(kViewerListPanel.topLeft() + kViewerFirstRow.topLeft() + QPoint(0, row * kViewerRowPitch));
}

}  // namespace keld::ui::layout
