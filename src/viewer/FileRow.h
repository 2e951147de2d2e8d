// One row of the viewer's list: select button with the list number, file
// name, title, declared length, channel mode, loudness and verdict of the
// delivery check, the chosen code, expiry date and the attachment and
// comment marks of one listed file.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

#include "ui/ImageButton.h"
#include "ui/PictureList.h"
#include "viewer/ViewerSession.h"

namespace keld::scan {
struct ListRow;
}  // namespace keld::scan

namespace keld::viewer {

class FileRow : public QWidget {
    Q_OBJECT

public:
    /// `tag` is the row's number (1..10); `pictures` the viewer's picture list.
    FileRow(int tag, const ui::PictureList* pictures, QWidget* parent = nullptr);

    /// Index in the listed files of the file shown.
    int FileIndex = 0;
    /// Runs when the select button is released (the window opens the file in the converter).
    std::function<void(int fileIndex)> OpenInConverter;

    /// List number "%02d" of `number`, the pictures of the select button
    /// (tag 406) and of the row background.
    void InitRow(int number);
    /// Shows `row` (the file at `fileIndex`); `codeSelection` is the chosen
    /// code item, -1 when none is chosen (the code field keeps its text). The
    /// list number takes a smaller font where its digits need it; a file name
    /// wider than its field is shortened in the middle, whole in the tooltip.
    void ShowRow(const scan::ListRow& row, int fileIndex, int codeSelection);
    /// Shows the delivery check of the row's file: the loudness and verdict
    /// columns (empty until `check` is ready), the findings as the row's
    /// tooltip, and the expiry date in the colour of `expiry`.
    void ShowCheck(const RowCheck& check, CheckTone expiry);
    /// The select button shows its pressed picture when the row's file is the
    /// selected one, otherwise its normal picture.
    void ShowSelected(bool selected);
    /// The action of picture index `index`: 6 opens the row's file in the converter.
    void RowAction(int index);

    QWidget* Segment;
    ui::ImageButton* NumberButton;
    QLabel* NumberLabel;
    QLabel* FieldBackground;
    QPlainTextEdit* FileName;
    QPlainTextEdit* Title;
    QLabel* CMLength;
    QLabel* Channels;
    QLabel* Loudness;
    QLabel* Verdict;
    QPlainTextEdit* CodeInfo;
    QPlainTextEdit* Limitation;
    QLabel* Attachments;
    QLabel* Comment;

private:
    const ui::PictureList* pictures_;
};

}  // namespace keld::viewer
