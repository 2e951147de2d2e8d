/*
 * Turns lists of CP932 byte strings into one line of comma-separated items and back. JoinCommaText
 * quotes an item only when NeedsQuotes finds a blank, quote or comma. SplitCommaText takes quoted
 * and bare items, skipping blanks. Both step through double-byte characters whole with
 * cp932::CharLength.
 */
#include "model/CommaText.h"

#include <cstdint>

#include "model/Cp932.h"

namespace keld {

namespace {

// NUL (0) is not a blank, and bytes of 0x80 and above are not either, because of the unsigned
// cast.
bool IsBlank(char c)
{
    const auto byte = static_cast<std::uint8_t>(c);
    return byte >= 1 && byte <= 32;
}

bool NeedsQuotes(std::string_view item)
{
    // Stepping by character means the second byte of a double-byte character is never tested
    // alone.
    for (std::size_t i = 0; i < item.size(); i += cp932::CharLength(item, i)) {
        const char c = item[i];
        if (IsBlank(c) || c == '"' || c == ',') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string JoinCommaText(const std::vector<std::string>& items)
{
    // Written bare, one empty item would join to "", which splits into no items at all; quoted, it
    // splits back into one empty item.
    if (items.size() == 1 && items[0].empty()) {
        return "\"\"";
    }
    std::string text;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (n > 0) {
            text += ',';
        }
        const std::string& item = items[n];
        if (!NeedsQuotes(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (std::size_t i = 0; i < item.size();) {
            const std::size_t length = cp932::CharLength(item, i);
            // A quote inside the item is doubled: a"b is written as "a""b".
            if (length == 1 && item[i] == '"') {
                text += '"';
            }
            text.append(item, i, length);
            i += length;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> SplitCommaText(std::string_view text, std::size_t maxItems)
{
    // Bytes after the first NUL are dropped before anything else is looked at.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::vector<std::string> items;
    std::size_t p = 0;
    const std::size_t end = text.size();
    auto skipBlanks = [&] {
        while (p < end && IsBlank(text[p])) {
            ++p;
        }
    };
    skipBlanks();
    while (p < end && items.size() < maxItems) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                const std::size_t length = cp932::CharLength(text, p);
                if (length == 1 && text[p] == '"') {
                    // Two quotes in a row inside a quoted item stand for one quote and do not
                    // close it.
                    if (p + 1 < end && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    // A closing quote ends the item even without a comma after it: "a"b splits
                    // into a and b.
                    ++p;  // the closing quote
                    break;
                }
                item.append(text, p, length);
                p += length;
            }
        } else {
            const std::size_t start = p;
            // A blank also ends a bare item, so a b with no comma splits into two items.
            while (p < end && !IsBlank(text[p]) && text[p] != ',') {
                p += cp932::CharLength(text, p);
            }
            item.assign(text, start, p - start);
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < end && text[p] == ',') {
            // Only a comma as the very last byte adds the empty item, and only while there is room
            // under maxItems. "a, " gives just one item, because the blank after the comma is
            // skipped and the loop ends.
            if (p + 1 == end && items.size() < maxItems) {
                items.emplace_back();
            }
            ++p;
            skipBlanks();
        }
    }
    return items;
}

}  // namespace keld
