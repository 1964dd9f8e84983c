/*
 * Tests the text helpers. These cover case-insensitive comparison and upper-casing beyond ASCII,
 * and conversion between UTF-16 and the Windows Western ANSI code page. UTF-8 encoding and
 * decoding are tested both ways. Conversions into UTF-8 or UTF-16 replace malformed input with
 * U+FFFD rather than failing. Narrowing to ANSI gives nullopt when any character has no byte.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace orbhelm {
namespace {

TEST(Text, ComparesIgnoringCaseLikeWindows) {
    EXPECT_TRUE(EqualsIgnoreCase(u"MgmtUpgrade", u"MGMTUPGRADE"));
    // Case folding covers accented Latin-1 letters, not just ASCII.
    EXPECT_TRUE(EqualsIgnoreCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
    EXPECT_FALSE(EqualsIgnoreCase(u"MODE", u"MODES"));
    EXPECT_TRUE(ContainsIgnoreCase(u"Intel(R) Active Management Technology", u"active management"));
    // The division sign has no case and stays as it is. y with diaeresis upper-cases to U+0178,
    // which lies outside Latin-1.
    EXPECT_EQ(ToUpper(u"a\u00f7\u00ffz"), u"A\u00f7\u0178Z");
}

TEST(Text, WidensTheWesternAnsiCodePage) {
    // 0x80 and 0x99 widen to characters outside Latin-1, while 0x81 and 0xE9 keep their own value.
    EXPECT_EQ(WidenAnsi("AMT \x80\x99\xe9\x81"), u"AMT \u20ac\u2122\u00e9\u0081");
}

TEST(Text, NarrowsToTheWesternAnsiCodePageOrNothing) {
    // Narrowing reverses that mapping, so U+0081 goes back to 0x81 and these bytes round-trip.
    EXPECT_EQ(NarrowAnsi(u"AMT \u20ac\u2122\u00e9\u0081\u00ff"), "AMT \x80\x99\xe9\x81\xff");
    EXPECT_EQ(NarrowAnsi(u""), "");
    // A single character with no byte makes the whole result nullopt, with no replacement
    // character.
    EXPECT_EQ(NarrowAnsi(u"key\u4e00"), std::nullopt);
    EXPECT_EQ(NarrowAnsi(u"\u0080"), std::nullopt);  // the byte 0x80 is the euro sign
}

TEST(Text, Utf8RoundTripAndFaults) {
    std::u16string text = u"caf\u00e9 \u20ac \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // Each malformed piece becomes its own U+FFFD. The stray 0xFF gives one. The first two bytes
    // of a three-byte sequence cut off at the end give two.
    EXPECT_EQ(FromUtf8("a\xff"
                       "b\xe2\x82"),
              u"a\ufffdb\ufffd\ufffd");
    EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    // A lone surrogate is written as the three bytes of U+FFFD, never as an encoded surrogate.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800})), "\xef\xbf\xbd");
}

// Each case alone and after runs of ASCII of every length up to two words: ASCII is taken a
// word at a time.
TEST(Text, EncodesUtf8AtEveryLengthAndReplacesLoneSurrogates) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"NUL and DEL", std::u16string(u"\0\x7f", 2), std::string("\0\x7f", 2)},
        {"two bytes, both ends", u"\u0080\u07ff", "\xc2\x80\xdf\xbf"},
        {"three bytes, both ends", u"\u0800\uffff", "\xe0\xa0\x80\xef\xbf\xbf"},
        {"a pair, both ends", u"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"high surrogate at the end", u"a\xd83d", "a\xef\xbf\xbd"},
        {"high surrogate before ASCII",
         u"\xd83d"
         u"a",
         "\xef\xbf\xbd"
         "a"},
        {"low surrogate alone", u"\xde00", "\xef\xbf\xbd"},
        {"high before a pair", u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"low before high", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lengths 0 to 8 place the case at every offset within an eight-byte word. The trailing
        // </p> keeps ASCII after it, so the case is not always at the end.
        for (size_t ascii = 0; ascii <= 8; ++ascii) {
            EXPECT_EQ(ToUtf8(std::u16string(ascii, u'a') + c.text + u"</p>"),
                      std::string(ascii, 'a') + c.utf8 + "</p>");
        }
    }
}

TEST(Text, DecodesUtf8AndReplacesEveryInvalidByte) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string text;
    };
    // Invalid input gives one U+FFFD per byte. Overlong, surrogate, out-of-range and five-byte
    // sequences are rejected byte by byte, not as a unit. An incomplete sequence before ASCII
    // replaces only its lead, so the ASCII byte survives.
    const Case cases[] = {
        {"empty", "", u""},
        {"NUL and DEL", std::string("\0\x7f", 2), std::u16string(u"\0\x7f", 2)},
        {"two bytes, both ends", "\xc2\x80\xdf\xbf", u"\u0080\u07ff"},
        {"three bytes, both ends", "\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff"},
        {"four bytes, both ends", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", u"\U00010000\U0010FFFF"},
        {"continuation byte alone", "\x80", u"\ufffd"},
        {"lead byte at the end", "\xc3", u"\ufffd"},
        {"four-byte lead cut short", "\xf0\x9f\x98", u"\ufffd\ufffd\ufffd"},
        {"lead byte before ASCII",
         "\xe2"
         "a",
         u"\ufffd"
         u"a"},
        {"overlong two bytes", "\xc1\xbf", u"\ufffd\ufffd"},
        {"overlong three bytes", "\xe0\x80\x80", u"\ufffd\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {"byte FF", "\xff", u"\ufffd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t ascii = 0; ascii <= 8; ++ascii) {
            EXPECT_EQ(FromUtf8(std::string(ascii, 'a') + c.utf8 + "</p>"),
                      std::u16string(ascii, u'a') + c.text + u"</p>");
        }
    }
}

}  // namespace
}  // namespace orbhelm
