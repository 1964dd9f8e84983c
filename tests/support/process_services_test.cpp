/*
 * Checks RunProcess, IsWow64 and EnablePrivilege against the simulated machine of test::TestPc.
 * Each test sets the machine's programs, identity or privileges, makes the call, then compares the
 * returned status with the machine's state and with the recorded outbox or debug output. Two tests
 * swap one service in through platform::ScopedServices so that a library lookup or a token step
 * fails.
 */
#include "support/process_services.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::host::ProgramEntry;

TEST(RunProcess, ReportsTheExitCodeAndRecordsTheCommand) {
    test::TestPc pc;
    // The entry gives the executable, the text after it and 1605, the exit code a waiting call
    // must report; flags 0x10 must reach the outbox unchanged.
    pc.machine.programs.push_back({u"C:\\Windows\\System32\\msiexec.exe", u"/x {A} /q", 1605});
    uint32_t exitCode = 7;
    uint32_t processId = 0;
    EXPECT_EQ(RunProcess(nullptr, u"C:\\Windows\\System32\\msiexec.exe /x {A} /q", true, 0x10,
                         &exitCode, &processId),
              error::kSuccess);
    EXPECT_EQ(exitCode, 1605u);
    EXPECT_NE(processId, 0u);
    ASSERT_EQ(pc.machine.outbox.commands().size(), 1u);
    EXPECT_EQ(pc.machine.outbox.commands()[0].commandLine,
              u"C:\\Windows\\System32\\msiexec.exe /x {A} /q");
    EXPECT_EQ(pc.machine.outbox.commands()[0].creationFlags, 0x10u);
}

TEST(RunProcess, StartErrors) {
    test::TestPc pc;
    // The fourth field is the start error. broken.exe's kInvalidFunction comes back as
    // kFunctionNotCalled. kAccessDenied passes through, even for a quoted path followed by
    // arguments. A name with no entry gives kFileNotFound.
    pc.machine.programs.push_back({u"broken.exe", std::nullopt, 0, error::kInvalidFunction});
    pc.machine.programs.push_back({u"denied.exe", std::nullopt, 0, error::kAccessDenied});
    uint32_t exitCode = 7;
    EXPECT_EQ(RunProcess(nullptr, u"broken.exe", true, 0, &exitCode), error::kFunctionNotCalled);
    EXPECT_EQ(RunProcess(nullptr, u"\"C:\\x\\denied.exe\" a", true, 0, &exitCode),
              error::kAccessDenied);
    EXPECT_EQ(RunProcess(nullptr, u"missing.exe", true, 0, &exitCode), error::kFileNotFound);
    EXPECT_EQ(exitCode, 7u);  // untouched when nothing started
}

TEST(RunProcess, WithoutWaitingTheExitCodeIsZero) {
    test::TestPc pc;
    // The entry "tool" matches the command tool.exe. Without waiting, the exit code is written as
    // 0 rather than the listed 9.
    pc.machine.programs.push_back({u"tool", std::nullopt, 9});
    uint32_t exitCode = 7;
    EXPECT_EQ(RunProcess(nullptr, u"tool.exe", false, 0, &exitCode), error::kSuccess);
    EXPECT_EQ(exitCode, 0u);
}

TEST(IsWow64, FollowsTheMachine) {
    test::TestPc pc;
    EXPECT_FALSE(IsWow64());
    pc.machine.identity.wow64 = true;
    EXPECT_TRUE(IsWow64());
}

TEST(IsWow64, FalseWhenKernel32LacksTheFunction) {
    // Every lookup in this module returns null, so IsWow64 answers false even though the machine's
    // identity says wow64.
    struct OldWindows : platform::Libraries {
        Status LoadLibrary(std::u16string_view,
                           std::unique_ptr<platform::Module>& module) override {
            struct Kernel32 : platform::Module {
                void* GetProcAddress(const char*) override { return nullptr; }
                void* GetProcAddress(uint16_t) override { return nullptr; }
            };
            module = std::make_unique<Kernel32>();
            return error::kSuccess;
        }
    };
    test::TestPc pc;
    pc.machine.identity.wow64 = true;
    OldWindows libraries;
    platform::Services services = platform::Current();
    services.libraries = &libraries;
    platform::ScopedServices old(services);
    EXPECT_FALSE(IsWow64());
}

TEST(EnablePrivilege, EnablesAHeldPrivilegeAndAddsNone) {
    test::TestPc pc;
    pc.SetTraceLevel(4);
    // Names match regardless of case. The lower-case name enables the held SeShutdownPrivilege.
    // SeLoadDriverPrivilege, which the token does not hold, is neither added nor enabled, yet both
    // calls trace a success line.
    pc.machine.identity.privileges = {{u"SeShutdownPrivilege", false},
                                      {u"SeDebugPrivilege", false}};
    EnablePrivilege(u"seshutdownprivilege");
    EnablePrivilege(u"SeLoadDriverPrivilege");
    EXPECT_TRUE(pc.machine.identity.privileges[0].enabled);
    EXPECT_FALSE(pc.machine.identity.privileges[1].enabled);
    EXPECT_EQ(pc.machine.identity.privileges.size(), 2u);
    EXPECT_EQ(pc.debugOutput(),
              (std::vector<std::u16string>{u"AdjustTokenPrivileges - succeeded\n",
                                           u"AdjustTokenPrivileges - succeeded\n"}));
}

TEST(EnablePrivilege, TokenFailures) {
    // Token lists one privilege and refuses every adjustment, and Process refuses to give a token
    // until canOpen is set. With no token nothing is traced; with the refusing token one failure
    // line is.
    struct Token : platform::AccessToken {
        Status GetPrivileges(std::vector<platform::Privilege>& list) override {
            list = {{19, 0}};
            return error::kSuccess;
        }
        Status AdjustPrivileges(const std::vector<platform::Privilege>&) override {
            return error::kAccessDenied;
        }
    };
    struct Process : platform::host::HostProcess {
        using HostProcess::HostProcess;
        Status OpenProcessToken(uint32_t, std::unique_ptr<platform::AccessToken>& token) override {
            if (!canOpen) {
                return error::kAccessDenied;
            }
            token = std::make_unique<Token>();
            return error::kSuccess;
        }
        bool canOpen = false;
    };
    test::TestPc pc;
    pc.SetTraceLevel(4);
    Process process(pc.machine, u"");
    platform::Services services = platform::Current();
    services.process = &process;
    platform::ScopedServices faulty(services);

    EnablePrivilege(u"SeShutdownPrivilege");
    EXPECT_TRUE(pc.debugOutput().empty());  // no token: silent
    process.canOpen = true;
    EnablePrivilege(u"SeShutdownPrivilege");
    EXPECT_EQ(pc.debugOutput(), std::vector<std::u16string>{u"AdjustTokenPrivileges - failed\n"});
}

}  // namespace
}  // namespace orbhelm
