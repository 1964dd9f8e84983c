/*
 * Checks the wide-string formatter. FormatV runs against a shared table of format strings, each
 * with its expected output. The variadic Format is checked on arguments whose type or count does
 * not match the directives. ArgsOf turns each table case into the FormatArg list that FormatV
 * takes.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include "common/format_cases.h"
#include "common/text.h"

namespace orbhelm {
namespace {

// Keeps the table's order, so the first case argument feeds the first directive, the second the
// second, and so on.
std::vector<FormatArg> ArgsOf(const test::FormatCase& c) {
    std::vector<FormatArg> args;
    for (const test::FormatCaseArg& arg : c.args) {
        switch (arg.kind) {
            case test::FormatCaseArg::Number:
                args.emplace_back(arg.number);
                break;
            case test::FormatCaseArg::Wide:
                args.emplace_back(arg.wide);
                break;
            case test::FormatCaseArg::Narrow:
                args.emplace_back(arg.narrow);
                break;
        }
    }
    return args;
}

TEST(Format, WritesLikeWsprintf) {
    for (const test::FormatCase& c : test::FormatCases()) {
        EXPECT_EQ(FormatV(c.format, ArgsOf(c)), c.expected) << "format: " << ToUtf8(c.format);
    }
}

TEST(Format, TypedArgumentsThatDoNotFitTheirDirective) {
    // An argument of the wrong type prints as the directive's empty value, (null) for %s and 0 for
    // %d. An absent argument does the same, and extra arguments are ignored.
    EXPECT_EQ(Format(u"%s|%d", 5, u"text"), u"(null)|0");
    EXPECT_EQ(Format(u"%d %s"), u"0 (null)");  // missing arguments
    EXPECT_EQ(Format(u"%d", 1, 2, 3), u"1");   // surplus arguments
    EXPECT_EQ(Format(u"%s", std::u16string(u"std string")), u"std string");
    EXPECT_EQ(Format(u"%hs", std::string("bytes \x80")), u"bytes \u20ac");
}

// A %c given 0 writes a NUL, and the result is cut there, so "de" never appears.
TEST(Format, EndsAtAWrittenNul) { EXPECT_EQ(Format(u"ab%cde", 0), u"ab"); }

}  // namespace
}  // namespace orbhelm
