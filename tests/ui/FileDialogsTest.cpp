// The file dialogs on the screen, answered the way a user answers them: a
// name accepted or typed into the name field, a question answered.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "KeldFileBuilder.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "ui/FileDialogs.h"

namespace keld::ui {
namespace {

using keld::test::TempDir;
using keld::test::WaitFor;

/// Runs `act` on the modal widget of type T once one shows, unless `owner`
/// goes first.
template <typename T>
void WhenShown(QObject* owner, std::function<void(T&)> act)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*widget);
        }
    });
    timer->start();
}

QLineEdit* NameField(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

/// Presses the dialog's Open or Save button (a failure when it is disabled,
/// and the dialog is cancelled then).
void PressAccept(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            if (button->isEnabled()) {
                button->click();
                return;
            }
            ADD_FAILURE() << "the accept button is disabled for " << NameField(dialog)->text().toStdString();
        }
    }
    dialog.reject();
}

class FileDialogs : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return QString::fromStdString(dir.Path()) + QLatin1Char('/') + name; }
    void Touch(const QString& name) const { keld::test::WriteFileBytes(Path(name).toStdString(), {0x52, 0x49}); }

    /// Answers a question that shows over `dialog` (Yes) and remembers its text.
    void AnswerQuestionWithYes(QFileDialog& dialog)
    {
        WhenShown<QMessageBox>(&dialog, [this](QMessageBox& box) {
            question = box.text();
            box.button(QMessageBox::Yes)->click();
        });
    }

    TempDir dir;
    QtFileDialogs dialogs;
    QString question;
    QObject owner;  ///< of the answers still waiting
};

TEST_F(FileDialogs, shouldSaveUnderTheWholeNameWhateverItsQuotes)
{
    const QString quoted = QStringLiteral("放送 素材 (最終版) ＃１ & 'quote' \"dq\".wav");
    const struct {
        QString suggested;  // the name the dialog comes with
        QString typed;      // what the user types over it ("" accepts the suggestion)
        QString saved;
        bool exists;
    } cases[] = {
        {quoted, QString(), quoted, true},  // saving a file over itself
        {QString(), QStringLiteral("\"a\" \"b\""), QStringLiteral("\"a\" \"b\".wav"), false},
        {QString(), QStringLiteral("new \"take\".WAV"), QStringLiteral("new \"take\".WAV"), false},
        {QString(), QStringLiteral("plain"), QStringLiteral("plain.wav"), false},
    };
    Touch(quoted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        question.clear();
        FileDialogRequest request;
        request.folder = QString::fromStdString(dir.Path());
        request.fileName = c.suggested;
        request.filter = QStringLiteral("WAV files (*.wav)");
        request.defaultSuffix = QStringLiteral("wav");
        WhenShown<QFileDialog>(&owner, [this, c](QFileDialog& dialog) {
            if (!c.typed.isEmpty()) {
                NameField(dialog)->setText(c.typed);
            }
            AnswerQuestionWithYes(dialog);
            PressAccept(dialog);
        });
        const FileDialogResult result = dialogs.SaveFile(nullptr, request);
        EXPECT_TRUE(result.accepted);
        EXPECT_EQ(result.path.toStdString(), Path(c.saved).toStdString());
        EXPECT_EQ(!question.isEmpty(), c.exists) << question.toStdString();  // asked before replacing only
    }
}

TEST_F(FileDialogs, shouldOpenATypedNameWithQuotesAndRefuseAMissingOne)
{
    const QString name = QStringLiteral("cm \"final\".wav");
    Touch(name);
    FileDialogRequest request;
    request.folder = QString::fromStdString(dir.Path());
    request.filter = QStringLiteral("KELD files (*.wav)");
    FileDialogResult result;
    for (const bool preselected : {false, true}) {  // typed, or standing there as the last file opened
        request.fileName = preselected ? name : QString();
        WhenShown<QFileDialog>(&owner, [name, preselected](QFileDialog& dialog) {
            if (preselected) {  // once the folder is listed, which judges the name again
                auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
                WaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 0; }, 5000);
            } else {
                NameField(dialog)->setText(name);
            }
            PressAccept(dialog);
        });
        result = dialogs.OpenFile(nullptr, request);
        EXPECT_TRUE(result.accepted) << preselected;
        EXPECT_EQ(result.path.toStdString(), Path(name).toStdString()) << preselected;
    }
    request.fileName.clear();

    // A name that names no file: the dialog says so and stays; cancelled then.
    WhenShown<QFileDialog>(&owner, [this](QFileDialog& dialog) {
        NameField(dialog)->setText(QStringLiteral("gone \"x\".wav"));
        WhenShown<QMessageBox>(&dialog, [this, &dialog](QMessageBox& box) {
            question = box.text();
            box.accept();
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
        });
        static_cast<QDialog&>(dialog).accept();  // as Return in the name field: the button is off for it
    });
    result = dialogs.OpenFile(nullptr, request);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(question.contains(QStringLiteral("gone \"x\".wav"))) << question.toStdString();
    EXPECT_EQ(result.nameAtClose.toStdString(), Path(QStringLiteral("gone \"x\".wav")).toStdString());
}

TEST_F(FileDialogs, shouldShowThePlainPatternAndListEveryLetterCase)
{
    for (const char* name : {"upper.WAV", "lower.wav", "Mixed.Wav", "script.pdf"}) {
        Touch(QString::fromUtf8(name));
    }
    FileDialogRequest request;
    request.folder = QString::fromStdString(dir.Path());
    request.filter = QStringLiteral("KELD files (*.wav)");
    QStringList filters;
    QStringList listed;
    WhenShown<QFileDialog>(&owner, [&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        const auto rows = [view] {
            QStringList names;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                names << view->model()->index(row, 0, view->rootIndex()).data().toString();
            }
            names.sort();
            return names;
        };
        WaitFor([&] { return rows().size() >= 3; }, 5000);
        listed = rows();
        dialog.reject();
    });
    dialogs.OpenFile(nullptr, request);
    EXPECT_EQ(filters, QStringList{QStringLiteral("KELD files (*.wav)")});
    EXPECT_EQ(listed, (QStringList{"Mixed.Wav", "lower.wav", "upper.WAV"}));
}

}  // namespace
}  // namespace keld::ui
