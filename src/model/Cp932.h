// Code page 932 (Shift-JIS as written by the stations' systems) and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keld::cp932 {

/// True for the first byte of a double-byte character.
constexpr bool IsLeadByte(std::uint8_t byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// True for a byte that can be the second byte of a double-byte character.
constexpr bool IsTrailByte(std::uint8_t byte)
{
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

/// Length in bytes of the character that starts at `index` of `text`: 2 for a
/// lead byte followed by a possible second byte, else 1 (so a lead byte cut
/// off from its second byte never swallows a quote, comma or blank after it).
inline std::size_t CharLength(std::string_view text, std::size_t index)
{
    return IsLeadByte(static_cast<std::uint8_t>(text[index])) && index + 1 < text.size()
                   && IsTrailByte(static_cast<std::uint8_t>(text[index + 1]))
               ? 2
               : 1;
}

/// `text` with the ASCII letters of its single-byte characters in upper case
/// (the bytes of double-byte characters are left as they are).
std::string UpperAscii(std::string_view text);

/// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// Whether `text` contains `needle` when ASCII letters are compared without case.
bool ContainsNoCase(std::string_view text, std::string_view needle);

/// Decodes CP932 bytes to UTF-8. Bytes that do not decode become U+FFFD.
/// Never throws: when the converter cannot be started (see `StartFailure`),
/// ASCII bytes are kept and every other character becomes U+FFFD.
std::string ToUtf8(std::string_view cp932Text);

/// Encodes UTF-8 to CP932. Empty when some character has no CP932 form or
/// the input is not valid UTF-8. Never throws: when the converter cannot be
/// started (see `StartFailure`), only ASCII text is converted.
std::optional<std::string> FromUtf8(std::string_view utf8Text);

/// Why a conversion of this process could not be started (the converter
/// could not be opened, for example because no file descriptor was free):
/// the reason of the latest such failure, or nothing when every conversion
/// so far had its converter. A conversion that could not be started has given
/// the fallback result of `ToUtf8` or `FromUtf8`; each later one tries again.
std::optional<std::string> StartFailure();

}  // namespace keld::cp932
