/*
 * Checks the command line switch tokenizer, GetCommandLineSwitch. The shared table of lines is run
 * through Enumerate, and single tests cover the cap on switches handed out, copies cut to small
 * buffers, a missing value buffer, and a null line. A null line makes the tokenizer read the
 * process command line that the TestPc was built with.
 */
#include "app/command_line_switch.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "app/command_line_switch_cases.h"
#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using test::Enumerate;
using test::Enumeration;
using test::Switches;

// Each complete enumeration in these tests ends with this status; Enumerate stops on any status
// whose code is 2 or more.
constexpr Status kOver = switch_status::kNoMoreSwitches;

TEST(CommandLineSwitch, Table) {
    for (const test::SwitchCase& c : test::SwitchCases()) {
        Enumeration result = Enumerate(c.line.c_str());
        // Only the first 80 characters go into the failure message, because some table lines are
        // over 4,000 characters long.
        EXPECT_EQ(result.switches, c.switches) << ToUtf8(c.line.substr(0, 80));
        EXPECT_EQ(result.end, c.end) << ToUtf8(c.line.substr(0, 80));
    }
}

TEST(CommandLineSwitch, HandsOutAtMost64Switches) {
    test::TestPc pc;
    std::u16string line = u"\"C:\\Orbhelm.exe\"";
    for (int i = 0; i < 70; ++i) {
        line += u" /S" + FromUtf8(std::to_string(i)) + u"=" + FromUtf8(std::to_string(i));
    }
    // These words would be a syntax error if they were parsed, so a kNoMoreSwitches end shows that
    // scanning stopped at the cap.
    line += u" this part is never scanned";
    Enumeration result = Enumerate(line.c_str());
    ASSERT_EQ(result.switches.size(), 64u);
    // The 64th switch handed out is S63, so the cap keeps the first 64 switches in line order.
    EXPECT_EQ(result.switches[63], std::make_pair(std::u16string(u"S63"), std::u16string(u"63")));
    EXPECT_EQ(result.end, kOver);
}

// A buffer size counts the terminator: "MODE" fits 3 characters into 4 and comes out "MOD", and
// "TASK" fits 2 into 3 and comes out "TA", yet the call still reports kHandedOut.
TEST(CommandLineSwitch, CopiesAreCutToTheBuffer) {
    test::TestPc pc;
    std::array<char16_t, 4> name{};
    std::array<char16_t, 3> value{};
    EXPECT_EQ(GetCommandLineSwitch(u"\"C:\\o.exe\" /MODE=TASK", name.data(), 4, value.data(), 3),
              switch_status::kHandedOut);
    EXPECT_EQ(std::u16string(name.data()), u"MOD");
    EXPECT_EQ(std::u16string(value.data()), u"TA");
    EXPECT_EQ(GetCommandLineSwitch(nullptr, name.data(), 4, value.data(), 3), kOver);
}

TEST(CommandLineSwitch, MissingBuffer) {
    test::TestPc pc;
    std::array<char16_t, 8> name{};
    // A null value buffer makes the call return kMissingBuffer instead of handing out switch A.
    EXPECT_EQ(GetCommandLineSwitch(u"\"C:\\o.exe\" /A", name.data(), 8, nullptr, 8),
              switch_status::kMissingBuffer);
    // The enumeration that follows starts from the first switch of its own line.
    EXPECT_EQ(Enumerate(u"\"C:\\o.exe\" /B").switches, (Switches{{u"B", u""}}));
}

TEST(CommandLineSwitch, ReadsTheProcessCommandLineAndParsesAfreshAfterAnEnumeration) {
    test::TestPc pc(u"\"C:\\Orbhelm.exe\" /MODE=DISCOVERY");
    // The null line is the one given to TestPc.
    EXPECT_EQ(Enumerate(nullptr).switches, (Switches{{u"MODE", u"DISCOVERY"}}));
    // A second enumeration hands out the same switch again, so reaching the end of the line resets
    // the position.
    EXPECT_EQ(Enumerate(nullptr).switches, (Switches{{u"MODE", u"DISCOVERY"}}));
    // An explicit line given after that is parsed on its own.
    EXPECT_EQ(Enumerate(u"\"C:\\Orbhelm.exe\" /OUT=x").switches, (Switches{{u"OUT", u"x"}}));
}

}  // namespace
}  // namespace orbhelm
