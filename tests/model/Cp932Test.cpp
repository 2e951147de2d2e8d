#include <gtest/gtest.h>

#include "Cp932.h"

namespace keld {
namespace {

TEST(Cp932, shouldRoundTripJapaneseTextAndTheCodePageSpecialCharacters)
{
    // Katakana, kanji, full-width letters, the wave dash and the numbered circle of the code page.
    const std::string utf8 = "ケルド 放送局 ＡＢＣ ～ ① ﾃｽﾄ \\ ~";
    const auto cp932 = cp932::FromUtf8(utf8);
    ASSERT_TRUE(cp932.has_value());
    EXPECT_EQ(cp932->substr(0, 6), "\x83\x50\x83\x8B\x83\x68");
    EXPECT_EQ(cp932::ToUtf8(*cp932), utf8);
}

TEST(Cp932, shouldShowUndecodableBytesAsReplacementCharacters)
{
    EXPECT_EQ(cp932::ToUtf8("A\xA0" "B"), "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(cp932::ToUtf8("A\x82"), "A\xEF\xBF\xBD");                  // a lead byte at the end
    EXPECT_EQ(cp932::ToUtf8("\x85\x40" "C"), "\xEF\xBF\xBD" "C");        // an unassigned pair counts once
    EXPECT_EQ(cp932::ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp932, shouldRefuseTextTheCodePageCannotHold)
{
    EXPECT_FALSE(cp932::FromUtf8("émigré").has_value());
    EXPECT_FALSE(cp932::FromUtf8("\xF0\x9F\x98\x80").has_value());  // an emoji
    EXPECT_FALSE(cp932::FromUtf8("\xC3").has_value());              // not UTF-8
    EXPECT_EQ(cp932::FromUtf8(""), std::string());
}

TEST(Cp932, shouldCompareWithoutCaseOnlyOnWholeCharacters)
{
    EXPECT_TRUE(cp932::EqualsNoCase("bc$note1", "BC$NOTE1"));
    EXPECT_FALSE(cp932::EqualsNoCase("BC$END", "BC$ENDS"));
    // 0x83 0x70 is a katakana character whose second byte is a lower-case 'p'.
    EXPECT_EQ(cp932::UpperAscii("a\x83\x70" "b"), "A\x83\x70" "B");
    EXPECT_FALSE(cp932::EqualsNoCase("\x83\x70", "\x83\x50"));
    EXPECT_TRUE(cp932::ContainsNoCase("Script.Pdf", ".PDF"));
    EXPECT_FALSE(cp932::ContainsNoCase("\x83" "ABC", "ABC"));  // 'A' is the second byte of a character
    EXPECT_TRUE(cp932::ContainsNoCase("\x83" "AABC", "ABC"));
}

}  // namespace
}  // namespace keld
