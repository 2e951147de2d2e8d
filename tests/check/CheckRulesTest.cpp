// The rules file: overrides of the defaults, and the texts it refuses with
// the key at fault named.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "check/CheckDate.h"
#include "check/CheckRules.h"

namespace keld::check {
namespace {

// Exercises the rules parser and the rules-file reader, then the date parser and the day
// arithmetic used for expiry. Parsed turns a rules text into a RuleSet. On a parse error it
// records a failure with the text and message, then returns a default RuleSet so the calling test
// keeps running against the defaults. The tests pin the defaults and show that a text overrides
// only the keys it names. They also fix the exact message for each kind of bad text, and limit
// which paths the file reader opens and how large a file it accepts.
RuleSet Parsed(std::string_view text)
{
    auto result = ParseRules(text);
    if (const auto* error = std::get_if<RulesError>(&result)) {
        ADD_FAILURE() << text << ": " << error->message;
        return {};
    }
    return std::get<RuleSet>(result);
}

TEST(CheckRules, shouldHoldTheFieldsDeliveryRulesByDefault)
{
    // A default-constructed RuleSet is the base that every parsed text starts from, so these
    // values are also what any omitted key keeps.
    const RuleSet rules;
    EXPECT_EQ(rules[RuleId::Loudness].min, -25.0);
    EXPECT_EQ(rules[RuleId::Loudness].max, -23.0);
    for (const RuleId id : {RuleId::SilenceHead, RuleId::SilenceTail}) {
        EXPECT_EQ(rules[id].min, 0.1);
        EXPECT_EQ(rules[id].max, 0.5);
        EXPECT_EQ(rules[id].level, Level::Fail);
    }
    EXPECT_EQ(rules[RuleId::TruePeak].max, -1.0);
    // In the defaults the true-peak rule is bounded above only; its min tests false, unlike the
    // loudness and silence bounds.
    EXPECT_FALSE(rules[RuleId::TruePeak].min);
    EXPECT_EQ(rules[RuleId::TruePeak].level, Level::Warn);
    EXPECT_EQ(rules[RuleId::Record].level, Level::Warn);
    for (const RuleId id : {RuleId::Format, RuleId::Length, RuleId::Marks, RuleId::Expiry}) {
        EXPECT_EQ(rules[id].level, Level::Fail) << RuleName(id);
    }
    EXPECT_EQ(rules.nearDays, 7);
    EXPECT_EQ(rules.silenceThreshold, -60.0);
}

TEST(CheckRules, shouldOverrideOnlyTheKeysGiven)
{
    // nearDays is written under the expiry key but lands in the set's own nearDays field;
    // silenceThreshold is a top-level key, not a rule.
    const RuleSet rules = Parsed(R"({"loudness": {"level": "off"}, "silence-tail": {"min": 0.1, "max": 1.0},
        "expiry": {"nearDays": 14, "level": "warn"}, "true-peak": {"max": -2}, "silenceThreshold": -70})");
    EXPECT_EQ(rules[RuleId::Loudness].level, Level::Off);
    // Setting only the level leaves the loudness bounds at their defaults.
    EXPECT_EQ(rules[RuleId::Loudness].max, -23.0);
    EXPECT_EQ(rules[RuleId::SilenceTail].max, 1.0);
    // silence-head and silence-tail are separate keys, so changing one leaves the other's max at
    // 0.5.
    EXPECT_EQ(rules[RuleId::SilenceHead].max, 0.5);
    EXPECT_EQ(rules[RuleId::Expiry].level, Level::Warn);
    EXPECT_EQ(rules.nearDays, 14);
    EXPECT_EQ(rules[RuleId::TruePeak].max, -2.0);
    EXPECT_EQ(rules.silenceThreshold, -70.0);
    // An empty object is valid and yields the defaults unchanged.
    EXPECT_EQ(Parsed("{}")[RuleId::Marks].level, Level::Fail);
}

TEST(CheckRules, shouldRefuseABadRulesTextNamingTheKey)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message names the offending key as rule.field, so a typo such as loudnes is refused
    // rather than ignored. A field is accepted only under a rule that has it: marks takes no min,
    // and only expiry takes nearDays. Values are not coerced, so "-25" is not a number and 2 is
    // not a level. The min-above-max check uses the merged rule: a silence-head min of 0.6 fails
    // against the default max of 0.5.
    const Case cases[] = {
        {R"({"loudnes": {"level": "off"}})", "loudnes: unknown key"},
        {R"({"loudness": {"maximum": -20}})", "loudness.maximum: unknown key"},
        {R"({"marks": {"min": 1}})", "marks.min: unknown key"},
        {R"({"loudness": {"nearDays": 3}})", "loudness.nearDays: unknown key"},
        {R"({"loudness": {"level": "error"}})", "loudness.level: not one of \"fail\", \"warn\", \"off\""},
        {R"({"loudness": {"level": 2}})", "loudness.level: not one of \"fail\", \"warn\", \"off\""},
        {R"({"loudness": {"min": "-25"}})", "loudness.min: not a number"},
        {R"({"loudness": "off"})", "loudness: not an object"},
        {R"({"expiry": {"nearDays": 1.5}})", "expiry.nearDays: not a whole number of days from 0 to 36500"},
        {R"({"expiry": {"nearDays": -1}})", "expiry.nearDays: not a whole number of days from 0 to 36500"},
        {R"({"silence-head": {"min": 0.6}})", "silence-head.min: above silence-head.max"},
        {R"({"loudness": {"min": -20, "max": -30}})", "loudness.min: above loudness.max"},
        {R"({"silenceThreshold": "-60"})", "silenceThreshold: not a number of dBFS at most 0"},
        {R"({"silenceThreshold": 3})", "silenceThreshold: not a number of dBFS at most 0"},
        {R"([{"loudness": {}}])", "not a JSON object"},
        {R"({"loudness": {"level": "off"})", "not a JSON text"},
        {"", "not a JSON text"},
    };
    for (const Case& c : cases) {
        const auto result = ParseRules(c.text);
        const auto* error = std::get_if<RulesError>(&result);
        // ASSERT stops at a text that unexpectedly parses, before error, which would be null, is
        // dereferenced.
        ASSERT_NE(error, nullptr) << c.text;
        EXPECT_EQ(error->message, c.message) << c.text;
    }
}

TEST(CheckRules, shouldReadTheRulesFile)
{
    test::TempDir dir;
    const std::string path = dir.File("rules.json");
    test::WriteFileBytes(path, test::ToBytes(R"({"record": {"level": "fail"}})"));
    const auto rules = ReadRulesFile(path);
    ASSERT_TRUE(std::holds_alternative<RuleSet>(rules));
    EXPECT_EQ(std::get<RuleSet>(rules)[RuleId::Record].level, Level::Fail);
    // A FIFO is refused before it can block (no writer ever comes), as is anything but a regular file.
    const std::string fifo = dir.File("fifo.json");
    // The named pipe must exist on disk so the reader meets it as a real path with no writer
    // attached.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file, the directory itself, the FIFO and a character device all get one message,
    // so the caller learns only that the path is not a readable regular file.
    for (const std::string& bad : {dir.File("missing.json"), dir.Path(), fifo, std::string("/dev/zero")}) {
        const auto missing = ReadRulesFile(bad);
        ASSERT_TRUE(std::holds_alternative<RulesError>(missing)) << bad;
        EXPECT_EQ(std::get<RulesError>(missing).message, "cannot be read");
    }
}

TEST(CheckRules, shouldRefuseARulesFileOverOneMebibyteOrWithBytesAfterItsObject)
{
    test::TempDir dir;
    const std::string object = R"({"record": {"level": "fail"}})";
    const auto read = [&](const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        test::WriteFileBytes(path, test::ToBytes(text));
        return ReadRulesFile(path);
    };
    const std::size_t mebibyte = 1024 * 1024;
    // The object padded with spaces to exactly 1,048,576 bytes is accepted, so the limit is
    // inclusive; one byte more is refused.
    const auto atLimit = read("limit.json", object + std::string(mebibyte - object.size(), ' '));
    ASSERT_TRUE(std::holds_alternative<RuleSet>(atLimit));
    EXPECT_EQ(std::get<RuleSet>(atLimit)[RuleId::Record].level, Level::Fail);
    const auto over = read("over.json", object + std::string(mebibyte + 1 - object.size(), ' '));
    ASSERT_TRUE(std::holds_alternative<RulesError>(over));
    EXPECT_EQ(std::get<RulesError>(over).message, "larger than 1 MiB");

    // A large file is refused by its size: it is never read.
    const std::string large = dir.File("large.json");
    test::WriteFileBytes(large, test::ToBytes(object));
    // resize_file grows the file to 50,000,000 bytes without writing them, so the refusal has to
    // come from the size alone.
    std::filesystem::resize_file(large, 50'000'000);
    const auto sparse = ReadRulesFile(large);
    ASSERT_TRUE(std::holds_alternative<RulesError>(sparse));
    EXPECT_EQ(std::get<RulesError>(sparse).message, "larger than 1 MiB");

    // Any bytes after the closing brace make the text invalid, whether a NUL, a NUL plus text, or
    // a space and a letter; the length constructor keeps the embedded NUL, which the plain literal
    // would drop.
    for (const std::string& tail : {std::string("\0garbage", 8), std::string("\0", 1), std::string(" x")}) {
        const auto trailing = read("trailing.json", object + tail);
        ASSERT_TRUE(std::holds_alternative<RulesError>(trailing)) << tail.size();
        EXPECT_EQ(std::get<RulesError>(trailing).message, "not a JSON text");
        // ParseRules refuses the same in-memory text, so the trailing-bytes check is not only in
        // the file reader.
        EXPECT_TRUE(std::holds_alternative<RulesError>(ParseRules(object + tail)));
    }
}

TEST(CheckDates, shouldReadOnlyRealDatesInTheRecordsForm)
{
    EXPECT_EQ(ParseDate("2027/03/31"), (CheckDate{2027, 3, 31}));
    // Month and day may have one digit or two.
    EXPECT_EQ(ParseDate("2027/3/1"), (CheckDate{2027, 3, 1}));
    // 2028 is a leap year, so 29 February is a real date.
    EXPECT_EQ(ParseDate("2028/02/29"), (CheckDate{2028, 2, 29}));
    // Refused: 29 February in 2027 and in 1900 (a century year not divisible by 400), 31 April,
    // months 13 and 0, a two-digit year, dashes, a trailing slash, a three-digit month, a missing
    // day, year 0, full-width digits and empty text.
    for (const char* text :
         {"2027/02/29", "1900/02/29", "2027/04/31", "2027/13/01", "2027/00/10", "27/03/31", "2027-03-31", "2027/03/31/",
          "2027/003/31", "2027/03/", "0000/01/01", "２０２７/03/31", ""}) {
        EXPECT_FALSE(ParseDate(text)) << text;
    }
    // Differences of DayNumber give calendar distance: 28 February to 1 March 2027 is one day
    // because 2027 is not a leap year, and 2028 spans 366 days.
    EXPECT_EQ((CheckDate{2027, 3, 1}.DayNumber() - CheckDate{2027, 2, 28}.DayNumber()), 1);
    EXPECT_EQ((CheckDate{2029, 1, 1}.DayNumber() - CheckDate{2028, 1, 1}.DayNumber()), 366);
    EXPECT_EQ((CheckDate{1970, 1, 1}.DayNumber()), 0);
    // Day 0 is 1 January 1970. 1 March 2000 comes after 30 years of 365 days plus 7 leap days
    // (10957), then 31 + 29 days of early 2000, giving 11017.
    EXPECT_EQ((CheckDate{2000, 3, 1}.DayNumber()), 11017);
    // Text pads month and day to two digits, though ParseDate also accepts the unpadded form.
    EXPECT_EQ((CheckDate{2027, 3, 1}.Text()), "2027/03/01");
}

}  // namespace
}  // namespace keld::check
