// The temporary copies the converter makes to show attached documents.
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "KeldFileBuilder.h"
#include "ShownConverter.h"
#include "model/KeldFile.h"
#include "model/ShownDocuments.h"

namespace keld::converter::test {
namespace {

namespace fs = std::filesystem;
using keld::test::Document;
using keld::test::KeldFileBuilder;
using keld::test::NoteId;
using keld::test::TemporaryFolderAt;

/// The names in `folder` that shown copies have.
std::vector<std::string> ShownCopiesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator lists only the top level of `folder` and in no set order, so the tests
    // below compare only a count or an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (IsShownDocumentName(entry.path().filename().string())) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

TEST(ShownDocumentCopies, shouldBeRemovedWhenTheWindowGoes)
{
    TempDir dir;
    TempDir temp;
    // The copies are looked for in `temp`, the folder this object names, and not in `dir`, where
    // the source file is written.
    const TemporaryFolderAt temporaryFolder(temp.Path());
    {
        ShownConverter w;
        // The file carries one attached document, with note id 1 and the name Script.pdf, whose
        // bytes begin like a PDF.
        const std::string spot = KeldFileBuilder()
                                     .Fmt()
                                     .Data(9600)
                                     .CmcdChunk({{"CMLength", "0.1"}, {"CreationDate", "2004/07/01"}})
                                     .Marks(0, 2400, 7200, 9600, {Document(NoteId(1), "Script.pdf", "%PDF-1.4")})
                                     .WriteTo(dir.File("spot.wav"));
        ASSERT_TRUE(w.Open(spot));
        // The scripted dialog picks /bin/true as the PDF application; it exits at once, so showing
        // the document opens no viewer.
        w.dialogs.answers = {QStringLiteral("/bin/true")};
        w.window->SelectPdfApplication();
        // Selecting the first row picks the only attached document as the one to show.
        w.window->PDFList->setCurrentItem(w.window->PDFList->topLevelItem(0));
        w.window->ShowAttachedDocument(kPdfDocument);
        w.window->ShowAttachedDocument(kPdfDocument);
        // Two shows give two copies, so each show writes its own copy instead of reusing the last
        // one.
        EXPECT_EQ(ShownCopiesIn(temp.Path()).size(), 2U);
        EXPECT_TRUE(w.prompt.messages.empty());
    }
    // Once the window is gone, no shown copy may remain in the temporary folder.
    EXPECT_EQ(ShownCopiesIn(temp.Path()), std::vector<std::string>{});
}

TEST(ShownDocumentCopies, shouldBeRemovedAtStartOnlyWhenOlderThanADay)
{
    TempDir temp;
    TempDir runtime;  // a lock and window names of its own: no other converter is in the way
    // An empty config folder gives the converter empty settings, apart from the user's own.
    TempDir config;
    const auto copy = [&](const std::string& name, std::chrono::hours age) {
        const std::string path = temp.File(name);
        keld::test::WriteFileBytes(path, keld::test::ToBytes("%PDF"));
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    };
    // 25 hours is over a day and 23 hours is under it, so only `stale` may be removed at start.
    const std::string stale = copy("keld-doc-1-aB3dE9.pdf", std::chrono::hours(25));
    const std::string fresh = copy("keld-doc-1-fReSh0.pdf", std::chrono::hours(23));

    QProcess converter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KELD_TEST_SPLASH_MS", "0");
    environment.insert("KELD_TEST_PROMPT_LOG", QString::fromStdString(temp.File("prompts.log")));
    // TMPDIR makes `temp`, where both copies lie, the converter's temporary folder.
    environment.insert("TMPDIR", QString::fromStdString(temp.Path()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path()));
    converter.setProcessEnvironment(environment);
    converter.start(QStringLiteral(KELDCONV_BINARY), {});
    ASSERT_TRUE(converter.waitForStarted(5000));
    // The converter runs in its own process, so the test can only poll for the file to vanish; it
    // allows up to 20 s.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(stale); }, 20000));
    EXPECT_TRUE(fs::exists(fresh));
    // A still-running converter shows that removing the old copy did not end the start-up.
    EXPECT_EQ(converter.state(), QProcess::Running);
    converter.kill();
    converter.waitForFinished(5000);
}

}  // namespace
}  // namespace keld::converter::test
