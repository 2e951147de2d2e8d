/*
 * Lays out the 36 text fields of the CM record and reads and writes them by name. After a 2-byte
 * little-endian version, each field's offset is the previous field's offset plus its width. Every
 * field ends by byte 1968.
 */
#include "model/CmRecordLayout.h"

namespace keld {

namespace {
// One-letter aliases of the scope bits, so the table rows stay short; rows combine them with `|`.
constexpr std::uint8_t P = kScopeProduction;
constexpr std::uint8_t A = kScopeAgency;
constexpr std::uint8_t S = kScopeStation;
}  // namespace

// Rows run in item order and their spans are back to back: item 1 starts at 2, and item 3 at 34 =
// 18 + 16. Item 5 has no scope bits, so no import sets it.
const std::array<CmField, 36> kCmFields = {{
    {1, "ProductionCode", 2, 16, P},
    {2, "ItemNumber", 18, 16, A},
    {3, "CommonCode", 34, 24, P | A},
    {4, "BroadCastCode", 58, 16, S},
    {5, "Item05", 74, 16, 0},
    {6, "CreationDate", 90, 10, P},
    {7, "Item07", 100, 8, P},
    {8, "ClientName", 108, 64, P},
    {9, "Item09", 172, 32, P},
    {10, "Item10", 204, 64, P},
    {11, "AdCompany", 268, 64, P},
    {12, "Item12", 332, 32, P},
    {13, "Item13", 364, 64, P},
    {14, "Production", 428, 64, P},
    {15, "Item15", 492, 32, P},
    {16, "Item16", 524, 64, P},
    {17, "RecordingStudio", 588, 64, P},
    {18, "Item18", 652, 32, P},
    {19, "Item19", 684, 64, P},
    {20, "CMTitle", 748, 128, P},
    {21, "CMLength", 876, 6, P},
    {22, "Item22", 882, 8, P},
    {23, "Item23", 890, 10, P},
    {24, "Item24", 900, 8, P},
    {25, "Item25", 908, 10, P},
    {26, "Item26", 918, 8, P},
    {27, "Limitation", 926, 10, P},
    {28, "Item28", 936, 8, P},
    {29, "Item29", 944, 128, P},
    {30, "Item30", 1072, 128, P},
    {31, "RSComment", 1200, 128, P},
    {32, "Item32", 1328, 128, P},
    {33, "ADComment", 1456, 128, P | A},
    {34, "Item34", 1584, 128, P | A},
    {35, "BroadCastComment", 1712, 128, S},
    {36, "Item36", 1840, 128, S},
}};

// A linear search with exact, case-sensitive comparison; it returns a copy of the row, not a
// reference into the table.
std::optional<CmField> FindCmField(std::string_view name)
{
    for (const CmField& field : kCmFields) {
        if (field.Name == name) {
            return field;
        }
    }
    return std::nullopt;
}

std::uint16_t CmVersion(const CmRecordImage& record)
{
    // The version takes the first two bytes, so field 1 starts at offset 2.
    return ReadLE16(record.data());
}

void SetCmVersion(CmRecordImage& record, std::uint16_t version)
{
    WriteLE16(record.data(), version);
}

std::span<const std::uint8_t> CmFieldBytes(const CmRecordImage& record, const CmField& field)
{
    // The table keeps every field inside the record, so this subspan stays in range.
    return std::span(record).subspan(field.Offset, field.Width);
}

std::span<std::uint8_t> CmFieldBytes(CmRecordImage& record, const CmField& field)
{
    return std::span(record).subspan(field.Offset, field.Width);
}

std::string CmFieldText(const CmRecordImage& record, std::string_view name)
{
    const std::optional<CmField> field = FindCmField(name);
    // An unknown name gives "", the same as a field whose first byte is NUL.
    return field ? FieldText(CmFieldBytes(record, *field)) : std::string();
}

}  // namespace keld
