/*
 * Tests for DataClass, which builds one XML dataClass fragment row by row. Each value added to a
 * row becomes the next column attribute: c0, c1 and so on. Add escapes plain text, AddEscaped
 * takes text as it is, and Finish closes the fragment. Characters that XML 1.0 forbids, in values
 * and in the guid, are written as U+FFFD, so every fragment checks as well-formed.
 */
#include "events/data_class.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/strict_xml.h"

namespace orbhelm {
namespace {

// Columns are numbered per row: the first row has c0 to c3, the second only c0. Flags are written
// as "1" and "0", and an empty value still gets its attribute.
TEST(DataClass, StandardForm) {
    DataClass dataClass(u"BD10D58F-72BE-4e2e-83BF-192B0E175B57");
    dataClass.BeginRow().Add(u"one").AddFlag(true).AddFlag(false).Add(u"").EndRow();
    dataClass.BeginRow().Add(u"two").EndRow();
    EXPECT_EQ(dataClass.Finish(),
              u"<dataClass guid=\"BD10D58F-72BE-4e2e-83BF-192B0E175B57\">\n<data>\n<resource>\n"
              u"<row c0=\"one\" c1=\"1\" c2=\"0\" c3=\"\" />\n"
              u"<row c0=\"two\" />\n"
              u"</resource>\n</data>\n</dataClass>\n");
}

// The Result form starts with a tab and gives the resource element resourceRef="1"; the rows are
// built the same way.
TEST(DataClass, ResultForm) {
    DataClass result(u"afd8db5e-d090-4076-8698-337e559b786e", DataClass::Form::Result);
    result.BeginRow().Add(u"a").Add(u"b").Add(u"c").EndRow();
    EXPECT_EQ(result.Finish(),
              u"\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n<data>\n"
              u"<resource resourceRef=\"1\">\n<row c0=\"a\" c1=\"b\" c2=\"c\" />\n"
              u"</resource>\n</data>\n</dataClass>\n");
}

// Every value is escaped exactly once: plain values on the way in, escaped ones never again.
TEST(DataClass, ValuesAreEscapedOnce) {
    DataClass dataClass(u"G");
    // Add escapes <, &, " and > but leaves the apostrophe. AddEscaped does not escape its "&amp;"
    // a second time.
    dataClass.BeginRow().Add(u"a<b&\"c'>").AddEscaped(u"x &amp; y").EndRow();
    EXPECT_NE(dataClass.Finish().find(u"<row c0=\"a&lt;b&amp;&quot;c'&gt;\" c1=\"x &amp; y\" />"),
              std::u16string::npos);
}

// A character that XML 1.0 does not allow is written as U+FFFD; every fragment, whatever its
// values and guid, reads as XML.
TEST(DataClass, EveryTextReadsAsXml) {
    struct Case {
        const char* name;
        std::u16string value;
        std::u16string written;
    };
    const Case cases[] = {
        {"NUL", std::u16string(1, u'\0'), u"\uFFFD"},
        {"controls", u"a\x01\x08\x0B\x0C\x0E\x1F b", u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD b"},
        {"tab, line feed and carriage return stay", u"\t\n\r", u"\t\n\r"},
        {"U+FFFE and U+FFFF", u"\uFFFE\uFFFF\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
        {"lone high surrogate at the end", u"x\xD800", u"x\uFFFD"},
        {"lone high surrogate before a character", u"\xD800x", u"\uFFFDx"},
        {"lone low surrogate", u"\xDC00x", u"\uFFFDx"},
        {"high surrogate twice, then a pair", u"\xD800\xD800\xDC00", u"\uFFFD\xD800\xDC00"},
        {"a pair stays", u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {"markup and a control", u"<a\x02&>", u"&lt;a\uFFFD&amp;&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guid goes through the same escaping and replacement as the values.
        DataClass dataClass(u"G\"\x01");
        dataClass.BeginRow().Add(c.value).EndRow();
        std::u16string fragment = dataClass.Finish();
        // The 27 characters are "<dataClass guid=\"" (17), "G" (1), "&quot;" (6), U+FFFD (1), the
        // closing quote (1) and ">" (1).
        EXPECT_EQ(fragment.substr(0, 27), u"<dataClass guid=\"G&quot;\uFFFD\">");
        EXPECT_NE(fragment.find(u"<row c0=\"" + c.written + u"\" />"), std::u16string::npos)
            << ToUtf8(fragment);
        // Beyond the exact text, every fragment must parse as well-formed XML.
        EXPECT_EQ(test::XmlWellFormednessError(fragment), std::nullopt) << ToUtf8(fragment);
    }
}

}  // namespace
}  // namespace orbhelm
