#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "model/Cp932.h"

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
    EXPECT_EQ(cp932::ToUtf8("A\xA0"
                            "B"),
              "A\xEF\xBF\xBD"
              "B");
    EXPECT_EQ(cp932::ToUtf8("A\x82"), "A\xEF\xBF\xBD");  // a lead byte at the end
    EXPECT_EQ(cp932::ToUtf8("\x85\x40"
                            "C"),
              "\xEF\xBF\xBD"
              "C");  // an unassigned pair counts once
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
    EXPECT_EQ(cp932::UpperAscii("a\x83\x70"
                                "b"),
              "A\x83\x70"
              "B");
    EXPECT_FALSE(cp932::EqualsNoCase("\x83\x70", "\x83\x50"));
    EXPECT_TRUE(cp932::ContainsNoCase("Script.Pdf", ".PDF"));
    EXPECT_FALSE(
        cp932::ContainsNoCase("\x83"
                              "ABC",
                              "ABC"));  // 'A' is the second byte of a character
    EXPECT_TRUE(
        cp932::ContainsNoCase("\x83"
                              "AABC",
                              "ABC"));
}

/// Takes every free file descriptor (under a soft limit lowered to 64, so
/// that few are needed) and gives them back when it goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~NoFreeDescriptors()
    {
        for (const int fd : taken_) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// The converter is opened on first use and then kept, so the case runs in a
// fresh process (the death test's own) where nothing has been converted yet.
TEST(Cp932, shouldFallBackAndTellWhyWhenTheConverterCannotBeStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string decoded;
            std::optional<std::string> japanese;
            std::optional<std::string> ascii;
            {
                const NoFreeDescriptors full;
                decoded = cp932::ToUtf8(
                    "AB\x83\x65"
                    "C");
                japanese = cp932::FromUtf8("テ");
                ascii = cp932::FromUtf8("BC$END");
            }
            const std::optional<std::string> reason = cp932::StartFailure();
            const bool expected = decoded == "AB\uFFFDC" && !japanese && ascii == "BC$END"
                                  && reason == std::string(std::strerror(EMFILE));
            std::cerr << "decoded [" << decoded << "] japanese [" << japanese.value_or("none") << "] ascii ["
                      << ascii.value_or("none") << "] reason [" << reason.value_or("none") << "]\n";
            std::exit(expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace keld
