#include "scan/NameCollation.h"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

// ICU is loaded on first use rather than linked, so that a keld command that
// orders no names does not pay for loading it. ICU's headers rename each of
// its functions after their version (ucol_open is ucol_open_72): the names
// looked up are the renamed ones.
#define KELD_ICU_NAME(function) KELD_ICU_QUOTE(function)
#define KELD_ICU_QUOTE(function) #function

namespace keld::scan {

namespace {

/// The ICU functions the collation uses.
struct IcuFunctions {
    decltype(&::ucol_open) open = nullptr;
    decltype(&::ucol_setAttribute) setAttribute = nullptr;
    decltype(&::ucol_strcollUTF8) strcollUtf8 = nullptr;
    decltype(&::ucol_close) close = nullptr;
    decltype(&::u_foldCase) foldCase = nullptr;
    decltype(&::uloc_getISO3Language) iso3Language = nullptr;
};

/// Looks `name` up in `library` into `function`; false when it is missing.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

/// Loads ICU's libraries of the version the build used; nothing (and one
/// line on stderr) when they or a function are missing.
std::optional<IcuFunctions> LoadIcu()
{
    static constexpr const char* kCommon = "libicuuc.so." U_ICU_VERSION_SHORT;
    static constexpr const char* kCollation = "libicui18n.so." U_ICU_VERSION_SHORT;
    void* common = ::dlopen(kCommon, RTLD_NOW | RTLD_LOCAL);
    void* collation = common != nullptr ? ::dlopen(kCollation, RTLD_NOW | RTLD_LOCAL) : nullptr;
    IcuFunctions icu;
    if (collation != nullptr && Resolve(collation, KELD_ICU_NAME(ucol_open), icu.open)
        && Resolve(collation, KELD_ICU_NAME(ucol_setAttribute), icu.setAttribute)
        && Resolve(collation, KELD_ICU_NAME(ucol_strcollUTF8), icu.strcollUtf8)
        && Resolve(collation, KELD_ICU_NAME(ucol_close), icu.close)
        && Resolve(common, KELD_ICU_NAME(u_foldCase), icu.foldCase)
        && Resolve(common, KELD_ICU_NAME(uloc_getISO3Language), icu.iso3Language)) {
        return icu;  // the libraries stay loaded while the process runs
    }
    std::fprintf(stderr, "warning: cannot load %s: names are ordered as in the C locale, case folded in ASCII only\n",
                 collation == nullptr && common == nullptr ? kCommon : kCollation);
    return std::nullopt;
}

/// ICU's functions, loaded on the first call; nullptr when they cannot be.
const IcuFunctions* Icu()
{
    static const std::optional<IcuFunctions> icu = LoadIcu();
    return icu ? &*icu : nullptr;
}

/// `name` without its codeset (".UTF-8") and modifier ("@euro").
std::string WithoutCodeset(std::string_view name)
{
    return std::string(name.substr(0, name.find_first_of(".@")));
}

/// The case folding of one character (simple folding: one character for
/// one). ASCII is folded here, so that names of ASCII only need no ICU (no
/// other character folds into ASCII but the Kelvin sign and the long s, which
/// ICU folds); without ICU other characters stay as they are.
UChar32 FoldCase(UChar32 c)
{
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    const IcuFunctions* icu = Icu();
    return icu != nullptr ? static_cast<UChar32>(icu->foldCase(c, U_FOLD_CASE_DEFAULT)) : c;
}

/// `text` as UTF-16 code units, every character case folded.
std::vector<UChar> FoldedUtf16(std::string_view text)
{
    std::vector<UChar> folded;
    folded.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        c = FoldCase(c);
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
    const auto [atA, atB] = std::mismatch(foldedA.begin(), foldedA.end(), foldedB.begin(), foldedB.end());
    if (atA != foldedA.end() && atB != foldedB.end()) {
        return *atA < *atB ? -1 : 1;
    }
    return atA != foldedA.end() ? 1 : (atB != foldedB.end() ? -1 : 0);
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
    const IcuFunctions* icu = locale.empty() ? nullptr : Icu();
    if (icu == nullptr || icu->iso3Language(locale.c_str())[0] == '\0') {
        return;  // the C locale, or a language ICU does not know
    }
    UErrorCode status = U_ZERO_ERROR;
    collator_ = icu->open(locale.c_str(), &status);
    // Case ignored (secondary strength: accents count, case does not), text
    // normalised, digits one by one, punctuation counted.
    icu->setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    icu->setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    icu->setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    icu->setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        icu->close(collator_);
        collator_ = nullptr;
    }
}

NameCollator::~NameCollator()
{
    if (collator_ != nullptr) {
        Icu()->close(collator_);
    }
}

int NameCollator::Compare(std::string_view a, std::string_view b) const
{
    int order = 0;
    if (collator_ != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        order = Icu()->strcollUtf8(collator_, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                   static_cast<std::int32_t>(b.size()), &status);
    } else {
        order = PlainCompare(a, b);
    }
    return order != 0 ? order : a.compare(b);
}

}  // namespace keld::scan
