// The window's side of the list export: the button runs it with the header's
// texts as the fields hold them, typed text included (the flow itself is
// tested on the session).
#include <QFile>

#include <gtest/gtest.h>

#include "ShownViewer.h"
#include "scan/ListExport.h"

namespace keld::viewer {
namespace {

using test::Q;
using test::ShownViewer;
using test::Stored;
using test::WriteKeld;
using Message = keld::test::RecordingPrompt::Message;
using Kind = UserPrompt::Kind;
using scan::kExportDone;

// Gives the whole file, or an empty array when it cannot be opened, so a missing export fails the
// content checks below instead of stopping the test.
QByteArray Read(const std::string& path)
{
    QFile file(Q(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ViewerExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteKeld(dir.File("a.wav"), {{"ClientName", "ACME"}});
        w = std::make_unique<ShownViewer>(Q(dir.Path()) + "/");
        ASSERT_TRUE(w->activated);
        // Stored after the window has started, so the folder check on the dialog request shows the
        // slot is read when the export runs.
        test::Store(settings::WorkSlot::ListExport, Q(dir.File("last.csv")));
    }

    keld::test::TempDir dir;
    // The export is written here, apart from the listed folder.
    keld::test::TempDir out;
    std::unique_ptr<ShownViewer> w;
};

TEST_F(ViewerExport, shouldWriteTheTypedHeaderAndRememberTheChosenName)
{
    w->window->AdvertiserField->setPlainText(QStringLiteral("Typed Name"));
    const std::string chosen = out.File("report.txt");
    // The answer has no .csv ending and the default suffix adds it, so report.txt is written as
    // report.txt.csv, the name read back below.
    w->dialogs.answers = {Q(chosen)};
    w->window->ButtonAction(ViewerButton::ExportList);
    ASSERT_EQ(w->dialogs.asked.size(), 1U);
    const ui::FileDialogRequest& request = w->dialogs.asked[0].request;
    EXPECT_EQ(request.folder, Q(dir.File("last.csv")));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("csv"));
    EXPECT_TRUE(request.filter.contains(QStringLiteral("*.csv")));
    EXPECT_FALSE(request.confirmOverwrite);
    const QByteArray text = Read(chosen + ".csv");
    EXPECT_TRUE(text.startsWith("MO:,MO-DISK-07,")) << text.toStdString();
    EXPECT_TRUE(text.contains(",\"Typed Name\"\r\n")) << text.toStdString();
    // Three CRLF line ends in all for the one listed file.
    EXPECT_EQ(text.count("\r\n"), 3);
    EXPECT_EQ(w->prompt.messages, (std::vector<Message>{{Kind::Information, std::string(kExportDone)}}));
    // The slot keeps the name as the dialog gave it, without the added suffix.
    EXPECT_EQ(Stored(settings::WorkSlot::ListExport).toString(), Q(chosen));
    EXPECT_TRUE(w->window->WatchDogTimer->isActive());
}

}  // namespace
}  // namespace keld::viewer
