// Format checks of the main window's fields and the CP932 measure of the
// station's texts. Pure functions of a text.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace keld::converter {

/// How a field stores its line breaks.
enum class LineBreaks {
    Kept,  ///< a one-line field: the text as it is
    CrLf,  ///< a memo: every line break is stored as CR LF (two bytes)
};

/// The CP932 bytes of `text`, with line breaks as `breaks` says; nothing when
/// some character has no CP932 form (a broken surrogate pair included).
std::optional<std::string> Cp932Bytes(const QString& text, LineBreaks breaks = LineBreaks::Kept);

/// `text` with the characters that CP932 cannot hold left out, then cut after
/// the last whole character that still fits `limit` bytes (measured as
/// `Cp932Bytes` measures). `dropped` (when given) tells whether a character
/// was left out for having no CP932 form.
QString FittingText(const QString& text, int limit, LineBreaks breaks, bool* dropped = nullptr);

/// `text` without control characters (C0, DEL, C1), which no record field
/// takes. With `CrLf` the line breaks stay, each one as "\n" (CR LF and a
/// lone CR included); with `Kept` they go with the rest.
QString WithoutControlCharacters(const QString& text, LineBreaks breaks);

/// True when no character of `text` is a double-byte CP932 character. A
/// character that CP932 cannot hold at all counts as not single-byte.
bool IsSingleByteText(const QString& text);

/// True for an empty text; otherwise the text must be single-byte, made of
/// the digits 0-9 and points only, and read as one decimal number (so
/// "1.2.3" and "." fail).
bool IsNumberText(const QString& text);

/// True for an empty text; otherwise the text must be single-byte, hold
/// exactly two "/", the first one as its fifth character, and read as a real
/// date year/month/day (the year in four digits, month and day in one or two).
bool IsDateText(const QString& text);

}  // namespace keld::converter
