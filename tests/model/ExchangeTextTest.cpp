/*
 * Tests export and import of a file's CM record as one line of comma text: a version item, 36
 * field items in item order and a quoted end mark, 38 items in all. The fixture loads a wave file
 * whose CM record has version 7 and holds "v" plus the item number in every field, with a few
 * fields overridden, so each item can be traced to its field. Import takes only the items of the
 * given scope, and a text of the wrong shape, too large or unreadable is refused with one error
 * message, leaving the record as it was. Tests that loop over cases call SetUp again so each
 * starts from a fresh file.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"

namespace keld {
namespace {

using test::KeldFileBuilder;
using Kind = UserPrompt::Kind;
using Messages = std::vector<test::RecordingPrompt::Message>;

// Reads through CopyField, so the text ends at the field's first NUL or at its width.
std::string FieldOf(const KeldFile& file, std::string_view name)
{
    // The lookup is dereferenced unchecked, so name must be a field of kCmFields.
    const CmField field = *FindCmField(name);
    return KeldFile::CopyField(field.Width, CmFieldBytes(file.Summary.CmRecord, field));
}

class ExchangeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::map<std::string, std::string> fields;
        for (const CmField& field : kCmFields) {
            // Item 12 gets "v12", so the exported text shows which item went where.
            fields[std::string(field.Name)] = std::string(1, 'v').append(std::to_string(field.Item));
        }
        fields["ClientName"] = "ABC DEF";
        fields["RSComment"] = "line one\r\nline two";
        // An empty field exports as nothing between two commas.
        fields["Item05"] = "";
        file = LoadKeldFile(KeldFileBuilder().Fmt().CmcdChunk(fields, 7).WriteTo(dir.File("cm.wav")), prompt);
        ASSERT_NE(file, nullptr);
    }

    /// Writes an import file holding `items` as comma text.
    std::string ImportFile(const std::vector<std::string>& items)
    {
        // One CRLF-terminated line, as the export writes.
        test::WriteFileBytes(dir.File("in.csv"), test::ToBytes(JoinCommaText(items) + "\r\n"));
        return dir.File("in.csv");
    }

    /// The first `count` items of a whole text: the version 321, the fields
    /// `prefix` + item number, the end mark.
    std::vector<std::string> Items(const std::string& prefix, std::size_t count = 38)
    {
        std::vector<std::string> items{"321"};
        for (std::size_t i = 1; i <= 36; ++i) {
            items.push_back(prefix + std::to_string(i));
        }
        items.emplace_back("// End of Data");
        // With count 36 the version and items 1 to 35 remain; with 37 only the end mark is
        // dropped; a count above 38 would pad with empty items.
        items.resize(count);
        return items;
    }

    test::TempDir dir;
    test::RecordingPrompt prompt;
    std::unique_ptr<KeldFile> file;
};

TEST_F(ExchangeText, shouldExportEveryFieldAsOneLineOfCommaText)
{
    file->ExportExchangeText(dir.File("out.csv"), StationScope);
    const std::string text = [&] {
        const auto bytes = test::ReadFileBytes(dir.File("out.csv"));
        return std::string(bytes.begin(), bytes.end());
    }();
    // The first 22 characters: version 7, items 1 to 4, the empty item 5, items 6 and 7, then the
    // opening quote of item 8.
    EXPECT_EQ(text.substr(0, 22), "7,v1,v2,v3,v4,,v6,v7,\"");
    EXPECT_NE(text.find(",\"ABC DEF\","), std::string::npos);
    // The CRLF inside the field stays inside a quoted item instead of ending the line.
    EXPECT_NE(text.find(",\"line one\r\nline two\","), std::string::npos);
    // The end mark is quoted and the line ends with CRLF.
    EXPECT_EQ(text.substr(text.size() - 26), "v35,v36,\"// End of Data\"\r\n");
    // Splitting the text back gives all 38 items.
    EXPECT_EQ(SplitCommaText(text).size(), 38U);
    EXPECT_EQ(prompt.messages, (Messages{{Kind::Information, "書き出しを実行しました。"}}));
}

TEST_F(ExchangeText, shouldLeaveTheRecordUnchangedWhenItsOwnExportIsImported)
{
    const CmRecordImage before = file->Summary.CmRecord;
    file->ExportExchangeText(dir.File("out.csv"), StationScope);
    // Each scope overwrites only its items, with the values they already held, so the record stays
    // the same.
    for (const std::uint32_t scope : {StationScope, AgencyScope, ProductionScope}) {
        EXPECT_TRUE(file->ImportExchangeText(dir.File("out.csv"), scope));
        EXPECT_EQ(file->Summary.CmRecord, before);
    }
}

TEST_F(ExchangeText, shouldTakeExactlyTheItemsOfTheScope)
{
    // Items 3, 33 and 34 belong to both agency and production; the unknown scope 99 takes nothing
    // yet the import still succeeds.
    const std::pair<std::uint32_t, std::vector<int>> scopes[] = {
        {StationScope, {4, 35, 36}},
        {AgencyScope, {2, 3, 33, 34}},
        {ProductionScope, {1,  3,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}},
        {99, {}},
    };
    for (const auto& [scope, taken] : scopes) {
        // Reloads the file so changes made under the previous scope do not carry over.
        SetUp();
        const CmRecordImage before = file->Summary.CmRecord;
        ASSERT_TRUE(file->ImportExchangeText(ImportFile(Items("n")), scope));
        for (const CmField& field : kCmFields) {
            const bool expected = std::find(taken.begin(), taken.end(), field.Item) != taken.end();
            const std::string original = KeldFile::CopyField(field.Width, CmFieldBytes(before, field));
            EXPECT_EQ(FieldOf(*file, field.Name),
                      expected ? std::string(1, 'n').append(std::to_string(field.Item)) : original)
                << "scope " << scope << " item " << field.Item;
        }
        // Only ProductionScope takes the version item, 321 from the text; the other scopes keep 7.
        EXPECT_EQ(CmVersion(file->Summary.CmRecord), scope == ProductionScope ? 321 : 7);
    }
}

/// The viewer's list export of two files (its header lines and rows, CP932):
/// a comma text of 40 items whose item 4 is "No.:".
std::string ListExportText()
{
    // Four lines, the first with only 4 items, so the text fails the shape check whatever its
    // contents.
    const std::vector<std::vector<std::string>> lines = {
        {"MO:", "DISK-07", "広告主:", "ACME"},
        {"No.:", "ファイル名:", "タイトル:", "秒数:", "S/M:", "素材略号:", "共通コード:", "企画･制作社内素材番号:",
         "放送局コード:", "CM有効期間:", "添付:", "コメント:"},
        {"01", "a.wav", "Spring", "15", "STEREO", "IT-1", "CC-1", "PC-1", "K-1", "2027/03/31", "", ""},
        {"02", "b.wav", "Summer", "30", "MOMO", "IT-2", "CC-2", "PC-2", "", "2027/03/31", "●", "●"},
    };
    std::string text;
    for (const std::vector<std::string>& line : lines) {
        text += JoinCommaText(line) + "\r\n";
    }
    // The conversion result is dereferenced unchecked, so every string here must be encodable in
    // CP932.
    return *cp932::FromUtf8(text);
}

TEST_F(ExchangeText, shouldRefuseATextNotShapedAsAnExportAndChangeNothing)
{
    const auto withItems = [](const std::vector<std::string>& items) {
        return JoinCommaText(items) + "\r\n";
    };
    std::vector<std::string> wrongEnd = Items("n");
    // Still 38 items, but the last is not the end mark.
    wrongEnd.back() = "n37";
    std::vector<std::string> goesOn = Items("n");
    goesOn.emplace_back("more");
    // Another tool's text with an unquoted blank in item 4: one item too many.
    std::string unquotedBlank = withItems(Items("n"));
    unquotedBlank.replace(unquotedBlank.find(",n4,"), 4, ",X Y,");

    // Each text has a wrong item count or a wrong last item; the trailing comma adds an empty 39th
    // item.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"36 items", withItems(Items("n", 36))},
        {"37 items, no end mark", withItems(Items("n", 37))},
        {"38 items, another last item", withItems(wrongEnd)},
        {"an item after the end mark", withItems(goesOn)},
        {"a trailing comma", JoinCommaText(Items("n")) + ",\r\n"},
        {"an unquoted blank", unquotedBlank},
        {"the viewer's list export", ListExportText()},
    };
    for (const auto& c : cases) {
        // A fresh file and cleared messages for each case, so each refusal is checked alone.
        SetUp();
        prompt.messages.clear();
        const CmRecordImage before = file->Summary.CmRecord;
        test::WriteFileBytes(dir.File("in.csv"), test::ToBytes(c.text));
        EXPECT_FALSE(file->ImportExchangeText(dir.File("in.csv"), StationScope)) << c.name;
        EXPECT_EQ(file->Summary.CmRecord, before) << c.name;
        // Every shape fault gives the same single error message.
        EXPECT_EQ(prompt.messages, (Messages{{Kind::Error, "取り込み データが不正です。"}})) << c.name;
    }
    prompt.messages.clear();
    // A file that cannot be read gives a different error than a malformed one.
    EXPECT_FALSE(file->ImportExchangeText(dir.File("missing.csv"), StationScope));
    EXPECT_EQ(prompt.messages, (Messages{{Kind::Error, "取り込みは完了しませんでした。"}}));

    prompt.messages.clear();
    // Blank lines before and after the data line are skipped, and the import succeeds without any
    // message.
    test::WriteFileBytes(dir.File("blank-lines.csv"), test::ToBytes("\r\n" + withItems(Items("n")) + "\r\n\r\n"));
    EXPECT_TRUE(file->ImportExchangeText(dir.File("blank-lines.csv"), StationScope));
    EXPECT_EQ(FieldOf(*file, "BroadCastCode"), "n4");
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(ExchangeText, shouldCutLongItemsToTheFieldWidth)
{
    std::vector<std::string> items = Items("n");
    // Index 4 is item 4, BroadCastCode, because index 0 holds the version.
    items[4] = "ABCDEFGHIJKLMNOPQRSTU";
    ASSERT_TRUE(file->ImportExchangeText(ImportFile(items), StationScope));
    // The 21-letter item is cut to the 16 bytes of the field.
    EXPECT_EQ(FieldOf(*file, "BroadCastCode"), "ABCDEFGHIJKLMNOP");
}

TEST_F(ExchangeText, shouldJoinTheLinesOfTheImportFileWithCrLf)
{
    std::string text = JoinCommaText(Items("n"));
    const std::string quoted = "\"two\nlines\"";
    // ",n35," is 5 characters; the quoted item that replaces it holds a bare LF.
    text.replace(text.find(",n35,"), 5, "," + quoted + ",");
    test::WriteFileBytes(dir.File("lf.csv"), test::ToBytes(text + "\n"));
    ASSERT_TRUE(file->ImportExchangeText(dir.File("lf.csv"), StationScope));
    // The bare LF inside the quoted item is stored as CRLF.
    EXPECT_EQ(FieldOf(*file, "BroadCastComment"), "two\r\nlines");
}

TEST_F(ExchangeText, shouldRefuseATextLongerThanTheLongestValidOneWithoutChangingTheRecord)
{
    // The longest text an export can write: every field full of double quotes,
    // so every item is quoted and each of its bytes doubled.
    std::vector<std::string> items{"65535"};
    // Every field is filled to its full width with double quotes.
    for (const CmField& field : kCmFields) {
        items.emplace_back(field.Width, '"');
    }
    items.emplace_back("// End of Data");
    // JoinCommaText quotes each of those items and doubles each quote, which makes this the
    // largest text an export can produce.
    const std::string longest = JoinCommaText(items) + "\r\n";
    ASSERT_LE(longest.size(), KeldFile::kMaxExchangeTextSize);
    // Blank lines before the line fill it up to the limit exactly.
    const std::string atLimit = std::string(KeldFile::kMaxExchangeTextSize - longest.size(), '\n') + longest;
    test::WriteFileBytes(dir.File("limit.csv"), test::ToBytes(atLimit));
    test::WriteFileBytes(dir.File("over.csv"), test::ToBytes("\n" + atLimit));
    {
        // A valid text followed by 80 MB of commas: millions of empty items.
        std::ofstream huge(dir.File("huge.csv"), std::ios::binary);
        huge << JoinCommaText(Items("n"));
        // 1 << 20 bytes written 80 times is 80 MiB, far past the size limit.
        const std::string commas(1 << 20, ',');
        for (int i = 0; i < 80; ++i) {
            huge << commas;
        }
    }
    // A FIFO with no writer; the import must fail rather than block on it.
    ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0600), 0);

    // The FIFO and /dev/zero are not plain bounded files; both get the read-failure message, not
    // the bad-data one.
    const struct {
        std::string path;
        const char* error;  ///< nullptr: accepted
    } cases[] = {
        {dir.File("limit.csv"), nullptr},
        {dir.File("over.csv"), "取り込み データが不正です。"},
        {dir.File("huge.csv"), "取り込み データが不正です。"},
        {dir.File("fifo.csv"), "取り込みは完了しませんでした。"},  // never waited on
        {"/dev/zero", "取り込みは完了しませんでした。"},
    };
    for (const auto& c : cases) {
        SetUp();
        const CmRecordImage before = file->Summary.CmRecord;
        EXPECT_EQ(file->ImportExchangeText(c.path, StationScope), c.error == nullptr) << c.path;
        if (c.error == nullptr) {
            EXPECT_TRUE(prompt.messages.empty()) << c.path;
            // The widths in the longest text: 16 quotes for BroadCastCode and 128 for Item36.
            EXPECT_EQ(FieldOf(*file, "BroadCastCode"), std::string(16, '"'));
            EXPECT_EQ(FieldOf(*file, "Item36"), std::string(128, '"'));
        } else {
            EXPECT_EQ(prompt.messages, (Messages{{Kind::Error, c.error}})) << c.path;
            // A refusal leaves every byte of the record as it was.
            EXPECT_EQ(file->Summary.CmRecord, before) << c.path;
        }
        prompt.messages.clear();
    }
}

}  // namespace
}  // namespace keld
