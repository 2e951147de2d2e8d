#include "NameCollation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <vector>

namespace keld::scan {

namespace {

/// `name` without its codeset (".UTF-8") and modifier ("@euro").
std::string WithoutCodeset(std::string_view name)
{
    return std::string(name.substr(0, name.find_first_of(".@")));
}

/// Whether ICU knows the language of `locale` ("ja_JP": ja).
bool KnownLanguage(const std::string& locale)
{
    return uloc_getISO3Language(locale.c_str())[0] != '\0';
}

/// `text` as UTF-16 code units, every character case folded (simple folding:
/// one character for one).
std::vector<UChar> FoldedUtf16(std::string_view text)
{
    std::vector<UChar> folded;
    folded.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        c = static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        if (U_IS_BMP(c)) {
            folded.push_back(static_cast<UChar>(c));
        } else {
            folded.push_back(U16_LEAD(c));
            folded.push_back(U16_TRAIL(c));
        }
    }
    return folded;
}

/// The plain order: the case-folded UTF-16 code units, a shorter text first
/// where one begins the other.
int PlainCompare(std::string_view a, std::string_view b)
{
    const std::vector<UChar> foldedA = FoldedUtf16(a);
    const std::vector<UChar> foldedB = FoldedUtf16(b);
    const std::size_t common = std::min(foldedA.size(), foldedB.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (foldedA[i] != foldedB[i]) {
            return foldedA[i] < foldedB[i] ? -1 : 1;
        }
    }
    return foldedA.size() == foldedB.size() ? 0 : (foldedA.size() < foldedB.size() ? -1 : 1);
}

}  // namespace

std::string CollationLocale(const EnvironmentLookup& lookup)
{
    const auto value = [&lookup](const char* name) {
        const char* text = lookup(name);
        return std::string_view(text != nullptr ? text : "");
    };
    std::string_view name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = value(variable);
        if (!name.empty()) {
            break;
        }
    }
    if (name.empty() || name == "C" || name == "POSIX") {
        return {};
    }
    const std::string_view languages = value("LANGUAGE");
    const std::string_view first = languages.substr(0, languages.find(':'));
    const std::string locale = WithoutCodeset(first.empty() ? name : first);
    return locale == "C" || locale == "POSIX" ? std::string() : locale;
}

std::string CollationLocale()
{
    return CollationLocale([](const char* name) { return std::getenv(name); });
}

NameCollator::NameCollator(const std::string& locale)
{
    if (locale.empty() || !KnownLanguage(locale)) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.c_str(), &status);
    // Case ignored (secondary strength: accents count, case does not), text
    // normalised, digits one by one, punctuation counted.
    ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator_);
        collator_ = nullptr;
    }
}

NameCollator::~NameCollator()
{
    ucol_close(collator_);
}

int NameCollator::Compare(std::string_view a, std::string_view b) const
{
    int order = 0;
    if (collator_ != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        order = ucol_strcollUTF8(collator_, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                 static_cast<std::int32_t>(b.size()), &status);
    } else {
        order = PlainCompare(a, b);
    }
    return order != 0 ? order : a.compare(b);
}

}  // namespace keld::scan
