/*
 * Checks the conversions among SystemTime fields, OLE Automation dates (0.0 is 1899-12-30 in the
 * case table) and FILETIMEs (0 is 1601-01-01), then checks ParseDmtfDateTime. The shared tables
 * supply valid cases, which must convert both ways, and invalid fields, which every conversion
 * must refuse. Further cases check millisecond handling, rounding near midnight and values past
 * either end of each range.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include "common/date_time_cases.h"

namespace orbhelm {
namespace {

// Each case runs both forms in both directions; the results must equal the whole of c.time, day of
// week included, so the reverse conversions must compute that field. The year is printed on
// failure to identify the case.
TEST(DateTime, ConversionsBothWays) {
    for (const test::DateTimeCase& c : test::DateTimeCases()) {
        double date = 0;
        uint64_t fileTime = 0;
        SystemTime back;
        EXPECT_TRUE(SystemTimeToVariantTime(c.time, date)) << c.time.year;
        EXPECT_DOUBLE_EQ(date, c.date) << c.time.year;
        EXPECT_TRUE(VariantTimeToSystemTime(c.date, back)) << c.time.year;
        EXPECT_EQ(back, c.time) << c.time.year;
        EXPECT_TRUE(SystemTimeToFileTime(c.time, fileTime)) << c.time.year;
        EXPECT_EQ(fileTime, c.fileTime) << c.time.year;
        EXPECT_TRUE(FileTimeToSystemTime(c.fileTime, back)) << c.time.year;
        EXPECT_EQ(back, c.time) << c.time.year;
    }
}

TEST(DateTime, MillisecondsAndRounding) {
    SystemTime time{2009, 3, 0, 1, 14, 5, 9, 999};
    double date = 0;
    uint64_t fileTime = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(time, date));
    SystemTime back;
    ASSERT_TRUE(VariantTimeToSystemTime(date, back));
    EXPECT_EQ(back.second, 9);  // a DATE made from fields drops the milliseconds
    // Unlike a DATE, a FILETIME keeps milliseconds, so this round trip gives back all fields, 999
    // ms included.
    ASSERT_TRUE(SystemTimeToFileTime(time, fileTime));
    ASSERT_TRUE(FileTimeToSystemTime(fileTime, back));
    EXPECT_EQ(back, time);
    // The sum is 1.0 - 0.000001/86400, i.e. 1899-12-30 23:59:59.999999; it comes back as midnight
    // of day 1.0, 1899-12-31, a Sunday (day of week 0).
    ASSERT_TRUE(VariantTimeToSystemTime(0.999999 / 86400 + 1.0 - 1.0 / 86400, back));
    EXPECT_EQ(back, (SystemTime{1899, 12, 0, 31, 0, 0, 0, 0}));  // 23:59:59.99 rounds up a day
}

TEST(DateTime, OutOfRange) {
    for (const SystemTime& time : test::InvalidSystemTimes()) {
        double date = 0;
        uint64_t fileTime = 0;
        EXPECT_FALSE(SystemTimeToVariantTime(time, date)) << time.month << "/" << time.day;
        EXPECT_FALSE(SystemTimeToFileTime(time, fileTime)) << time.month << "/" << time.day;
    }
    SystemTime time;
    double date = 0;
    uint64_t fileTime = 0;
    // Year 99 lies before the range of dates, and 1600 lies before FILETIME 0 at 1601-01-01.
    EXPECT_FALSE(SystemTimeToVariantTime({99, 12, 0, 31, 0, 0, 0, 0}, date));
    EXPECT_FALSE(SystemTimeToFileTime({1600, 12, 0, 31, 0, 0, 0, 0}, fileTime));
    // 2958466.0 is the day after 2958465, the table's 9999-12-31; both it and -657435.0 must be
    // refused.
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, time));
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, time));
    EXPECT_FALSE(FileTimeToSystemTime(uint64_t{1} << 63, time));
}

TEST(DateTime, DmtfDateTimes) {
    SystemTime fields;
    int32_t offset = 0;
    // The text is yyyymmddHHMMSS, a dot, six fraction digits, then a sign and an offset in
    // minutes; the fraction 123456 yields 123 ms, the offset is -300, and the day of week stays 0.
    ASSERT_TRUE(ParseDmtfDateTime(u"20090301140509.123456-300", fields, offset));
    EXPECT_EQ(fields, (SystemTime{2009, 3, 0, 1, 14, 5, 9, 123}));
    EXPECT_EQ(offset, -300);
    ASSERT_TRUE(ParseDmtfDateTime(u"20091301140509.000000+060", fields, offset));
    EXPECT_EQ(fields.month, 13);  // the calendar is the conversions' business
    // These fail on thirteen date digits, a '*' sign, '*' in the seconds, a comma for the dot, a
    // ':' sign, and empty input.
    for (const char16_t* text :
         {u"2009030114050.123456+060", u"20090301140509.123456*060", u"200903011405**.000000+060",
          u"20090301140509,123456+060", u"00000001000000.000000:000", u""}) {
        EXPECT_FALSE(ParseDmtfDateTime(text, fields, offset));
    }
}

}  // namespace
}  // namespace orbhelm
