/*
 * Tests how a loaded file's stored documents are found by kind and name, written to a chosen path,
 * shown through temporary copies and later removed. The Documents fixture builds a wave file with
 * four cue points, each tied by note id to one document, and loads it through a recording prompt
 * whose messages the tests inspect. ShownCopies points TMPDIR at a private folder before the base
 * setup runs, and clears the record of copies made by earlier tests, so the counts the removal
 * calls return are exact. Removal of stale copies is checked by name pattern, age, file type and
 * owner.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/ShownDocuments.h"

namespace keld {
namespace {

namespace fs = std::filesystem;
using test::Document;
using test::KeldFileBuilder;
using test::NoteId;
using test::Point;

class Documents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 10240 bytes, checked later by file size, so this document must be extracted whole rather
        // than through one small buffer.
        const std::string block(10240, 'B');
        file = LoadKeldFile(
            KeldFileBuilder()
                .Fmt()
                .Cue({Point(NoteId(1), 0), Point(NoteId(2), 0), Point(NoteId(3), 0), Point(NoteId(4), 0)})
                .Adtl({Document(NoteId(1), "Script.pdf", "%PDF-1.4\r\nbody"),
                       Document(NoteId(2), "sheet.csv", "a,b", "\r"), Document(NoteId(3), "Script[1].pdf", "ignored"),
                       Document(NoteId(4), "block.pdf", block)})
                .WriteTo(dir.File("docs.wav")),
            prompt);
        // An ASSERT in SetUp stops the test body from running with a null file.
        ASSERT_NE(file, nullptr);
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    std::unique_ptr<KeldFile> file;
};

TEST_F(Documents, shouldWriteTheDocumentBytesFoundByNameWithoutRegardToCase)
{
    // "SCRIPT.PDF" differs from the stored "Script.pdf" only in case, and the result is the output
    // path itself.
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "SCRIPT.PDF", dir.File("out.pdf")), dir.File("out.pdf"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.pdf")), test::ToBytes("%PDF-1.4\r\nbody"));
    EXPECT_EQ(file->ExtractDocument(kCsvDocument, "sheet.csv", dir.File("out.csv")), dir.File("out.csv"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.csv")), test::ToBytes("a,b"));  // no LF after the CR
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "block.pdf", dir.File("block.pdf")), dir.File("block.pdf"));
    EXPECT_EQ(fs::file_size(dir.File("block.pdf")), 10240U);
    // None of the three extractions shows anything to the user.
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Documents, shouldFindNothingOfAnotherKindOrName)
{
    // The name matches but the kind does not; an empty string means nothing was found, and no file
    // is created at the target.
    EXPECT_EQ(file->ExtractDocument(kCsvDocument, "Script.pdf", dir.File("x")), "");
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "other.pdf", dir.File("x")), "");
    EXPECT_FALSE(fs::exists(dir.File("x")));
}

TEST_F(Documents, shouldReturnTheBracketedPathOfAStoredNameAndWriteNothing)
{
    struct Case {
        int kind;
        std::string_view name;
        std::string result;
        ExtractOutcome outcome;
    };
    // Only a stored document whose own name holds the brackets yields the bracket's contents, here
    // "1", with FileOnDisk; a bracket holding a path, even an existing one, is not followed.
    const Case cases[] = {
        {kPdfDocument, "Script[1].pdf", "1", ExtractOutcome::FileOnDisk},
        {kPdfDocument, "SCRIPT[1].PDF", "1", ExtractOutcome::FileOnDisk},
        // A bracketed name that no stored document has points nowhere.
        {kCsvDocument, "Script[1].pdf", "", ExtractOutcome::NotFound},
        {kPdfDocument, "see [/mo/doc.pdf] here", "", ExtractOutcome::NotFound},
        {kPdfDocument, "x[" + dir.File("docs.wav") + "].pdf", "", ExtractOutcome::NotFound},
        {kPdfDocument, "open [only", "", ExtractOutcome::NotFound},
    };
    for (const Case& c : cases) {
        // Starts from Written, which no case expects, so each check proves the call set the
        // outcome.
        ExtractOutcome outcome = ExtractOutcome::Written;
        EXPECT_EQ(file->ExtractDocument(c.kind, c.name, dir.File("x"), &outcome), c.result) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    // No case writes the target, FileOnDisk included.
    EXPECT_FALSE(fs::exists(dir.File("x")));
}

TEST_F(Documents, shouldWriteAStoredDocumentWhoseNameHasNoClosingBracket)
{
    const auto other = LoadKeldFile(KeldFileBuilder()
                                        .Fmt()
                                        .Cue({Point(NoteId(1), 0)})
                                        .Adtl({Document(NoteId(1), "open [only.pdf", "%PDF-1.4")})
                                        .WriteTo(dir.File("open.wav")),
                                    prompt);
    ASSERT_NE(other, nullptr);
    // Starts from NotFound so the Written result must come from the call.
    ExtractOutcome outcome = ExtractOutcome::NotFound;
    // Case is ignored here too, and an unclosed "[" is matched as plain text of the name.
    EXPECT_EQ(other->ExtractDocument(kPdfDocument, "OPEN [ONLY.PDF", dir.File("x"), &outcome), dir.File("x"));
    EXPECT_EQ(outcome, ExtractOutcome::Written);
    EXPECT_EQ(test::ReadFileBytes(dir.File("x")), test::ToBytes("%PDF-1.4"));
}

TEST_F(Documents, shouldReplaceAnExistingFileOnlyWithTheCompleteDocument)
{
    // 50000 bytes is far longer than the document, so any leftover tail would show in the
    // comparison.
    test::WriteFileBytes(dir.File("out.pdf"), test::Bytes(50000, 'o'));
    file->ExtractDocument(kPdfDocument, "Script.pdf", dir.File("out.pdf"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.pdf")), test::ToBytes("%PDF-1.4\r\nbody"));

    // The folder "missing" does not exist; the call still returns the requested path, and the
    // failure reaches the user only as the one error message.
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "Script.pdf", dir.File("missing/out.pdf")),
              dir.File("missing/out.pdf"));
    EXPECT_EQ(prompt.messages, (std::vector<test::RecordingPrompt::Message>{
                                   {UserPrompt::Kind::Error, "書き込み用ファイルのオープンに失敗しました。"}}));
}

TEST_F(Documents, shouldShowADocumentThroughAFreshTemporaryFile)
{
    const std::string first = file->ShowDocumentFile(kPdfDocument, "Script.pdf");
    const std::string second = file->ShowDocumentFile(kPdfDocument, "Script.pdf");
    // Two calls for the same document give two different files.
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(FolderOf(path), TemporaryFolder());
        // "keld-doc-" is 9 characters, so the prefix through the dash after the pid is 10 plus the
        // pid's digit count; for pid 4321 that is 14 characters.
        EXPECT_EQ(NameOf(path).substr(0, 10 + std::to_string(::getpid()).size()),
                  "keld-doc-" + std::to_string(::getpid()) + "-");
        EXPECT_TRUE(IsShownDocumentName(NameOf(path))) << path;
        // The extension follows the document kind.
        EXPECT_EQ(NameOf(path).substr(NameOf(path).size() - 4), ".pdf");
        EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("%PDF-1.4\r\nbody"));
        fs::remove(path);
    }
    // TempDocumentPath takes the bare extension, without a dot.
    const std::string csv = file->TempDocumentPath("csv");
    EXPECT_TRUE(fs::exists(csv));  // the name is reserved by creating the file
    EXPECT_EQ(fs::file_size(csv), 0U);
    fs::remove(csv);
    // A document that is not stored gives an empty path.
    EXPECT_EQ(file->ShowDocumentFile(kCsvDocument, "missing.csv"), "");
}

/// The document fixture with the temporary folder pointed at a private one
/// and no copies recorded from earlier tests.
class ShownCopies : public Documents {
protected:
    void SetUp() override
    {
        // Clears copies recorded by earlier tests in this process so the counts below start from
        // zero.
        RemoveShownDocuments();
        if (const char* saved = std::getenv("TMPDIR")) {
            savedTmpdir = saved;
        }
        // TMPDIR must be set before Documents::SetUp so every copy the tests make lands in temp.
        ASSERT_EQ(::setenv("TMPDIR", temp.Path().c_str(), 1), 0);
        // TemporaryFolder ends in a slash, which is what FolderOf results are compared against.
        ASSERT_EQ(TemporaryFolder(), temp.Path() + "/");
        Documents::SetUp();
    }

    // Restores TMPDIR, or unsets it if it was unset before, so later tests see the process's own
    // folder.
    void TearDown() override { savedTmpdir ? ::setenv("TMPDIR", savedTmpdir->c_str(), 1) : ::unsetenv("TMPDIR"); }

    /// Creates `name` in the temporary folder, last modified `age` ago.
    std::string Entry(const std::string& name, std::chrono::hours age)
    {
        const std::string path = temp.File(name);
        test::WriteFileBytes(path, test::ToBytes("copy"));
        // Backdating the write time lets the stale sweep be tested without waiting.
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }

    test::TempDir temp;
    std::optional<std::string> savedTmpdir;
};

TEST_F(ShownCopies, shouldRemoveTheCopiesThisProcessMadeAndNothingElse)
{
    const std::string shown[] = {file->ShowDocumentFile(kPdfDocument, "Script.pdf"),
                                 file->ShowDocumentFile(kPdfDocument, "block.pdf"),
                                 file->ShowDocumentFile(kCsvDocument, "sheet.csv")};
    // Fits the copy name scheme but was not made by this process's ShowDocumentFile, so
    // RemoveShownDocuments leaves it.
    const std::string foreign = Entry("keld-doc-1-aB3dE9.pdf", std::chrono::hours(0));
    const std::string other = Entry("notes.pdf", std::chrono::hours(0));
    for (const std::string& path : shown) {
        ASSERT_EQ(FolderOf(path), temp.Path() + "/");
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
    }

    // The count is the three recorded copies.
    EXPECT_EQ(RemoveShownDocuments(), 3U);
    for (const std::string& path : shown) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(RemoveShownDocuments(), 0U);  // forgotten once removed

    // A recorded copy that was replaced by a link is left alone, and so is what it points to.
    const std::string copy = file->ShowDocumentFile(kPdfDocument, "Script.pdf");
    fs::remove(copy);
    // The recorded path is now a symlink to a file that must survive.
    fs::create_symlink(other, copy);
    // The link is neither removed nor followed, so the count is 0.
    EXPECT_EQ(RemoveShownDocuments(), 0U);
    EXPECT_TRUE(fs::is_symlink(copy));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(ShownCopies, shouldRemoveOnlyOldCopiesOfTheUserWithTheirOwnNames)
{
    // 48 hours is past kShownDocumentMaxAge while the 23-hour case below is not, so the limit lies
    // between them.
    const auto old = std::chrono::hours(48);
    const std::string ownPid = std::to_string(::getpid());
    // The removed names fit "keld-doc-", a nonempty run of digits, "-", six letters or digits,
    // ".", a nonempty extension; the pid need not be this process's and any extension counts,
    // while each kept name breaks one part of that pattern.
    const struct {
        std::string name;
        std::chrono::hours age;
        bool removed;
    } cases[] = {
        {"keld-doc-1-aB3dE9.pdf", old, true},
        {"keld-doc-" + ownPid + "-zzzzzz.csv", old, true},
        {"keld-doc-4194304-000000.txt", old, true},
        {"keld-doc-1-aB3dE9.csv", std::chrono::hours(23), false},  // another process's fresh copy
        {"notes.pdf", old, false},
        {"pdfAb12Cd.pdf", old, false},
        {"keld-doc-1-aB3dE9.pdf.part", old, false},
        {"keld-doc-1-aB3dE.pdf", old, false},
        {"keld-doc--aB3dE9.pdf", old, false},
        {"keld-doc-x-aB3dE9.pdf", old, false},
        {"keld-doc-1-aB3dE9.", old, false},
        {"keld-doc-1-aB3d-9.pdf", old, false},
        {"xkeld-doc-1-aB3dE9.pdf", old, false},
    };
    for (const auto& c : cases) {
        Entry(c.name, c.age);
    }
    // Names of the scheme that are not plain files of the user.
    const std::string target = Entry("target.pdf", old);
    const std::string link = temp.File("keld-doc-2-LiNk00.pdf");
    fs::create_symlink(target, link);
    // Both timestamps zero set the link's own times to the epoch, via AT_SYMLINK_NOFOLLOW, so only
    // its being a link keeps it from removal.
    const timespec times[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const std::string folder = temp.File("keld-doc-3-folder.pdf");
    fs::create_directory(folder);
    fs::last_write_time(folder, fs::file_time_type::clock::now() - old);
    const std::string foreignUser = Entry("keld-doc-5-nobody.pdf", old);
    const bool asRoot = ::geteuid() == 0;  // only root can give a file away
    if (asRoot) {
        // Gives the file to another user id to test the owner check; without root it stays the
        // user's file and is removed.
        ASSERT_EQ(::chown(foreignUser.c_str(), 65534, 65534), 0);
    }

    // Three old names from the table, plus foreignUser when it could not be given away: 4 without
    // root, 3 as root.
    EXPECT_EQ(RemoveStaleShownDocuments(kShownDocumentMaxAge), asRoot ? 3U : 4U);
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(temp.File(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(folder));
    // Removed exactly when it is still the user's own file.
    EXPECT_EQ(fs::exists(foreignUser), asRoot);
}

}  // namespace
}  // namespace keld
