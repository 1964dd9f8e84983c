#include "platform/host/machine/fault_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbhelm::platform::host {
namespace {

// The calls of a run, and which of them fails for each way of choosing one.
TEST(FaultPlan, FailsTheChosenCallOnce) {
    const std::vector<const char*> run = {"A", "B", "A", "B", "B"};
    struct Case {
        std::string choice;
        int failing;  // index into run; -1: none
    } cases[] = {{"1", 0}, {"4", 3}, {"6", -1}, {"B", 1}, {"B@3", 4}, {"A@2", 2}, {"C", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        FaultPlan faults;
        faults.RecordCalls();
        ASSERT_TRUE(ParseFailingCall(c.choice, faults));
        for (size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(faults.Fails(run[i]), static_cast<int>(i) == c.failing) << i;
        }
        EXPECT_EQ(faults.calls(), run);
        EXPECT_STREQ(faults.failed(), c.failing < 0 ? nullptr : run[c.failing]);
    }
}

TEST(FaultPlan, RefusesWhatNamesNoCall) {
    for (const char* choice : {"", "0", "-1", "3x", "@2", "B@", "B@0", "B@x"}) {
        FaultPlan faults;
        EXPECT_FALSE(ParseFailingCall(choice, faults)) << choice;
    }
}

}  // namespace
}  // namespace orbhelm::platform::host
