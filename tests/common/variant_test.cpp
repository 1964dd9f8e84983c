#include "common/variant.h"

#include <gtest/gtest.h>

namespace orbhelm {
namespace {

TEST(Variant, EqualityIsSameTypeAndSameValue) {
    EXPECT_EQ(Variant::I4(1), Variant::I4(1));
    EXPECT_NE(Variant::I4(1), Variant::Uint(1));
    EXPECT_NE(Variant::I4(-1), Variant::Bool(true));
    EXPECT_NE(Variant(), Variant::Null());
    EXPECT_EQ(Variant::Bstr(u"a"), Variant::Bstr(u"a"));
    EXPECT_NE(Variant::Bstr(u"a"), Variant::Bstr(u"A"));
    EXPECT_EQ(Variant::Array(vt::kBstr, {Variant::Bstr(u"a")}),
              Variant::Array(vt::kBstr, {Variant::Bstr(u"a")}));
    EXPECT_NE(Variant::Array(vt::kBstr, {}), Variant::Array(vt::kI4, {}));
    EXPECT_NE(Variant::Array(vt::kI4, {Variant::I4(1)}), Variant::Array(vt::kI4, {}));
}

TEST(Variant, IntegersTakeTheWidthOfTheirType) {
    EXPECT_EQ(Variant::Bool(true).integer(), kVariantTrue);
    EXPECT_EQ(Variant::Integer(vt::kUi1, 300).integer(), 44);
    EXPECT_EQ(Variant::Integer(vt::kI2, 40000).integer(), 40000 - 65536);
    EXPECT_EQ(Variant::Integer(vt::kUi4, -1).integer(), 0xFFFFFFFF);
    EXPECT_EQ(Variant::Integer(vt::kI4, 0x1FFFFFFFF).integer(), -1);
    EXPECT_EQ(Variant::Array(vt::kUi1, {}).type(), 0x2011);
    EXPECT_TRUE(Variant::Array(vt::kUi1, {}).IsArray());
    EXPECT_EQ(Variant::Array(vt::kUi1, {}).elementType(), vt::kUi1);
    EXPECT_TRUE(Variant::Null().IsEmptyOrNull());
}

}  // namespace
}  // namespace orbhelm
