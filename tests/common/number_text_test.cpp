/*
 * Tests the text-to-number helpers in two groups. The Leading functions read the longest numeric
 * prefix, give zero when there is none, and clamp integers to their type's range. The Whole
 * functions accept a text only when all of it is a number, and give nullopt otherwise. FixedText
 * writes a double with a set number of decimals within a character limit, or gives nullopt when
 * the result will not fit.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/text.h"

namespace orbhelm {
namespace {

TEST(NumberText, LeadingNumbersAsTheCRunTimeReadsThem) {
    struct Case {
        std::u16string text;
        int64_t integer;
        double number;
    };
    // The integer and double readers see the same text. "+3.75e1x" stops the integer at the dot
    // (3), while the double also takes the exponent (37.5). "1e" leaves a bare exponent, so both
    // read 1. Twenty nines clamp the integer to the int64 limits but stay 1e20 as a double.
    const Case cases[] = {
        {u"12abc", 12, 12},
        {u"  -7 ", -7, -7},
        {u"+3.75e1x", 3, 37.5},
        {u"abc", 0, 0},
        {u"", 0, 0},
        {u"60abc", 60, 60},
        {u"-12x", -12, -12},
        {u"1e", 1, 1},
        {u".5", 0, 0.5},
        {u"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20},
        {u"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LeadingInteger(c.text), c.integer) << ToUtf8(c.text);
        EXPECT_DOUBLE_EQ(LeadingDouble(c.text), c.number) << ToUtf8(c.text);
    }
    // The 32-bit reader clamps to the int32 limits rather than wrapping.
    EXPECT_EQ(LeadingInteger32(u"99999999999"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(LeadingInteger32(u"-99999999999"), std::numeric_limits<int32_t>::min());
    // An exponent that is too large overflows to infinity, and one that is too small underflows to
    // zero; neither is an error.
    EXPECT_TRUE(std::isinf(LeadingDouble(u"1e999")));
    EXPECT_EQ(LeadingDouble(u"1e-999"), 0);
    EXPECT_EQ(LeadingDouble(u"inf"), 0);  // only digits make a number here
}

TEST(NumberText, WholeNumbersAndFixedTexts) {
    EXPECT_EQ(WholeDouble(u" 2.5 "), 2.5);
    EXPECT_EQ(WholeDouble(u"2048"), 2048);
    EXPECT_EQ(WholeDouble(u"2.5x"), std::nullopt);
    EXPECT_EQ(WholeDouble(u""), std::nullopt);
    EXPECT_EQ(WholeDouble(u"-"), std::nullopt);

    // The third argument is the most characters allowed. 1e20 needs 21 digits, so a limit of 20
    // gives nullopt, as do 1e300 and infinity.
    EXPECT_EQ(FixedText(2, 0, 40), u"2");
    EXPECT_EQ(FixedText(1.5, 2, 40), u"1.50");
    // Rounding to two places carries into the integer part: 1023.999 becomes 1024.00.
    EXPECT_EQ(FixedText(1023.999, 2, 40), u"1024.00");
    EXPECT_EQ(FixedText(1e20, 0, 21), u"100000000000000000000");
    EXPECT_EQ(FixedText(1e20, 0, 20), std::nullopt);
    EXPECT_EQ(FixedText(1e300, 0, 40), std::nullopt);
    EXPECT_EQ(FixedText(std::numeric_limits<double>::infinity(), 0, 40), std::nullopt);
}

TEST(NumberText, WholeDecimalsAreDigitsOnly) {
    struct Case {
        std::u16string text;
        std::optional<int64_t> number;
    };
    // WholeDecimal is stricter than WholeDouble. It allows no spaces on either side, no fraction,
    // exponent, hex or only full-width digits. One past the int64 maximum gives nullopt instead of
    // clamping.
    const Case cases[] = {
        {u"120", 120},
        {u"-7", -7},
        {u"+5", 5},
        {u"0", 0},
        {u"007", 7},
        {u"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {u"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"NaN", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1e3", std::nullopt},
        {u"12abc", std::nullopt},
        {u"12.0", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u" 12", std::nullopt},
        {u"12 ", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u"\uFF11\uFF12", std::nullopt},  // full-width digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(WholeDecimal(c.text), c.number);
    }
}

}  // namespace
}  // namespace orbhelm
