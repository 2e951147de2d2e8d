// Calendar dates of the expiry rule: the record's "yyyy/mm/dd" text, the
// day count between two dates and today's date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keld::check {

struct CheckDate {
    int year = 1;
    int month = 1;
    int day = 1;

    /// Days since 1970/01/01 (negative before).
    long long DayNumber() const;
    /// "yyyy/mm/dd".
    std::string Text() const;
    bool operator==(const CheckDate&) const = default;
};

/// A date written as the converter's date fields take it: four digits of
/// year (from 1), "/", a month and "/", a day of one or two digits each,
/// naming a real day. Nothing for any other text.
std::optional<CheckDate> ParseDate(std::string_view text);

/// Today in the local time zone.
CheckDate Today();

}  // namespace keld::check
