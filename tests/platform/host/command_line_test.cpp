/*
 * Checks the host's command-line helpers against the shared table of CommandLineToArgvW results.
 * It also checks that any argument passed through QuoteArgument splits back to itself, and that
 * ArgumentTextOf returns only the text after the program part of a line.
 */
#include "platform/host/command_line.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/host/command_line_cases.h"

namespace orbhelm::platform::host {
namespace {

TEST(HostCommandLine, SplitsLikeCommandLineToArgvW) {
    for (const test::SplitCase& c : test::SplitCases()) {
        EXPECT_EQ(SplitCommandLine(c.line, u"C:\\self.exe"), c.arguments) << ToUtf8(c.line);
    }
    // Only an empty line falls back to the given program path. A line that starts with a space
    // gives an empty program name instead, as the shared table shows.
    EXPECT_EQ(SplitCommandLine(u"", u"C:\\self.exe"), std::vector<std::u16string>{u"C:\\self.exe"});
}

TEST(HostCommandLine, QuotedArgumentsSplitBackUnchanged) {
    const std::u16string arguments[] = {
        u"plain",
        u"",
        u"two words",
        u"tab\there",
        u"quote\"inside",
        u"trailing\\",
        u"C:\\Program Files\\",
        u"\\\\\"",
        u"/FILE=C:\\x y\\t.xml",
        u"a\\\\b",
    };
    for (const std::u16string& argument : arguments) {
        std::vector<std::u16string> split =
            SplitCommandLine(u"prog " + QuoteArgument(argument), u"");
        EXPECT_EQ(split.size(), 2u) << ToUtf8(argument);
        // The size guard keeps a one-element split from being read past its end, so a bad split
        // fails as a mismatch.
        EXPECT_EQ(split.size() > 1 ? split[1] : u"", argument);
    }
}

TEST(HostCommandLine, ArgumentTextIsTheLineWithoutTheProgram) {
    // Whitespace between the program and the arguments is dropped, while trailing whitespace stays
    // part of the text.
    EXPECT_EQ(ArgumentTextOf(u"\"C:\\a b\\o.exe\"  /MODE=X  "), u"/MODE=X  ");
    EXPECT_EQ(ArgumentTextOf(u"C:\\o.exe\t/MODE=X"), u"/MODE=X");
    EXPECT_EQ(ArgumentTextOf(u"\"C:\\o.exe\"/MODE=X"), u"/MODE=X");
    EXPECT_EQ(ArgumentTextOf(u"\"C:\\o.exe\"   "), u"");
    // An unterminated quote takes in the rest of the line as the program, so no argument text is
    // left.
    EXPECT_EQ(ArgumentTextOf(u"\"unterminated /MODE=X"), u"");
}

}  // namespace
}  // namespace orbhelm::platform::host
