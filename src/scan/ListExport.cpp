/*
 * Turns each listed KeldFile into a ListRow of texts, taken from its CM record fields, its channel
 * count, its length check and its attached documents. It then joins the rows into CP932 comma-text
 * lines and writes them to a CSV file. WriteListFile runs the whole path: RowsOf calls RowOf for
 * each file, ExportText joins what ExportLines builds, and ReplaceFile writes the result. The
 * viewer and keld list read the same ListRow, so they match the export.
 */
#include "scan/ListExport.h"

#include <cstdio>
#include <cstdlib>

#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/Cp932.h"
#include "model/FileSystem.h"

namespace keld::scan {

namespace {

/// Names of the eight comment fields (record offsets 944 .. 1840, 128 bytes each).
constexpr std::array<std::string_view, 8> kCommentFields = {"Item29",    "Item30", "RSComment",        "Item32",
                                                            "ADComment", "Item34", "BroadCastComment", "Item36"};

/// Names of the code fields in the order of the code selection items.
constexpr std::array<std::string_view, 4> kCodeFields = {"ItemNumber", "CommonCode", "ProductionCode", "BroadCastCode"};

std::string Field(const KeldFile& file, std::string_view name)
{
    return CmFieldText(file.Summary.CmRecord, name);
}

/// Byte length of the UTF-8 character that starts with `lead` (1 for a byte
/// that cannot start one).
std::size_t Utf8Length(unsigned char lead)
{
    // A lead of 0xE3 gives 3. Continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF all give 1, so a
    // stray byte is converted on its own and becomes one "?".
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    return lead >= 0xC2 ? 2 : 1;
}

/// `utf8Text` in CP932; characters (or stray bytes) without a CP932 form become "?".
std::string Cp932OrQuestionMarks(std::string_view utf8Text)
{
    // The whole text is converted first, and only when that fails is it converted one character at
    // a time.
    if (auto whole = cp932::FromUtf8(utf8Text)) {
        return *whole;
    }
    std::string result;
    std::size_t index = 0;
    while (index < utf8Text.size()) {
        // The min keeps a cut-off sequence at the end of the text from reaching past it. For
        // example, a lead of 0xE3 with only one byte left gives a length of 1.
        const std::size_t length =
            std::min(Utf8Length(static_cast<unsigned char>(utf8Text[index])), utf8Text.size() - index);
        const auto one = cp932::FromUtf8(utf8Text.substr(index, length));
        // A character with no CP932 form becomes "?" in place, so one bad character does not lose
        // the rest of the text.
        result += one ? *one : std::string("?");
        index += length;
    }
    return result;
}

// Used for the fixed header and heading texts, which are expected to have a CP932 form.
std::string Cp932Literal(std::string_view utf8Text)
{
    // Empty only when the converter cannot be started (the caller hears of it).
    return cp932::FromUtf8(utf8Text).value_or(std::string());
}

}  // namespace

std::optional<std::string> ListRow::CodeCp932(int selection) const
{
    // A negative selection, meaning no item is chosen, or one past the four codes gives nothing.
    if (selection < 0 || selection >= static_cast<int>(codesCp932.size())) {
        return std::nullopt;
    }
    return codesCp932[static_cast<std::size_t>(selection)];
}

ListRow RowOf(const KeldFile& file, int index)
{
    ListRow row;
    char number[16];
    // %02d sets only a minimum width, so index 0 gives "01" and index 99 gives "100".
    std::snprintf(number, sizeof number, "%02d", index + 1);
    row.number = number;
    row.fileNameUtf8 = NameOf(file.FilePath());
    row.fileNameCp932 = Cp932OrQuestionMarks(row.fileNameUtf8);
    row.titleCp932 = Field(file, "CMTitle");
    row.cmLengthCp932 = Field(file, "CMLength");
    row.stereo = file.Summary.Format.Channels == 2;
    row.lengthFlagged = LengthsDiffer(file);
    // Slot i of codesCp932 holds field kCodeFields[i], which follows the order of the code
    // selection items, so CodeCp932(selection) returns the field of the chosen item.
    for (std::size_t i = 0; i < kCodeFields.size(); ++i) {
        row.codesCp932[i] = Field(file, kCodeFields[i]);
    }
    row.limitationCp932 = Field(file, "Limitation");
    row.attachment = file.DocumentCount() > 0;
    // The flag becomes true as soon as any one of the eight comment fields is not empty.
    for (const std::string_view name : kCommentFields) {
        row.comment = row.comment || !Field(file, name).empty();
    }
    return row;
}

std::vector<ListRow> RowsOf(std::span<const std::unique_ptr<KeldFile>> files)
{
    std::vector<ListRow> rows;
    rows.reserve(files.size());
    // The index also advances past null entries, so each number stays the file's position. For
    // example, files {a, null, b} give the rows "01" and "03".
    int index = 0;
    for (const auto& file : files) {
        if (file) {
            rows.push_back(RowOf(*file, index));
        }
        ++index;
    }
    return rows;
}

std::vector<std::string> ExportLines(std::string_view volumeNameUtf8, std::string_view advertiserUtf8,
                                     std::span<const ListRow> rows)
{
    std::vector<std::string> lines;
    // Room for the header line and the headings line ahead of the rows.
    lines.reserve(rows.size() + 2);
    lines.push_back(JoinCommaText({Cp932Literal("MO:"), Cp932OrQuestionMarks(volumeNameUtf8), Cp932Literal("広告主:"),
                                   Cp932OrQuestionMarks(advertiserUtf8)}));
    std::vector<std::string> headings;
    for (const std::string_view heading :
         {"No.:", "ファイル名:", "タイトル:", "秒数:", "S/M:", "素材略号:", "共通コード:", "企画･制作社内素材番号:",
          "放送局コード:", "CM有効期間:", "添付:", "コメント:"}) {
        headings.push_back(Cp932Literal(heading));
    }
    lines.push_back(JoinCommaText(headings));
    const std::string mark = Cp932Literal(kMarkUtf8);
    for (const ListRow& row : rows) {
        // Twelve columns in the order of the headings. ChannelsWord is ASCII, so it needs no
        // conversion.
        lines.push_back(JoinCommaText({row.number, row.fileNameCp932, row.titleCp932, row.cmLengthCp932,
                                       std::string(row.ChannelsWord()), row.codesCp932[0], row.codesCp932[1],
                                       row.codesCp932[2], row.codesCp932[3], row.limitationCp932,
                                       row.attachment ? mark : std::string(), row.comment ? mark : std::string()}));
    }
    return lines;
}

std::string ExportText(std::string_view volumeNameUtf8, std::string_view advertiserUtf8, std::span<const ListRow> rows)
{
    std::string text;
    for (const std::string& line : ExportLines(volumeNameUtf8, advertiserUtf8, rows)) {
        text += line;
        // CR LF ends every line, the last one included.
        text += "\r\n";
    }
    return text;
}

std::string ExportTarget(const std::string& chosen)
{
    return EnsureExtension(chosen, ".csv");
}

ReplaceResult WriteListFile(const std::string& chosen, std::string_view volumeNameUtf8, std::string_view advertiserUtf8,
                            std::span<const std::unique_ptr<KeldFile>> files)
{
    const std::vector<ListRow> rows = RowsOf(files);
    const std::string text = ExportText(volumeNameUtf8, advertiserUtf8, rows);
    // The full text is built before the target is touched, and the lambda writes it to the
    // descriptor that ReplaceFile hands it.
    return ReplaceFile(ExportTarget(chosen), [&text](int fd) { return WriteAllTo(fd, text.data(), text.size()); });
}

}  // namespace keld::scan
