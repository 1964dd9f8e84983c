/*
 * Converts between calendar fields, day counts and the two Windows time scales by going through a
 * count of days since 1970-01-01. DaysFromCivil and CivilFromDays do the calendar arithmetic in
 * 400-year eras of 146097 days with years that start in March, so a leap day falls last in its
 * year; SetDayAndTime adds the weekday and clock fields. Each public conversion checks its range
 * first and returns false before writing its output.
 */
#include "common/date_time.h"

#include <cmath>

namespace orbhelm {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Only February varies: 29 days in years divisible by 4, except centuries not divisible by
    // 400.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The 719468 makes 1970-01-01 day zero: year 1969, era 4, yearOfEra 369 and dayOfYear 306 give
    // dayOfEra 135080, and 4 * 146097 + 135080 is 719468.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, SystemTime& time) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Taking off the leap days counted by the 4-, 100- and 400-year divisions turns days of the
    // era into whole 365-day years.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // monthIndex counts from March, so January and February belong to the following calendar year.
    time.year = static_cast<uint16_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
}

bool ValidFields(const SystemTime& time, int minYear, int maxYear) {
    return time.year >= minYear && time.year <= maxYear && time.month >= 1 && time.month <= 12 &&
           time.day >= 1 && time.day <= DaysInMonth(time.year, time.month) && time.hour < 24 &&
           time.minute < 60 && time.second < 60 && time.milliseconds < 1000;
}

int64_t SecondsOfDay(const SystemTime& time) {
    return time.hour * 3600 + time.minute * 60 + time.second;
}

void SetDayAndTime(int64_t daysSince1970, int64_t secondsOfDay, SystemTime& time) {
    CivilFromDays(daysSince1970, time);
    // Adding 11 keeps the result non-negative before 1970, where % yields -6 to 0; day -1 maps to
    // 3.
    time.dayOfWeek = static_cast<uint16_t>(((daysSince1970 % 7) + 11) % 7);  // 1970-01-01: Thu
    time.hour = static_cast<uint16_t>(secondsOfDay / 3600);
    time.minute = static_cast<uint16_t>(secondsOfDay / 60 % 60);
    time.second = static_cast<uint16_t>(secondsOfDay % 60);
}

const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);
const int64_t kFileTimeEpoch = DaysFromCivil(1601, 1, 1);

}  // namespace

// A DATE's whole part counts days from 1899-12-30; its fraction is the time of day, also for
// negative dates (-1.25 is 1899-12-29 06:00).
bool SystemTimeToVariantTime(const SystemTime& time, double& date) {
    SystemTime fields = time;
    // Milliseconds are zeroed before the check, so any value there is accepted and ignored.
    fields.milliseconds = 0;
    if (!ValidFields(fields, 100, 9999)) {
        return false;
    }
    auto days = static_cast<double>(DaysFromCivil(time.year, time.month, time.day) - kDateEpoch);
    double dayFraction = static_cast<double>(SecondsOfDay(time)) / kSecondsPerDay;
    date = days < 0 ? days - dayFraction : days + dayFraction;
    return true;
}

bool VariantTimeToSystemTime(double date, SystemTime& time) {
    constexpr int64_t kFirstDay = -657434;  // 0100-01-01
    constexpr int64_t kLastDay = 2958465;   // 9999-12-31
    // The bound is tested on the double, before the int64 conversions below can see an
    // out-of-range value.
    if (!std::isfinite(date) || std::fabs(date) > kLastDay + 1) {
        return false;
    }
    double whole = std::trunc(date);
    // The fraction is taken by magnitude to match the negative-date rule: -1.25 gives day -1 and
    // 21600 seconds, 06:00.
    auto seconds = static_cast<int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
    auto days = static_cast<int64_t>(whole);
    // A fraction that rounds to a full day moves to 00:00 of the next day.
    if (seconds == kSecondsPerDay) {
        seconds = 0;
        days += 1;
    }
    if (days < kFirstDay || days > kLastDay) {
        return false;
    }
    time = SystemTime{};
    SetDayAndTime(days + kDateEpoch, seconds, time);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& time, uint64_t& fileTime) {
    if (!ValidFields(time, 1601, 30827)) {
        return false;
    }
    int64_t days = DaysFromCivil(time.year, time.month, time.day) - kFileTimeEpoch;
    int64_t seconds = days * kSecondsPerDay + SecondsOfDay(time);
    fileTime = static_cast<uint64_t>(seconds * kFileTimeTicksPerSecond +
                                     int64_t{time.milliseconds} * 10'000);
    return true;
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& time) {
    // Ticks at or above 2^63 would turn negative in the int64 conversion.
    if (fileTime >= (uint64_t{1} << 63)) {
        return false;
    }
    auto ticks = static_cast<int64_t>(fileTime);
    int64_t seconds = ticks / kFileTimeTicksPerSecond;
    time = SystemTime{};
    SetDayAndTime(seconds / kSecondsPerDay + kFileTimeEpoch, seconds % kSecondsPerDay, time);
    time.milliseconds = static_cast<uint16_t>(ticks % kFileTimeTicksPerSecond / 10'000);
    return true;
}

bool ParseDmtfDateTime(std::u16string_view text, SystemTime& fields, int32_t& utcOffsetMinutes) {
    // Offsets 14 and 21 must hold '.' and the sign; the lambda reads the other fixed fields and
    // clears `digits` on any non-digit, which is checked once all are read.
    if (text.size() != 25 || text[14] != u'.' || (text[21] != u'+' && text[21] != u'-')) {
        return false;
    }
    bool digits = true;
    auto number = [&](size_t position, size_t length) {
        uint32_t value = 0;
        for (size_t i = position; i < position + length; ++i) {
            digits = digits && text[i] >= u'0' && text[i] <= u'9';
            value = value * 10 + (text[i] - u'0');
        }
        return value;
    };
    SystemTime parsed;
    parsed.year = static_cast<uint16_t>(number(0, 4));
    parsed.month = static_cast<uint16_t>(number(4, 2));
    parsed.day = static_cast<uint16_t>(number(6, 2));
    parsed.hour = static_cast<uint16_t>(number(8, 2));
    parsed.minute = static_cast<uint16_t>(number(10, 2));
    parsed.second = static_cast<uint16_t>(number(12, 2));
    // Six digits of microseconds lose their last three: 123456 becomes 123 milliseconds.
    parsed.milliseconds = static_cast<uint16_t>(number(15, 6) / 1000);
    auto offset = static_cast<int32_t>(number(22, 3));
    if (!digits) {
        return false;
    }
    fields = parsed;
    utcOffsetMinutes = text[21] == u'-' ? -offset : offset;
    return true;
}

}  // namespace orbhelm
