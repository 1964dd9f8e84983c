/*
 * Tests Variant, a value with a type tag. Equality compares the tag before the value. Integer
 * constructors wrap the value to the width of their tag. ConvertTo changes a value into another
 * tag's type, or gives nullopt when the value does not fit or the pair of types is not handled.
 */
#include "common/variant.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbhelm {
namespace {

TEST(Variant, EqualityIsSameTypeAndSameValue) {
    EXPECT_EQ(Variant::I4(1), Variant::I4(1));
    EXPECT_NE(Variant::I4(1), Variant::Uint(1));
    EXPECT_NE(Variant::I4(-1), Variant::Bool(true));
    // An empty Variant and a null one carry different tags, so they compare unequal.
    EXPECT_NE(Variant(), Variant::Null());
    EXPECT_EQ(Variant::Bstr(u"a"), Variant::Bstr(u"a"));
    EXPECT_NE(Variant::Bstr(u"a"), Variant::Bstr(u"A"));
    EXPECT_EQ(Variant::Array(vt::kBstr, {Variant::Bstr(u"a")}),
              Variant::Array(vt::kBstr, {Variant::Bstr(u"a")}));
    // Arrays compare element type as well as contents, so two empty arrays of different element
    // types differ.
    EXPECT_NE(Variant::Array(vt::kBstr, {}), Variant::Array(vt::kI4, {}));
    EXPECT_NE(Variant::Array(vt::kI4, {Variant::I4(1)}), Variant::Array(vt::kI4, {}));
}

TEST(Variant, IntegersTakeTheWidthOfTheirType) {
    // A true Bool reads as kVariantTrue, which is why converting true to I4 below gives -1.
    EXPECT_EQ(Variant::Bool(true).integer(), kVariantTrue);
    // Values wrap to the tag's width. 300 in one unsigned byte is 300-256=44, and 40000 as a
    // signed 16-bit value is 40000-65536=-25536. -1 as UI4 reads as 0xFFFFFFFF, and 0x1FFFFFFFF
    // keeps its low 32 bits, all ones, which is -1 as I4.
    EXPECT_EQ(Variant::Integer(vt::kUi1, 300).integer(), 44);
    EXPECT_EQ(Variant::Integer(vt::kI2, 40000).integer(), 40000 - 65536);
    EXPECT_EQ(Variant::Integer(vt::kUi4, -1).integer(), 0xFFFFFFFF);
    EXPECT_EQ(Variant::Integer(vt::kI4, 0x1FFFFFFFF).integer(), -1);
    // The array type carries the element tag plus an array marker. IsArray detects the marker, and
    // elementType strips it off.
    EXPECT_EQ(Variant::Array(vt::kUi1, {}).type(), 0x2011);
    EXPECT_TRUE(Variant::Array(vt::kUi1, {}).IsArray());
    EXPECT_EQ(Variant::Array(vt::kUi1, {}).elementType(), vt::kUi1);
    EXPECT_TRUE(Variant::Null().IsEmptyOrNull());
}

TEST(Variant, ConvertedToTheTypeAFieldHolds) {
    struct Case {
        Variant value;
        uint16_t type;
        std::optional<Variant> expected;
    };
    // ConvertTo checks the range instead of wrapping. 300 fits UI2 but not UI1, and -1 or
    // 0xFFFFFFFF fail across the sign boundary. A string converts to a number only when the whole
    // text, trimmed of spaces, is an integer. It converts to Bool only as true, false or a number,
    // in any case. An empty Variant becomes an empty string but no number, while null converts to
    // nothing.
    const Case cases[] = {
        {Variant::I4(300), vt::kUi2, Variant::Integer(vt::kUi2, 300)},
        {Variant::I4(300), vt::kUi1, std::nullopt},
        {Variant::I4(-1), vt::kUi4, std::nullopt},
        {Variant::Integer(vt::kUi4, 0xFFFFFFFF), vt::kUi4, Variant::Integer(vt::kUi4, 0xFFFFFFFF)},
        {Variant::Integer(vt::kUi4, 0xFFFFFFFF), vt::kI4, std::nullopt},
        {Variant::Bool(true), vt::kI4, Variant::I4(-1)},
        {Variant::Bool(true), vt::kUi1, std::nullopt},
        {Variant::I4(2), vt::kBool, Variant::Bool(true)},
        {Variant::Ui1(0), vt::kBool, Variant::Bool(false)},
        {Variant::Bstr(u" 42 "), vt::kUi1, Variant::Ui1(42)},
        {Variant::Bstr(u"-5"), vt::kI4, Variant::I4(-5)},
        {Variant::Bstr(u"4.5"), vt::kI4, std::nullopt},
        {Variant::Bstr(u"12abc"), vt::kI4, std::nullopt},
        {Variant::Bstr(u""), vt::kUi2, std::nullopt},
        {Variant::Bstr(u"TRUE"), vt::kBool, Variant::Bool(true)},
        {Variant::Bstr(u"false"), vt::kBool, Variant::Bool(false)},
        {Variant::Bstr(u"0"), vt::kBool, Variant::Bool(false)},
        {Variant::Bstr(u"yes"), vt::kBool, std::nullopt},
        {Variant(), vt::kI4, std::nullopt},
        {Variant(), vt::kBstr, Variant::Bstr(u"")},
        {Variant::Null(), vt::kBstr, std::nullopt},
        {Variant::I4(-7), vt::kBstr, Variant::Bstr(u"-7")},
        {Variant::Bool(true), vt::kBstr, Variant::Bstr(u"-1")},
        {Variant::Date(1.5), vt::kI4, std::nullopt},
        {Variant::Array(vt::kI4, {Variant::I4(1)}), vt::kI4, std::nullopt},
        {Variant::I4(1), vt::kDate, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertTo(c.value, c.type), c.expected)
            << "type " << c.value.type() << " to " << c.type;
    }
}

}  // namespace
}  // namespace orbhelm
