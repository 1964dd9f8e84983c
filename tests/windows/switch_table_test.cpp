// The switch tokenizer of the Windows build on the table of cases that the host tests run.
#include <gtest/gtest.h>

#include "app/command_line_switch_cases.h"
#include "common/text.h"

namespace orbhelm {
namespace {

TEST(CommandLineSwitch, TableInTheWindowsBuild) {
    for (const test::SwitchCase& c : test::SwitchCases()) {
        test::Enumeration result = test::Enumerate(c.line.c_str());
        EXPECT_EQ(result.switches, c.switches) << ToUtf8(c.line.substr(0, 80));
        EXPECT_EQ(result.end, c.end) << ToUtf8(c.line.substr(0, 80));
    }
}

}  // namespace
}  // namespace orbhelm
