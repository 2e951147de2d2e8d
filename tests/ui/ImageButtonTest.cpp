// The picture button on its own: keyboard focus and its frame, Space, Enter
// and Return as a click, and the disabled look that takes no input.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/ImageButton.h"
#include "ui/PictureList.h"
#include "ui/SkinPictures.h"

namespace keld::ui {
namespace {

constexpr int kPlayTag = 4;  // pictures 4 (normal) and 5 (pressed) of the shared list

class PictureButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(120, 60);
        button = new ImageButton([this](int group) { return group == 0 ? &list : nullptr; }, &window);
        other = new ImageButton([this](int group) { return group == 0 ? &list : nullptr; }, &window);
        button->SetTag(kPlayTag);
        other->SetTag(kPlayTag + 2);
        other->move(50, 0);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    /// The button as it paints itself on a transparent ground.
    QImage Look()
    {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    PictureList list = MakeTransportPictures();
    QWidget window;
    ImageButton* button = nullptr;
    ImageButton* other = nullptr;
};

TEST_F(PictureButton, shouldTakeTheFocusByTabAndShowIt)
{
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);  // a click leaves the focus in the field being typed in
    other->setFocus();
    const QImage unfocused = Look();
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(Look(), unfocused) << "the focus does not show";
}

TEST_F(PictureButton, shouldRunOnSpaceEnterAndReturnLikeARelease)
{
    QSignalSpy released(button, &ImageButton::Released);
    button->setFocus();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyPress(button, key);
        EXPECT_EQ(button->PictureIndex(), kPlayTag + 1) << key;  // held: pressed
        QTest::keyRelease(button, key);
    }
    ASSERT_EQ(released.count(), 3);
    EXPECT_EQ(released.at(2).at(0).toInt(), kPlayTag);
    QTest::keyClick(button, Qt::Key_A);
    QTest::keyClick(button, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(released.count(), 3);
}

TEST_F(PictureButton, shouldLookDisabledAndTakeNoInputWhenDisabled)
{
    other->setFocus();
    const QImage enabled = Look();
    QSignalSpy released(button, &ImageButton::Released);
    button->setFocus();
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));  // pressed, then disabled
    button->setEnabled(false);
    EXPECT_EQ(button->PictureIndex(), kPlayTag);
    const QImage disabled = Look();
    ASSERT_EQ(disabled.size(), enabled.size());
    // Greyed out and faded: no pixel keeps a colour, and the picture is lighter on the whole.
    int coloured = 0;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            const QColor c = disabled.pixelColor(x, y);
            coloured += c.alpha() > 0 && (std::abs(c.red() - c.green()) > 8 || std::abs(c.green() - c.blue()) > 8);
        }
    }
    EXPECT_EQ(coloured, 0);
    EXPECT_NE(disabled, enabled);

    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(released.count(), 0);
    EXPECT_FALSE(button->hasFocus());
    EXPECT_EQ(button->PictureIndex(), kPlayTag);

    button->setEnabled(true);
    EXPECT_EQ(Look(), enabled);
}

}  // namespace
}  // namespace keld::ui
