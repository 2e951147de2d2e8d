// Comma text: a list of byte texts written as one line of items separated by
// commas, quoting the items that need it. Texts are CP932 bytes; a
// double-byte character is always examined whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

/// Joins `items` with ",". An item holding a byte from 1 to 32, a double quote
/// or a comma is written in double quotes with inner quotes doubled; an empty
/// item is written as nothing; a list of one empty item as two double quotes.
std::string JoinCommaText(const std::vector<std::string>& items);

/// Splits comma text into items. Bytes 1 to 32 before an item are skipped; a
/// quoted item runs to its closing quote (two quotes stand for one; without a
/// closing quote it runs to the end); any other item runs to the next comma or
/// byte from 1 to 32; a comma at the very end adds a last empty item. A NUL
/// byte ends the text. At most `maxItems` items are split off; the rest of the
/// text is not looked at.
std::vector<std::string> SplitCommaText(std::string_view text, std::size_t maxItems = SIZE_MAX);

}  // namespace keld
