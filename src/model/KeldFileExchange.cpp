// The CM data exchange text: the record as one line of comma text.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "model/CmRecordLayout.h"
#include "model/CommaText.h"
#include "model/FileSystem.h"
#include "model/KeldFile.h"
#include "model/Messages.h"

namespace keld {

namespace {

constexpr std::size_t kExchangeItems = 38;
constexpr std::string_view kEndOfData = "// End of Data";

/// Bytes of the version item at most ("65535").
constexpr std::size_t kVersionDigits = 5;
/// Blank lines a hand-edited text may have around its line.
constexpr std::size_t kBlankLineMargin = 256;

/// Bytes of an item of `width` bytes written in the longest way: quoted, with
/// every byte a double quote written twice.
constexpr std::size_t QuotedSize(std::size_t width)
{
    return 2 * width + 2;
}

/// The longest text an export writes: the version item, the 36 fields at their
/// full width and the end item, each as `QuotedSize` gives it, the 37 commas
/// between them and CR LF; then `kBlankLineMargin`.
std::size_t LongestExchangeText()
{
    std::size_t size = QuotedSize(kVersionDigits) + QuotedSize(kEndOfData.size()) + (kExchangeItems - 1) + 2;
    for (const CmField& field : kCmFields) {
        size += QuotedSize(field.Width);
    }
    return size + kBlankLineMargin;
}

/// The scope bit of the field table that a scope code selects (0 for an unknown code).
std::uint8_t ScopeBit(std::uint32_t scope)
{
    switch (scope) {
    case ProductionScope:
        return kScopeProduction;
    case AgencyScope:
        return kScopeAgency;
    case StationScope:
        return kScopeStation;
    default:
        return 0;
    }
}

/// A decimal version number from 0 to 65535, else 0.
std::uint16_t VersionNumber(const std::string& item)
{
    if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const unsigned long value = std::stoul(item);
    return value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

/// The lines of `text` joined by CR LF, whatever line ends it used; no line end at the end.
std::string JoinLines(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            if (i + 1 < text.size()) {
                joined += "\r\n";
            }
        } else {
            joined += c;
        }
    }
    return joined;
}

/// Whether `items` have the shape of an exchange text: exactly 38 items, the
/// last being the end mark. Other comma texts (a list export, a text with a
/// blank written unquoted, one cut short) do not, and nothing of them is taken.
bool IsExchangeText(const std::vector<std::string>& items)
{
    return items.size() == kExchangeItems && items.back() == kEndOfData;
}

/// How `ReadExchangeText` ended.
enum class TextRead { Read, Unreadable, TooLong };

/// Reads the regular file `path` into `text` when it holds at most `limit`
/// bytes; a longer one is refused by its size without being read.
TextRead ReadExchangeText(const std::string& path, std::size_t limit, std::string& text)
{
    const UniqueFd fd = OpenRegularFile(path);
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        return TextRead::Unreadable;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return TextRead::TooLong;
    }
    // One byte more than allowed shows a file that grew since fstat.
    text.resize(limit + 1);
    const ssize_t got = ReadFully(fd.Get(), text.data(), text.size());
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    if (got < 0) {
        return TextRead::Unreadable;
    }
    return text.size() > limit ? TextRead::TooLong : TextRead::Read;
}

}  // namespace

const std::size_t KeldFile::kMaxExchangeTextSize = LongestExchangeText();

bool KeldFile::ExportExchangeText(const std::string& path, std::uint32_t /*scope*/)
{
    std::vector<std::string> items;
    items.reserve(kExchangeItems);
    items.push_back(std::to_string(CmVersion(Summary.CmRecord)));
    for (const CmField& field : kCmFields) {
        items.push_back(CmFieldText(Summary.CmRecord, field.Name));
    }
    items.emplace_back(kEndOfData);
    const std::string line = JoinCommaText(items) + "\r\n";
    const ReplaceResult result =
        ReplaceFile(path, [&line](int fd) { return WriteAllTo(fd, line.data(), line.size()); });
    if (result == ReplaceResult::Replaced) {
        owner_.Information(msg::kExported);
        return true;
    }
    owner_.Error(msg::kExportFailed);
    return false;
}

bool KeldFile::ImportExchangeText(const std::string& path, std::uint32_t scope)
{
    std::string text;
    const TextRead read = ReadExchangeText(path, kMaxExchangeTextSize, text);
    if (read == TextRead::Unreadable) {
        owner_.Error(msg::kImportFailed);
        return false;
    }
    // One item more than a whole text shows a text that goes on after the end mark.
    const std::vector<std::string> items =
        read == TextRead::Read ? SplitCommaText(JoinLines(text), kExchangeItems + 1) : std::vector<std::string>{};
    if (!IsExchangeText(items)) {
        owner_.Error(msg::kImportInvalid);
        return false;
    }
    const std::uint8_t bit = ScopeBit(scope);
    if ((kVersionScopes & bit) != 0) {
        SetCmVersion(Summary.CmRecord, VersionNumber(items[0]));
    }
    for (const CmField& field : kCmFields) {
        if ((field.Scopes & bit) != 0) {
            StoreField(CmFieldBytes(Summary.CmRecord, field), items[static_cast<std::size_t>(field.Item)]);
        }
    }
    return true;
}

}  // namespace keld
