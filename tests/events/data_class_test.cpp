#include "events/data_class.h"

#include <gtest/gtest.h>

namespace orbhelm {
namespace {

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
    dataClass.BeginRow().Add(u"a<b&\"c'>").AddEscaped(u"x &amp; y").EndRow();
    EXPECT_NE(dataClass.Finish().find(u"<row c0=\"a&lt;b&amp;&quot;c'&gt;\" c1=\"x &amp; y\" />"),
              std::u16string::npos);
}

}  // namespace
}  // namespace orbhelm
