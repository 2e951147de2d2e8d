/*
 * Reads, prints and counts the calendar dates of the expiry rule. ParseDate splits "yyyy/mm/dd"
 * text at exactly two slashes, reads each part with Digits and accepts only a day that exists in
 * that month. DayNumber turns a date into a plain day count, so two dates subtract to a number of
 * days. Text writes a date back zero-padded, and Today takes the local calendar date.
 */
#include "check/CheckDate.h"

#include <cstdio>
#include <ctime>

namespace keld::check {

namespace {

bool IsLeapYear(int year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already lie in 1..12, as ParseDate checks it first; for example, February of
    // 2024 gives 29.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

/// The digits of `text` as a number; nothing when it is empty, longer than
/// `maxDigits` or holds anything but ASCII digits.
std::optional<int> Digits(std::string_view text, std::size_t minDigits, std::size_t maxDigits)
{
    // The length test comes before the loop, so at most four digits are summed and the int cannot
    // overflow.
    if (text.size() < minDigits || text.size() > maxDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

long long CheckDate::DayNumber() const
{
    // Days from the civil date, counted in 400-year eras from March 1st.
    const long long y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years, so -1 falls in era -1 rather than era 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    // Counts months from March, so the leap day falls at the end of the year: March 1st gives
    // (0+2)/5 = 0, and January 1st gives (153*10+2)/5 = 306.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Traced for 1970/01/01: y = 1969, era 4, dayOfEra 135080, and 4*146097 + 135080 = 719468, so
    // the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

std::string CheckDate::Text() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
    return text;
}

std::optional<CheckDate> ParseDate(std::string_view text)
{
    const std::size_t first = text.find('/');
    // A missing first slash carries npos through, and the test below refuses it.
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos || text.find('/', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> year = Digits(text.substr(0, first), 4, 4);
    const std::optional<int> month = Digits(text.substr(first + 1, second - first - 1), 1, 2);
    const std::optional<int> day = Digits(text.substr(second + 1), 1, 2);
    // The month is range-checked before DaysInMonth, so its table is never indexed out of range.
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1
        || *day > DaysInMonth(*year, *month)) {
        return std::nullopt;
    }
    return CheckDate{*year, *month, *day};
}

CheckDate Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The tm fields count years from 1900 and months from 0, hence the offsets below.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace keld::check
