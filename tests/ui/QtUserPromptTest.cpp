// Message boxes on the screen: room for a short Japanese line and the caption.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/QtUserPrompt.h"
#include "ui/WindowMessenger.h"

namespace keld::ui {
namespace {

/// How a box looked when it showed.
struct Look {
    QString caption;
    int boxWidth = 0;
    int textRoom = 0;  ///< the width the text is laid out in
    QFont textFont;
};

/// Shows `text` in a box of `kind` and closes it; how it looked.
Look Shown(UserPrompt::Kind kind, const char* text)
{
    Look look;
    QTimer::singleShot(0, [&look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        look = {box->windowTitle(), box->width(), label->contentsRect().width(), label->font()};
        box->done(0);
    });
    QtUserPrompt().Show(kind, text, UserPrompt::Buttons::Ok);
    return look;
}

TEST(MessageBoxes, shouldHoldEachShortLineAndTheWholeCaption)
{
    QApplication::setApplicationDisplayName(ConverterTitle(3));
    // The frame's caption may be in a larger font than the text, beside the
    // frame's icon and buttons.
    constexpr int kFrameRoom = 120;
    const struct {
        UserPrompt::Kind kind;
        const char* text;
    } cases[] = {
        {UserPrompt::Kind::Error, "ファイルを開くことができません。"},
        {UserPrompt::Kind::Warning,
         "ドライブが書き込み禁止または空き容量がないため、上書き保存することはできません。\n"
         "別の保存場所を指定してください。"},
        {UserPrompt::Kind::Information, "情報を保存しました。"},
        {UserPrompt::Kind::Plain, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Look look = Shown(c.kind, c.text);
        ASSERT_GT(look.boxWidth, 0);
        for (const QString& line : QString::fromUtf8(c.text).split(QLatin1Char('\n'))) {
            EXPECT_LE(QFontMetrics(look.textFont).horizontalAdvance(line), look.textRoom) << line.toStdString();
        }
        EXPECT_EQ(look.caption, ConverterTitle(3));
        EXPECT_GE(look.boxWidth, QFontMetrics(look.textFont).horizontalAdvance(look.caption) * 5 / 4 + kFrameRoom);
    }
    QApplication::setApplicationDisplayName(QString());
}

TEST(MessageBoxes, shouldStayOnTheScreenWithALongPath)
{
    const std::string text = "ファイルを開くことができません。\n/" + std::string(600, 'x') + ".wav";
    const Look look = Shown(UserPrompt::Kind::Error, text.c_str());
    ASSERT_GT(look.boxWidth, 0);
    EXPECT_LE(look.boxWidth, QApplication::primaryScreen()->availableGeometry().width());
}

}  // namespace
}  // namespace keld::ui
