// Qt's standard texts in the programs' language once its translations are loaded.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include "ui/StandardTranslations.h"

namespace keld::ui {
namespace {

/// Standard texts of a button box, the file dialog and a text field's context menu.
QStringList StandardTexts()
{
    const QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    return {box.button(QDialogButtonBox::Yes)->text(),
            box.button(QDialogButtonBox::No)->text(),
            box.button(QDialogButtonBox::Cancel)->text(),
            QFileDialog::tr("Look in:"),
            QFileDialog::tr("Files of type:"),
            QLineEdit::tr("&Copy"),
            QLineEdit::tr("&Paste")};
}

TEST(StandardTranslations, shouldGiveTheStandardTextsInJapaneseOnceLoaded)
{
    const QStringList english = StandardTexts();
    ASSERT_EQ(english.front(), QStringLiteral("&Yes"));

    QTranslator* const translator = InstallStandardTranslations();
    ASSERT_NE(translator, nullptr) << "Qt's Japanese translations are missing (Debian package qt6-translations-l10n)";
    const QStringList japanese = StandardTexts();
    QCoreApplication::removeTranslator(translator);  // the other tests see the texts as before
    delete translator;

    EXPECT_EQ(japanese.at(0), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(japanese.at(1), QStringLiteral("いいえ(&N)"));
    for (qsizetype i = 0; i < english.size(); ++i) {
        EXPECT_NE(japanese.at(i), english.at(i)) << english.at(i).toStdString() << " is not translated";
    }
    EXPECT_EQ(StandardTexts(), english);
}

}  // namespace
}  // namespace keld::ui
