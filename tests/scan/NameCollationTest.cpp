// The order of names in lists: which locale the environment selects, and the
// order in the C locale and in two locales with their own collation.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/NameCollation.h"

namespace keld::scan::test {
namespace {

struct LocaleCase {
    // Environment variables to show the lookup. An empty expected locale stands for the C locale.
    std::map<std::string, std::string> environment;
    std::string locale;
};

// The C, POSIX and C.UTF-8 locales give "", and codeset and modifier are stripped. LC_ALL beats
// LANG, and LC_MESSAGES beats LANG, while LC_COLLATE is ignored. LANGUAGE's first entry wins
// unless it is empty or "C", and LANGUAGE is ignored under a plain "C" locale but not under
// C.UTF-8.
TEST(NameCollation, shouldTakeTheLocaleFromTheEnvironmentWithLanguageOverridingAllButC)
{
    const std::vector<LocaleCase> cases{
        {{}, ""},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja_JP"},
        {{{"LANG", "de_DE@euro"}}, "de_DE"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}, ""},
        {{{"LANG", "C"}, {"LC_ALL", "sv_SE.UTF-8"}}, "sv_SE"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "sv_SE.UTF-8"}}, "sv_SE"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_COLLATE", "sv_SE.UTF-8"}}, "ja_JP"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "sv:en"}}, "sv"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ":sv"}}, "ja_JP"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "C"}}, ""},
        {{{"LANG", "C"}, {"LANGUAGE", "sv"}}, ""},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "sv"}}, "sv"},
    };
    for (const LocaleCase& c : cases) {
        // Mimics getenv: null for an unset name, else the value.
        const auto lookup = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        // Builds text only for the failure message.
        std::string described;
        for (const auto& [name, value] : c.environment) {
            described += name + "=" + value + " ";
        }
        EXPECT_EQ(CollationLocale(lookup), c.locale) << described;
    }
}

struct OrderCase {
    std::string locale;
    std::vector<std::string> order;
};

TEST(NameCollation, shouldOrderNamesByTheLocalesCollationIgnoringCaseWithTheBytesBreakingTies)
{
    // The C locale (and an unknown language) compares case-folded characters
    // (the Kelvin sign folds to k, the long s to s); Japanese and Swedish
    // collations differ in where they put ä.
    const std::vector<std::string> cOrder{"10.wav", "9.wav",        "_x.wav",       "A.wav",  "a.wav",  "B.WAV",
                                          "b.wav",  "cmてすと.WAV", "CMテスト.wav", "f.wav",  "k.wav",  "\u212A.wav",
                                          "l.wav",  "S.wav",        "\u017F.wav",   "t.wav",  "Z.wav",  "ä.wav",
                                          "é.wav",  "あ.wav",       "か.wav",       "ア.wav", "亜.wav", "ｱ.wav"};
    const std::vector<OrderCase> cases{
        {"", cOrder},
        {"xx_YY", cOrder},
        {"ja_JP", {"_x.wav",       "10.wav",       "9.wav", "A.wav",  "a.wav",  "ä.wav",      "B.WAV",  "b.wav",
                   "CMテスト.wav", "cmてすと.WAV", "é.wav", "f.wav",  "k.wav",  "\u212A.wav", "l.wav",  "S.wav",
                   "\u017F.wav",   "t.wav",        "Z.wav", "あ.wav", "ア.wav", "ｱ.wav",      "か.wav", "亜.wav"}},
        {"sv_SE", {"_x.wav",       "10.wav", "9.wav", "A.wav",  "a.wav",      "B.WAV", "b.wav",  "CMテスト.wav",
                   "cmてすと.WAV", "é.wav",  "f.wav", "k.wav",  "\u212A.wav", "l.wav", "S.wav",  "\u017F.wav",
                   "t.wav",        "Z.wav",  "ä.wav", "あ.wav", "ア.wav",     "ｱ.wav", "か.wav", "亜.wav"}},
    };
    for (const OrderCase& c : cases) {
        std::vector<std::string> names = c.order;
        // Reversing first means the sort must actually reorder, so keeping the input order cannot
        // pass.
        std::reverse(names.begin(), names.end());
        const NameCollator collator(c.locale);
        std::sort(names.begin(), names.end(),
                  [&collator](const std::string& a, const std::string& b) { return collator.Compare(a, b) < 0; });
        EXPECT_EQ(names, c.order) << "locale '" << c.locale << "'";
        // Equal names must compare as 0 so that the byte tie-break never separates identical
        // names.
        EXPECT_EQ(collator.Compare("a.wav", "a.wav"), 0) << "locale '" << c.locale << "'";
    }
}

}  // namespace
}  // namespace keld::scan::test
