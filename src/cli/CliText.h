// Texts of files and of the command line as the keld command prints them,
// and the CP932 conversion that stops the command when it cannot be started.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keld::cli {

/// `text` (UTF-8) made safe to show on a terminal and unambiguous: each
/// control character (bytes 0x00-0x1F and 0x7F) becomes "\xHH", each C1
/// control (U+0080-U+009F) "\u00HH", each byte that is no part of a valid
/// UTF-8 character "\xHH", and a backslash "\\" (hexadecimal digits in lower
/// case). Every other character is kept as it is.
std::string Printable(std::string_view text);

/// Thrown when a text cannot be converted because the converter could not be
/// started; `what()` is the whole message, without "error: ".
class TextConversionError : public std::runtime_error {
public:
    explicit TextConversionError(const std::string& reason);
};

/// Throws TextConversionError when a conversion of this process could not
/// be started (its result was only a fallback).
void CheckTextConversion();

/// `cp932Text` in UTF-8 (bytes that do not decode become U+FFFD). Throws
/// TextConversionError when the converter cannot be started.
std::string Utf8(std::string_view cp932Text);

/// `cp932Text` in UTF-8, made `Printable`: how record fields, labels and
/// document names are shown in text output. Throws as `Utf8`.
std::string PrintableCp932(std::string_view cp932Text);

/// `utf8Text` in CP932; nothing when it has no CP932 form. Throws
/// TextConversionError when the converter cannot be started.
std::optional<std::string> Cp932(std::string_view utf8Text);

}  // namespace keld::cli
