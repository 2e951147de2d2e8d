#include <gtest/gtest.h>

#include "model/CommaText.h"

namespace keld {
namespace {

using Items = std::vector<std::string>;

struct JoinCase {
    Items items;
    std::string text;
};

class CommaTextJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(CommaTextJoin, shouldQuoteOnlyItemsThatNeedIt)
{
    EXPECT_EQ(JoinCommaText(GetParam().items), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommaTextJoin,
                         ::testing::Values(JoinCase{{"abc", "def"}, "abc,def"}, JoinCase{{"ABC DEF"}, "\"ABC DEF\""},
                                           JoinCase{{"a,b"}, "\"a,b\""}, JoinCase{{"say \"hi\""}, "\"say \"\"hi\"\"\""},
                                           JoinCase{{"line1\r\nline2"}, "\"line1\r\nline2\""},
                                           JoinCase{{"tab\there"}, "\"tab\there\""}, JoinCase{{"a", "", "b"}, "a,,b"},
                                           JoinCase{{""}, "\"\""}, JoinCase{{}, ""},
                                           // A double-byte character whose second byte is 0x5C or 0x7C stays unquoted.
                                           JoinCase{{"\x83\x5C\x94\x7C"}, "\x83\x5C\x94\x7C"},
                                           JoinCase{{"\x93\xFA\x96\x7B \x8C\xEA"}, "\"\x93\xFA\x96\x7B \x8C\xEA\""}));

struct SplitCase {
    std::string text;
    Items items;
};

class CommaTextSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommaTextSplit, shouldReadItemsByTheQuotingRules)
{
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextSplit,
    ::testing::Values(SplitCase{"abc,def", {"abc", "def"}}, SplitCase{"\"ABC DEF\",x", {"ABC DEF", "x"}},
                      SplitCase{"ABC DEF,x", {"ABC", "DEF", "x"}},                    // an unquoted blank ends an item
                      SplitCase{"a,,b", {"a", "", "b"}}, SplitCase{"a,", {"a", ""}},  // a comma at the very end
                      SplitCase{"a, ", {"a"}}, SplitCase{"  \t a , b", {"a", "b"}},
                      SplitCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}},
                      SplitCase{"\"two\r\nlines\",z\r\n", {"two\r\nlines", "z"}},
                      SplitCase{"\"open", {"open"}},  // no closing quote: runs to the end
                      SplitCase{"\"\"", {""}}, SplitCase{"", {}}, SplitCase{std::string("a,b\0c", 5), {"a", "b"}},
                      SplitCase{"x\r\ny", {"x", "y"}}, SplitCase{"\x83\x5C,\x94\x7C", {"\x83\x5C", "\x94\x7C"}}));

TEST(CommaText, shouldStopSplittingAtTheItemsAsked)
{
    EXPECT_EQ(SplitCommaText("a,b,c,d", 2), (Items{"a", "b"}));
    EXPECT_EQ(SplitCommaText("a,", 1), Items{"a"});  // the empty item after a closing comma is not asked for
    EXPECT_EQ(SplitCommaText("a,", 2), (Items{"a", ""}));
    EXPECT_EQ(SplitCommaText("\"a\",\"unclosed", 5), (Items{"a", "unclosed"}));
}

TEST(CommaText, shouldReadBackWhatItWrites)
{
    const Items items = {"ABC DEF",       "", "quote\"inside", "comma,inside", "two\r\nlines", "\x93\xFA\x96\x7B",
                         "// End of Data"};
    EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
    // A field cut in the middle of a double-byte character ends with a lone lead byte.
    for (const Items& cut : {Items{"\x81", "x"}, Items{"c\"\x93"}, Items{"a b\x93", "\x82"}}) {
        EXPECT_EQ(SplitCommaText(JoinCommaText(cut)), cut);
    }
}

}  // namespace
}  // namespace keld
