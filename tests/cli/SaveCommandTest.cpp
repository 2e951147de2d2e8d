// keld set, export-cm, import-cm and extract: what they store, write and
// refuse, seen through the files they leave and `keld info --json`.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "CliTestSupport.h"
#include "model/CommaText.h"
#include "model/Cp932.h"

namespace keld::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Throws instead of returning nothing, so an expected text without a CP932 form fails the test
// loudly rather than comparing against an empty value.
std::string Cp932(std::string_view utf8)
{
    const std::optional<std::string> text = cp932::FromUtf8(utf8);
    if (!text) {
        throw std::invalid_argument("no CP932 form: " + std::string(utf8));
    }
    return *text;
}

// Builds texts of exact byte lengths. Repeat("ア", 128) is 128 two-byte CP932 characters, 256 bytes
// in all.
std::string Repeat(std::string_view text, std::size_t times)
{
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

/// The data bytes of the "data" chunk of the file at `path`.
Bytes PcmOf(const std::string& path)
{
    // Takes the first top-level "data" chunk, so saves can be compared by their samples whatever
    // the header chunks around them hold.
    for (const ParsedChunk& chunk : TopChunks(ReadFileBytes(path))) {
        if (chunk.id == "data") {
            return chunk.data;
        }
    }
    throw std::runtime_error("no data chunk in " + path);
}

// Binary bytes with line ends inside; the CSV has an odd length (a pad byte follows it).
constexpr std::string_view kPdfBytes = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
constexpr std::string_view kCsvBytes = "date,time\r\n2026/12/15,07:59\r\n";
constexpr std::string_view kJapanesePdfBytes = "%PDF-1.7\n%%EOF";

// Distinct starting values, so a test can tell a field that was kept from one that was cleared or
// replaced.
constexpr std::string_view kOldCode = "OLD-CODE";
constexpr std::string_view kOldComment = "old comment";
constexpr std::string_view kOldRemarks = "old remarks";

/// A 1-second CM file with station fields and three documents, made once;
/// each test works on its own copy "spot.wav" in `dir`.
class CliSaveCommands : public ::testing::Test {
protected:
    // The sample, with a non-ASCII document name and three station fields, is built once and
    // shared through static members. sampleInfo_ is its info JSON, the reference every test
    // compares against.
    static void SetUpTestSuite()
    {
        shared_ = std::make_unique<TempDir>();
        sample_ = MakeSample(
            shared_->File("sample.wav"),
            {"--seconds", "1", "--pdf", WriteText(shared_->File("Spot.pdf"), kPdfBytes), "--pdf",
             WriteText(shared_->File("資料.pdf"), kJapanesePdfBytes), "--csv",
             WriteText(shared_->File("Air.csv"), kCsvBytes), "--field", "BroadCastCode=" + std::string(kOldCode),
             "--field", "BroadCastComment=" + std::string(kOldComment), "--field",
             "Remarks=" + std::string(kOldRemarks)});
        sampleInfo_ = InfoJson(sample_);
    }
    // Destroys the shared TempDir once the whole suite has run.
    static void TearDownTestSuite() { shared_.reset(); }

    // Each test works on its own copy, so sample_ stays untouched. Comparing source with sample_
    // byte for byte then shows whether a command wrote to its input.
    void SetUp() override { fs::copy_file(sample_, source); }

    static inline std::unique_ptr<TempDir> shared_;
    static inline std::string sample_;
    static inline Json sampleInfo_;

    TempDir dir;
    // Declared after `dir`, so `dir` is constructed first and File can be called here.
    const std::string source = dir.File("spot.wav");
};

/// Options of keld set and the station fields expected afterwards (UTF-8).
struct SetCase {
    // `name` doubles as the gtest instance name; code, comment and remarks are the UTF-8 texts
    // that info must report after the save.
    const char* name;
    Strings options;
    std::string code;
    std::string comment;
    std::string remarks;
};

void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSet : public CliSaveCommands, public ::testing::WithParamInterface<SetCase> {};

// Checks that only saved.wav appears and that the input keeps every byte. The three given fields
// must change, while every other record field, the kind, format, cues, marks, documents and
// samples stay as in the sample.
TEST_P(CliSet, shouldStoreTheGivenStationFieldsAndKeepEverythingElse)
{
    const SetCase& c = GetParam();
    Strings arguments = {"set", source, "-o", dir.File("saved.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult result = RunKeld(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.ErrLines(), Strings{InfoLine(msg::kSaved)});
    EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"saved.wav", "spot.wav"}));
    EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(sample_));

    const Json saved = InfoJson(dir.File("saved.wav"));
    EXPECT_EQ(saved["record"]["BroadCastCode"], c.code);
    EXPECT_EQ(saved["record"]["BroadCastComment"], c.comment);
    EXPECT_EQ(saved["remarks"], c.remarks);
    for (const auto& item : sampleInfo_["record"].items()) {
        // Remarks is checked above at the top level, not among these record items.
        if (item.key() != "BroadCastCode" && item.key() != "BroadCastComment") {
            EXPECT_EQ(saved["record"][item.key()], item.value()) << item.key();
        }
    }
    for (const char* key : {"kind", "format", "cues", "marks", "documents"}) {
        EXPECT_EQ(saved[key], sampleInfo_[key]) << key;
    }
    EXPECT_EQ(PcmOf(dir.File("saved.wav")), PcmOf(source));
}

// Unset options keep the old values, and an empty text clears its field. A lone CR and a lone LF
// each become CR LF, while an existing CR LF stays one pair, so "a\r\nb\rc\nd\n" ends with four CR
// LF. The filling case uses eight two-byte kana for the 16-byte code and 126 + 2 bytes for the
// comment.
INSTANTIATE_TEST_SUITE_P(
    Options, CliSet,
    ::testing::Values(
        SetCase{"NoOption", {}, std::string(kOldCode), std::string(kOldComment), std::string(kOldRemarks)},
        SetCase{"Code", {"--code", "JOAK-0123"}, "JOAK-0123", std::string(kOldComment), std::string(kOldRemarks)},
        SetCase{"Comment", {"--comment", "air twice"}, std::string(kOldCode), "air twice", std::string(kOldRemarks)},
        SetCase{"Remarks", {"--remarks", "new take"}, std::string(kOldCode), std::string(kOldComment), "new take"},
        SetCase{"EmptyTextsClearTheFields", {"--code", "", "--comment", "", "--remarks", ""}, "", "", ""},
        SetCase{"AllInJapanese",
                {"--code", "局コード０１", "--comment", "放送局の\nコメント", "--remarks", "差し替え版（１２／０１）"},
                "局コード０１",
                "放送局の\r\nコメント",
                "差し替え版（１２／０１）"},
        SetCase{"EveryLineEndBecomesCrLf",
                {"--comment", "a\r\nb\rc\nd\n"},
                std::string(kOldCode),
                "a\r\nb\r\nc\r\nd\r\n",
                std::string(kOldRemarks)},
        // 16, 128 (with the LF stored as CR LF) and 256 bytes in CP932: each field filled to its end.
        SetCase{
            "TextsThatFillTheirFields",
            {"--code", "あいうえおかきく", "--comment", std::string(126, 'x') + "\n", "--remarks", Repeat("ア", 128)},
            "あいうえおかきく",
            std::string(126, 'x') + "\r\n",
            Repeat("ア", 128)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case gets its own folder, so the listing shows only the one file written. "take.WAV" keeps
// its name, so the existing extension is recognized whatever its case.
TEST_F(CliSaveCommands, shouldAddWavToATargetNameWithoutIt)
{
    const std::pair<std::string, std::string> cases[] = {{"take", "take.wav"}, {"take.WAV", "take.WAV"}};
    for (const auto& [given, written] : cases) {
        TempDir out;
        const ProcessResult result = RunKeld({"set", source, "-o", out.File(given)});
        ASSERT_EQ(result.exitCode, 0) << given << ": " << result.err;
        EXPECT_EQ(FolderEntries(out.Path()), Strings{written}) << given;
    }
}

TEST_F(CliSaveCommands, shouldSaveAFileOntoItselfAndLeaveNothingElseBehind)
{
    fs::create_directory(dir.File("tmp"));
    ProcessOptions privateTemp;
    // TMPDIR points into the test folder, so any temporary file the save leaves behind would show
    // in the listing below.
    privateTemp.environment = {{"TMPDIR", dir.File("tmp")}};
    const ProcessResult result =
        RunKeld({"set", source, "-o", source, "--code", "SELF", "--remarks", "保存し直し"}, privateTemp);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.ErrLines(), Strings{InfoLine(msg::kSaved)});
    EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"spot.wav", "tmp"}));
    EXPECT_EQ(FolderEntries(dir.File("tmp")), Strings{});

    const Json saved = InfoJson(source);
    EXPECT_EQ(saved["record"]["BroadCastCode"], "SELF");
    EXPECT_EQ(saved["remarks"], "保存し直し");
    EXPECT_EQ(saved["documents"], sampleInfo_["documents"]);
    EXPECT_EQ(PcmOf(source), PcmOf(sample_));

    // A saved file saved again unchanged keeps every byte: nothing piles up.
    const Bytes once = ReadFileBytes(source);
    ASSERT_EQ(RunKeld({"set", source, "-o", source}, privateTemp).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(source), once);
}

// Disabled until fixed: the save renames whatever has the target's name to
// TARGET~ before the copy (which refuses anything but a regular file) looks at
// it, so the folder ends up as "saved.wav~" beside a new file.
TEST_F(CliSaveCommands, shouldLeaveAFolderNamedLikeTheTargetAlone)
{
    fs::create_directory(dir.File("saved.wav"));
    WriteText(dir.File("saved.wav/keep.txt"), "kept");
    const ProcessResult result = RunKeld({"set", source, "-o", dir.File("saved.wav")});
    EXPECT_EQ(result.exitCode, 1);
    const Strings lines = result.ErrLines();
    ASSERT_EQ(lines.size(), 1U) << result.err;
    EXPECT_EQ(lines[0].rfind("error: ", 0), 0U) << lines[0];
    EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"saved.wav", "spot.wav"}));
    ASSERT_TRUE(fs::is_directory(dir.File("saved.wav")));
    EXPECT_EQ(FolderEntries(dir.File("saved.wav")), Strings{"keep.txt"});
}

/// A text that keld set refuses and the error line it gives.
struct RefusedTextCase {
    const char* name;
    Strings options;
    std::string message;
};

void PrintTo(const RefusedTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSetRefusal : public CliSaveCommands, public ::testing::WithParamInterface<RefusedTextCase> {};

// A refused text ends with exit code 2 and exactly two lines: the error, then the usage line.
// Nothing is written and the input is not changed.
TEST_P(CliSetRefusal, shouldWriteNothingAndExitWith2)
{
    Strings arguments = {"set", source, "-o", dir.File("saved.wav")};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ProcessResult result = RunKeld(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    const Strings lines = result.ErrLines();
    ASSERT_EQ(lines.size(), 2U) << result.err;
    EXPECT_EQ(lines[0], GetParam().message);
    EXPECT_EQ(lines[1].rfind("usage: keld ", 0), 0U) << lines[1];
    EXPECT_EQ(FolderEntries(dir.Path()), Strings{"spot.wav"});
    EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(sample_));
}

// Byte counts are in CP932. "Aあいうえおかきく" is 1 + 8 × 2 = 17 bytes against a field of 16; 257 ASCII
// letters are one byte over the 256 of the remarks.
INSTANTIATE_TEST_SUITE_P(
    Texts, CliSetRefusal,
    ::testing::Values(RefusedTextCase{"CodeWithoutCp932Form",
                                      {"--code", "A😀"},
                                      "error: the text of --code cannot be written in CP932"},
                      RefusedTextCase{"CommentWithoutCp932Form",
                                      {"--comment", "snow ☃"},
                                      "error: the text of --comment cannot be written in CP932"},
                      // The code is fine; the remarks that follow it stop the whole save.
                      RefusedTextCase{"RemarksWithoutCp932Form",
                                      {"--code", "FINE", "--remarks", "🎵"},
                                      "error: the text of --remarks cannot be written in CP932"},
                      RefusedTextCase{"CodeOneByteTooLong",
                                      {"--code", "Aあいうえおかきく"},
                                      "error: the text of --code takes 17 bytes in CP932; the field holds 16"},
                      // 128 bytes as given, 129 once the LF is stored as CR LF.
                      RefusedTextCase{"CommentTooLongWithItsCrLf",
                                      {"--comment", std::string(127, 'x') + "\n"},
                                      "error: the text of --comment takes 129 bytes in CP932; the field holds 128"},
                      RefusedTextCase{"RemarksOneByteTooLong",
                                      {"--remarks", std::string(257, 'r')},
                                      "error: the text of --remarks takes 257 bytes in CP932; the field holds 256"}),
    [](const auto& info) { return std::string(info.param.name); });

// export-cm adds ".csv" to "card", writes nothing to stdout and reports success on stderr.
TEST_F(CliSaveCommands, shouldExportTheRecordAsOneLineOf38ItemsInCp932)
{
    const ProcessResult result = RunKeld({"export-cm", source, dir.File("card")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.ErrLines(), Strings{InfoLine(msg::kExported)});
    EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"card.csv", "spot.wav"}));

    const Bytes bytes = ReadFileBytes(dir.File("card.csv"));
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_GE(text.size(), 2U);
    // The first CR or LF must be the last two bytes, so the text is a single line ending in CR LF.
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << "one line ending in CR LF";
    const Strings items = SplitCommaText(std::string_view(text).substr(0, text.size() - 2));
    ASSERT_EQ(items.size(), 38U);
    // Item 0 is the version, items 1 to 36 the fields in record order.
    std::size_t n = 0;
    for (const auto& item : sampleInfo_["record"].items()) {
        // Item 0 is a number and is compared as its decimal text; the others are compared in CP932
        // bytes, as they are stored.
        const std::string expected =
            n == 0 ? std::to_string(item.value().get<int>()) : Cp932(item.value().get<std::string>());
        EXPECT_EQ(items[n], expected) << "item " << n << " (" << item.key() << ")";
        ++n;
    }
    // Checks one field with a Japanese value against fixed bytes, independent of the loop above.
    EXPECT_EQ(items[8], Cp932("みなと食品株式会社"));
    EXPECT_EQ(items[37], "// End of Data");
}

/// The values of an exchange text: item 0 the version, items 1 to 36 the
/// fields (one in Japanese), item 37 the end mark. UTF-8.
Strings ExchangeValues()
{
    // The version is 321, and the other values ("v1" … "v36") are all distinct, so a field taken
    // from the wrong item would show. Item 35 is Japanese to exercise the CP932 conversion on
    // import.
    Strings values = {"321"};
    for (int item = 1; item <= 36; ++item) {
        values.push_back(item == 35 ? "局の備考" : std::string("v").append(std::to_string(item)));
    }
    values.emplace_back("// End of Data");
    return values;
}

/// The first `count` of `values` as an exchange text in CP932.
std::string ExchangeText(const Strings& values, std::size_t count)
{
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        const std::string item = Cp932(values[n]);
        // Only items containing a space are quoted; that includes the end mark "// End of Data".
        // Items are not escaped for commas or quotes, which none of these values contain.
        text += (n > 0 ? "," : "") + (item.find(' ') != std::string::npos ? "\"" + item + "\"" : item);
    }
    return text + "\r\n";
}

struct ScopeCase {
    const char* scope;
    std::set<std::size_t> items;  ///< the items that the import takes
};

void PrintTo(const ScopeCase& c, std::ostream* os)
{
    *os << c.scope;
}

class CliImportScope : public CliSaveCommands, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(CliImportScope, shouldTakeTheItemsOfItsScopeAndKeepTheRest)
{
    const Strings values = ExchangeValues();
    // The text holds all 38 items. The scope alone decides which of them the import takes.
    const std::string input = WriteText(dir.File("card.csv"), ExchangeText(values, values.size()));
    const ProcessResult result =
        RunKeld({"import-cm", source, input, "--scope", GetParam().scope, "-o", dir.File("imported")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.ErrLines(), Strings{InfoLine(msg::kSaved)});
    EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"card.csv", "imported.wav", "spot.wav"}));

    const Json imported = InfoJson(dir.File("imported.wav"));
    std::size_t n = 0;
    for (const auto& item : sampleInfo_["record"].items()) {
        const bool taken = GetParam().items.count(n) != 0;
        // A taken item must hold the value from the text (item 0 as the number 321). Any other
        // item must keep the sample's value. Remarks, which are outside the record, must not
        // change.
        const Json expected = !taken ? item.value() : n == 0 ? Json(std::stoi(values[0])) : Json(values[n]);
        EXPECT_EQ(imported["record"][item.key()], expected) << "item " << n << " (" << item.key() << ")";
        ++n;
    }
    EXPECT_EQ(imported["remarks"], sampleInfo_["remarks"]);
    EXPECT_EQ(PcmOf(dir.File("imported.wav")), PcmOf(source));
}

// Items 0, 1 and 3 plus 6 through 34: 32 items in all.
std::set<std::size_t> ProductionItems()
{
    std::set<std::size_t> items = {0, 1, 3};
    for (std::size_t item = 6; item <= 34; ++item) {
        items.insert(item);
    }
    return items;
}

// The scopes overlap: item 3 is taken by both agency and production.
INSTANTIATE_TEST_SUITE_P(Scopes, CliImportScope,
                         ::testing::Values(ScopeCase{"station", {4, 35, 36}}, ScopeCase{"agency", {2, 3, 33, 34}},
                                           ScopeCase{"production", ProductionItems()}),
                         [](const auto& info) { return std::string(info.param.scope); });

TEST_F(CliSaveCommands, shouldRefuseATextNotShapedAsAnExchangeTextAndWriteNothing)
{
    const Strings values = ExchangeValues();
    // The list export of a folder of two spots: 40 items, item 4 "No.:".
    const std::string disk = dir.File("disk");
    fs::create_directory(disk);
    fs::copy_file(sample_, disk + "/a.wav");
    fs::copy_file(sample_, disk + "/b.wav");
    const std::string listExport = dir.File("list.csv");
    ASSERT_EQ(RunKeld({"list", disk, "--csv", listExport}).exitCode, 0);
    const Bytes listBytes = ReadFileBytes(listExport);
    struct Case {
        const char* name;
        std::optional<std::string> text;  ///< none: the text does not exist
        int exitCode;
        std::string line;
    };
    // Three malformed texts and a missing file all exit with 1, but with different messages. The
    // valid 38-item text is the control that shows the same call succeeds.
    const Case cases[] = {
        {"36 items", ExchangeText(values, 36), 1, ErrorLine(msg::kImportInvalid)},
        {"37 items, no end mark", ExchangeText(values, 37), 1, ErrorLine(msg::kImportInvalid)},
        {"the list export", std::string(listBytes.begin(), listBytes.end()), 1, ErrorLine(msg::kImportInvalid)},
        {"missing text", std::nullopt, 1, ErrorLine(msg::kImportFailed)},
        {"38 items", ExchangeText(values, 38), 0, InfoLine(msg::kSaved)},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so an imported.wav left by one case cannot count for
        // another.
        TempDir out;
        const std::string input = out.File("card.csv");
        if (c.text) {
            WriteText(input, *c.text);
        }
        const ProcessResult result =
            RunKeld({"import-cm", source, input, "--scope", "station", "-o", out.File("imported.wav")});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.ErrLines(), Strings{c.line}) << c.name;
        // The output must exist exactly when the import succeeded.
        EXPECT_EQ(fs::exists(out.File("imported.wav")), c.exitCode == 0) << c.name;
    }
    // The spot file is checked only once at the end, since no case may have written to it.
    EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(sample_));
}

/// A document name as given to keld extract and the bytes make-sample attached under it.
struct ExtractCase {
    const char* name;
    std::string document;
    std::string_view bytes;
};

void PrintTo(const ExtractCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliExtract : public CliSaveCommands, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(CliExtract, shouldWriteTheDocumentByteForByteAndPrintItsPath)
{
    // The documents have been through a save first.
    const std::string saved = dir.File("saved.wav");
    // The documents are read back from a saved file, not from the sample itself.
    ASSERT_EQ(RunKeld({"set", source, "-o", saved, "--code", "X"}).exitCode, 0);
    const std::string destination = dir.File("document.out");
    const ProcessResult result = RunKeld({"extract", saved, GetParam().document, "-o", destination});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, destination + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileBytes(destination), ToBytes(GetParam().bytes));
}

// Each requested name differs in case from the stored one ("Spot.pdf", "Air.csv", "資料.pdf"), so
// the lookup matches names whatever their case, non-ASCII names included.
INSTANTIATE_TEST_SUITE_P(Documents, CliExtract,
                         ::testing::Values(ExtractCase{"Pdf", "spot.PDF", kPdfBytes},
                                           ExtractCase{"Csv", "AIR.csv", kCsvBytes},
                                           ExtractCase{"JapaneseName", "資料.Pdf", kJapanesePdfBytes}),
                         [](const auto& info) { return std::string(info.param.name); });

/// An extract call on a file whose stored documents are "plan[PATH].pdf"
/// (PATH an existing file elsewhere) and "memo.pdf", and what it must do.
struct BracketCase {
    const char* name;
    std::string document;  ///< NAME, with "PATH" standing for the bracketed path
    bool literal;
    int exitCode;
    std::string line;          ///< the stderr line, "FILE" and "PATH" standing for the paths
    std::string_view written;  ///< the bytes written to DEST; none when empty
};

void PrintTo(const BracketCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds its own file instead of using the shared sample, so the stored document name can contain
// this test's real path.
class CliExtractBracketedName : public ::testing::TestWithParam<BracketCase> {
protected:
    TempDir dir;
};

// Replaces every occurrence; for example "a[PATH]b" with "/t/x.pdf" gives "a[/t/x.pdf]b".
// Searching resumes after the inserted text, so a value that contains the placeholder is not
// expanded again.
std::string Replaced(std::string text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

TEST_P(CliExtractBracketedName, shouldNeverTakeAPathFromTheCommandLine)
{
    const BracketCase& c = GetParam();
    const std::string elsewhere = WriteText(dir.File("elsewhere.pdf"), "%PDF elsewhere");
    // The first stored document's name wraps the real path of elsewhere.pdf in brackets; the
    // second has no brackets.
    const std::string file = KeldFileBuilder()
                                 .Fmt()
                                 .Data(384)
                                 .Marks(0, 0, 384, 384,
                                        {Document(NoteId(1), "plan[" + elsewhere + "].pdf", "%PDF stored"),
                                         Document(NoteId(2), "memo.pdf", "%PDF memo")})
                                 .WriteTo(dir.File("spot.wav"));
    const std::string destination = dir.File("out.pdf");
    Strings command = {"extract", file, Replaced(c.document, "PATH", elsewhere), "-o", destination};
    if (c.literal) {
        command.emplace_back("--literal");
    }

    const ProcessResult result = RunKeld(command);

    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.ErrLines(),
              c.line.empty() ? Strings{} : Strings{Replaced(Replaced(c.line, "FILE", file), "PATH", elsewhere)});
    // An empty `written` means failure: no stdout and no destination file.
    if (c.written.empty()) {
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(destination));
    } else {
        EXPECT_EQ(result.out, destination + "\n");
        EXPECT_EQ(ReadFileBytes(destination), ToBytes(c.written));
    }
    // The file named inside the brackets keeps its content in every case; extract never writes to
    // it.
    EXPECT_EQ(ReadFileBytes(elsewhere), ToBytes("%PDF elsewhere"));
}

// Without --literal, a name whose brackets hold an existing path is refused with exit code 1, even
// though a document by that name is stored (matched here whatever its case). With --literal, the
// stored bytes are written. Names that are not stored, with or without brackets, fail as unknown
// documents.
INSTANTIATE_TEST_SUITE_P(
    Names, CliExtractBracketedName,
    ::testing::Values(
        BracketCase{"StoredNameNamesAFileOnDisk", "PLAN[PATH].PDF", false, 1,
                    "error: nothing was written: the document PLAN[PATH].PDF names the file PATH on disk (--literal "
                    "writes the stored document)",
                    ""},
        BracketCase{"LiteralWritesTheStoredDocument", "plan[PATH].pdf", true, 0, "", "%PDF stored"},
        BracketCase{"LiteralWritesADocumentWithoutBrackets", "MEMO.pdf", true, 0, "", "%PDF memo"},
        BracketCase{"NameNotStored", "see [PATH] first.pdf", false, 1,
                    "error: FILE holds no document named see [PATH] first.pdf", ""},
        BracketCase{"BracketedDestinationNotStored", "[PATH]", false, 1, "error: FILE holds no document named [PATH]",
                    ""},
        BracketCase{"LiteralNameNotStored", "plan[elsewhere].pdf", true, 1,
                    "error: FILE holds no document named plan[elsewhere].pdf", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliSaveCommands, shouldFailWithoutWritingWhenNoDocumentHasTheName)
{
    // The sample stores "Air.csv" but no "spot.csv". The error line names the file searched, and
    // nothing is written.
    const ProcessResult result = RunKeld({"extract", source, "spot.csv", "-o", dir.File("document.out")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.ErrLines(), Strings{"error: " + source + " holds no document named spot.csv"});
    EXPECT_EQ(FolderEntries(dir.Path()), Strings{"spot.wav"});
}

}  // namespace
}  // namespace keld::test
