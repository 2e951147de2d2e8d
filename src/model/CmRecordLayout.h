// The fields of the CM record (the 2048-byte "cmcd" data).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/KeldSummary.h"

namespace keld {

/// Import scopes that may set a field (bit set).
inline constexpr std::uint8_t kScopeProduction = 1;
inline constexpr std::uint8_t kScopeAgency = 2;
inline constexpr std::uint8_t kScopeStation = 4;

/// One fixed-width text field of the CM record.
struct CmField {
    int Item;               ///< position in the exchange text (1..36)
    std::string_view Name;  ///< name of the converter's control, or ItemNN
    std::uint16_t Offset;   ///< byte offset in the record
    std::uint16_t Width;    ///< width in bytes
    std::uint8_t Scopes;    ///< kScope* bits of the imports that take it
};

/// The 36 text fields in record order (item 1 first).
extern const std::array<CmField, 36> kCmFields;

/// Scopes that take item 0, the record version.
inline constexpr std::uint8_t kVersionScopes = kScopeProduction;

/// The field named `name` (exact spelling), if any.
std::optional<CmField> FindCmField(std::string_view name);

/// The record's 16-bit version.
using CmRecordImage = std::array<std::uint8_t, kCmRecordSize>;

std::uint16_t CmVersion(const CmRecordImage& record);
void SetCmVersion(CmRecordImage& record, std::uint16_t version);

/// The bytes of one field inside a record.
std::span<const std::uint8_t> CmFieldBytes(const CmRecordImage& record, const CmField& field);
std::span<std::uint8_t> CmFieldBytes(CmRecordImage& record, const CmField& field);

/// The text of the field named `name` (exact spelling): its CP932 bytes up to
/// the first NUL, the whole field when it has none; "" for an unknown name.
std::string CmFieldText(const CmRecordImage& record, std::string_view name);

}  // namespace keld
