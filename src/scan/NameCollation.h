// The order of file names in the viewer's list and in keld list: the collation
// of the user's locale with case ignored, and the names' bytes where that
// finds two names equal. In the C locale names are compared character by
// character after case folding.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct UCollator;

namespace keld::scan {

/// Reads an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

/// The locale whose collation orders names, as the first of LC_ALL,
/// LC_MESSAGES and LANG that is set and not empty names it. Unless that is
/// unset, "C" or "POSIX", a first entry of LANGUAGE (entries are separated by
/// ':') takes its place. The codeset and the modifier are dropped
/// ("ja_JP.UTF-8" gives "ja_JP"); "" stands for the C locale.
std::string CollationLocale(const EnvironmentLookup& lookup);
/// CollationLocale of this process's environment.
std::string CollationLocale();

class NameCollator {
public:
    /// The collator of `locale` (as CollationLocale gives it). The C locale,
    /// and a locale whose language is not known, compare plainly.
    explicit NameCollator(const std::string& locale);
    ~NameCollator();
    NameCollator(const NameCollator&) = delete;
    NameCollator& operator=(const NameCollator&) = delete;

    /// Negative when `a` comes before `b`, positive when after; 0 only for the
    /// same bytes. Both are UTF-8 (a byte that is not counts as U+FFFD).
    int Compare(std::string_view a, std::string_view b) const;

private:
    UCollator* collator_ = nullptr;  ///< none: the plain comparison
};

}  // namespace keld::scan
