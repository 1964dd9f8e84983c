/*
 * Checks ProgramMain and ReadRunOptions against a TestPc whose process command line Line builds:
 * the quoted program path, a blank, then the arguments. The tests check the exit code and the last
 * trace lines, the exact spelling of the holdqueue switch, and which privileges end up enabled.
 * They also check that an exception thrown while the switches are read ends the run with exit code
 * 1.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

// The program path is quoted so that the tokenizer skips it whole, even if it has blanks or a '-'
// in it.
std::u16string Line(const std::u16string& arguments) {
    return std::u16string(u"\"") + test::kProgramPath + u"\" " + arguments;
}

TEST(ProgramMain, ArgumentTextOfBlanksYieldsNoSwitches) {
    test::TestPc pc(Line(u"   "));
    pc.SetTraceLevel(4);
    // Blanks hand out no switch, which the cases table ends with kNoMoreSwitches; ProgramMain
    // treats that as a syntax error and returns 1.
    EXPECT_EQ(ProgramMain(u"   "), 1);
    EXPECT_EQ(pc.debugOutput().back(), u"Leave the Orbhelm with 1");
    EXPECT_EQ(pc.debugOutput()[pc.debugOutput().size() - 2], u"Syntax error in command line");
}

TEST(ProgramMain, HoldQueueOptionIsExact) {
    {
        // The upper-case spelling leaves holdQueue false; only the lower-case one sets it, whether
        // it comes before or after the mode.
        test::TestPc pc(Line(u"-HOLDQUEUE /MODE=MGMTUPGRADE"));
        // The inner scope ends this TestPc before the second one is built.
        EXPECT_FALSE(ReadRunOptions().holdQueue);
    }
    test::TestPc pc(Line(u"/MODE=MGMTUPGRADE -holdqueue"));
    EXPECT_TRUE(ReadRunOptions().holdQueue);
}

TEST(ProgramMain, EnablesBothPrivileges) {
    test::TestPc pc(Line(u"/MODE=MGMTUPGRADE"));
    ProgramMain(u"/MODE=MGMTUPGRADE");
    // Every privilege of the simulated identity is checked, so an extra enabled privilege fails
    // the test just as a missing one does.
    for (const auto& privilege : pc.machine.identity.privileges) {
        bool wanted =
            privilege.name == u"SeLoadDriverPrivilege" || privilege.name == u"SeShutdownPrivilege";
        EXPECT_EQ(privilege.enabled, wanted) << ToUtf8(privilege.name);
    }
}

// An exception that reaches the entry point while the exit code is still 0 must not end the
// run as a success.
TEST(ProgramMain, ExceptionDuringTheRunEndsWithExitCode1) {
    struct FailingProcess : platform::host::HostProcess {
        using HostProcess::HostProcess;
        // The first call passes through to the host process; each later call throws a ComError
        // with kFail.
        std::optional<std::u16string> GetCommandLine() override {
            if (++calls > 1) {
                throw ComError(hresult::kFail);  // while the switches are read
            }
            return HostProcess::GetCommandLine();
        }
        int calls = 0;
    };
    test::TestPc pc;
    pc.SetTraceLevel(4);
    FailingProcess process(pc.machine, Line(u"/MODE=MGMTUPGRADE"));
    platform::Services services = platform::Current();
    services.process = &process;
    // For this scope, platform::process() returns the failing process.
    platform::ScopedServices failing(services);
    EXPECT_EQ(ProgramMain(u"/MODE=MGMTUPGRADE"), 1);
    const auto& trace = pc.debugOutput();
    ASSERT_GE(trace.size(), 2u);
    // The exception is traced just before the exit line, and the exit code is 1, not the 0 that
    // was set before the throw.
    EXPECT_EQ(trace[trace.size() - 2], u"Exception on Orbhelm.exe");
    EXPECT_EQ(trace.back(), u"Leave the Orbhelm with 1");
}

}  // namespace
}  // namespace orbhelm
