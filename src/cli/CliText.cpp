/*
 * Makes UTF-8 text printable by escaping control characters, C1 controls, invalid bytes and
 * backslashes. It also wraps the CP932 converter so that a converter that failed to start becomes
 * a thrown TextConversionError after each conversion. Printable walks the text one character at a
 * time, and Utf8Length decides how many bytes each valid character spans.
 */
#include "cli/CliText.h"

#include <cstdio>

#include "model/Cp932.h"

namespace keld::cli {

namespace {

/// The length of the valid UTF-8 character at `index` of `text`; 0 when the
/// byte there starts none (overlong forms and surrogates are not valid).
std::size_t Utf8Length(std::string_view text, std::size_t index)
{
    const auto at = [&text](std::size_t i) {
        // Bytes past the end read as 0, which fails every continuation test, so a truncated
        // character gives 0 instead of reading beyond the view.
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
    };
    const unsigned lead = at(index);
    std::size_t length = 0;
    // For leads E0, ED, F0 and F4 the second byte's bounds narrow to reject overlong forms,
    // surrogates and code points above U+10FFFF; e.g. E0 80 80 fails since 0x80 < 0xA0, while E0
    // A0 80 gives 3.
    unsigned low = 0x80;  // range of the second byte
    unsigned high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at(index + 1) < low || at(index + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at(index + i) < 0x80 || at(index + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void AppendEscape(std::string& out, const char* prefix, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "%s%02x", prefix, value);
    out += escape;
}

}  // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto byte = static_cast<unsigned char>(text[index]);
        const std::size_t length = Utf8Length(text, index);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || length == 0) {
            AppendEscape(out, "\\x", byte);
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[index + 1]) < 0xA0) {
            AppendEscape(out, "\\u00", static_cast<unsigned char>(text[index + 1]));
        } else {
            out.append(text.substr(index, length));
        }
        // An invalid byte advances by one, so the following byte is tried as a new lead.
        index += length == 0 ? 1 : length;
    }
    return out;
}

TextConversionError::TextConversionError(const std::string& reason)
    : std::runtime_error("the text conversion (CP932) could not be started: " + reason)
{
}

void CheckTextConversion()
{
    if (const std::optional<std::string> reason = cp932::StartFailure()) {
        throw TextConversionError(*reason);
    }
}

std::string Utf8(std::string_view cp932Text)
{
    std::string text = cp932::ToUtf8(cp932Text);
    // The conversion runs first; the check afterwards throws, which discards a fallback result.
    CheckTextConversion();
    return text;
}

std::string PrintableCp932(std::string_view cp932Text)
{
    return Printable(Utf8(cp932Text));
}

std::optional<std::string> Cp932(std::string_view utf8Text)
{
    std::optional<std::string> text = cp932::FromUtf8(utf8Text);
    CheckTextConversion();
    return text;
}

}  // namespace keld::cli
