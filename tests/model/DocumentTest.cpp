#include <filesystem>

#include <gtest/gtest.h>

#include "FileSystem.h"
#include "TBWFChunck.h"
#include "TestSupport.h"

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
        const std::string block(10240, 'B');
        file = LoadKeldFile(KeldFileBuilder()
                                .Fmt()
                                .Cue({Point(NoteId(1), 0), Point(NoteId(2), 0), Point(NoteId(3), 0), Point(NoteId(4), 0)})
                                .Adtl({Document(NoteId(1), "Script.pdf", "%PDF-1.4\r\nbody"),
                                       Document(NoteId(2), "sheet.csv", "a,b", "\r"),
                                       Document(NoteId(3), "Script[1].pdf", "ignored"),
                                       Document(NoteId(4), "block.pdf", block)})
                                .WriteTo(dir.File("docs.wav")),
                            prompt);
        ASSERT_NE(file, nullptr);
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    std::unique_ptr<TBWFChunck> file;
};

TEST_F(Documents, shouldWriteTheDocumentBytesFoundByNameWithoutRegardToCase)
{
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "SCRIPT.PDF", dir.File("out.pdf")), dir.File("out.pdf"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.pdf")), test::ToBytes("%PDF-1.4\r\nbody"));
    EXPECT_EQ(file->ExtractDocument(kCsvDocument, "sheet.csv", dir.File("out.csv")), dir.File("out.csv"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.csv")), test::ToBytes("a,b"));  // no LF after the CR
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "block.pdf", dir.File("block.pdf")), dir.File("block.pdf"));
    EXPECT_EQ(fs::file_size(dir.File("block.pdf")), 10240U);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Documents, shouldFindNothingOfAnotherKindOrName)
{
    EXPECT_EQ(file->ExtractDocument(kCsvDocument, "Script.pdf", dir.File("x")), "");
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "other.pdf", dir.File("x")), "");
    EXPECT_FALSE(fs::exists(dir.File("x")));
}

TEST_F(Documents, shouldReturnTheBracketedPathAndWriteNothing)
{
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "Script[1].pdf", dir.File("x")), "1");
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "see [/mo/doc.pdf] here", dir.File("x")), "/mo/doc.pdf");
    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "open [only", dir.File("x")), "");
    EXPECT_FALSE(fs::exists(dir.File("x")));
}

TEST_F(Documents, shouldReplaceAnExistingFileOnlyWithTheCompleteDocument)
{
    test::WriteFileBytes(dir.File("out.pdf"), test::Bytes(50000, 'o'));
    file->ExtractDocument(kPdfDocument, "Script.pdf", dir.File("out.pdf"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.pdf")), test::ToBytes("%PDF-1.4\r\nbody"));

    EXPECT_EQ(file->ExtractDocument(kPdfDocument, "Script.pdf", dir.File("missing/out.pdf")), dir.File("missing/out.pdf"));
    EXPECT_EQ(prompt.messages, (std::vector<test::RecordingPrompt::Message>{
                                   {UserPrompt::Kind::Error, "書き込み用ファイルのオープンに失敗しました。"}}));
}

TEST_F(Documents, shouldShowADocumentThroughAFreshTemporaryFile)
{
    const std::string first = file->ShowDocumentFile(kPdfDocument, "Script.pdf");
    const std::string second = file->ShowDocumentFile(kPdfDocument, "Script.pdf");
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(FolderOf(path), TemporaryFolder());
        EXPECT_EQ(NameOf(path).substr(0, 3), "pdf");
        EXPECT_EQ(NameOf(path).substr(NameOf(path).size() - 4), ".pdf");
        EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("%PDF-1.4\r\nbody"));
        fs::remove(path);
    }
    const std::string csv = file->TempDocumentPath("csv");
    EXPECT_TRUE(fs::exists(csv));  // the name is reserved by creating the file
    EXPECT_EQ(fs::file_size(csv), 0U);
    fs::remove(csv);
    EXPECT_EQ(file->ShowDocumentFile(kCsvDocument, "missing.csv"), "");
}

}  // namespace
}  // namespace keld
