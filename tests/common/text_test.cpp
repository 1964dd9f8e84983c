#include "common/text.h"

#include <gtest/gtest.h>

namespace orbhelm {
namespace {

TEST(Text, ComparesIgnoringCaseLikeWindows) {
    EXPECT_TRUE(EqualsIgnoreCase(u"MgmtUpgrade", u"MGMTUPGRADE"));
    EXPECT_TRUE(EqualsIgnoreCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
    EXPECT_FALSE(EqualsIgnoreCase(u"MODE", u"MODES"));
    EXPECT_TRUE(ContainsIgnoreCase(u"Intel(R) Active Management Technology", u"active management"));
    EXPECT_EQ(ToUpper(u"a\u00f7\u00ffz"), u"A\u00f7\u0178Z");
}

TEST(Text, WidensTheWesternAnsiCodePage) {
    EXPECT_EQ(WidenAnsi("AMT \x80\x99\xe9\x81"), u"AMT \u20ac\u2122\u00e9\u0081");
}

TEST(Text, NarrowsToTheWesternAnsiCodePageOrNothing) {
    EXPECT_EQ(NarrowAnsi(u"AMT \u20ac\u2122\u00e9\u0081\u00ff"), "AMT \x80\x99\xe9\x81\xff");
    EXPECT_EQ(NarrowAnsi(u""), "");
    EXPECT_EQ(NarrowAnsi(u"key\u4e00"), std::nullopt);
    EXPECT_EQ(NarrowAnsi(u"\u0080"), std::nullopt);  // the byte 0x80 is the euro sign
}

TEST(Text, Utf8RoundTripAndFaults) {
    std::u16string text = u"caf\u00e9 \u20ac \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(FromUtf8("a\xff"
                       "b\xe2\x82"),
              u"a\ufffdb\ufffd\ufffd");
    EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800})), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace orbhelm
