// Orbhelm64.exe as the agent starts it under Wine: its exact exit code and what it writes to
// the debugger, taken inside Wine by a debugging runner.
#include <gtest/gtest.h>

#include <cstdlib>

#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "support/trace.h"

namespace orbhelm {
namespace {

class Orbhelm64 : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("ORBHELM64_EXE");
        ASSERT_NE(path, nullptr) << "ORBHELM64_EXE names the program under test";
        program_ = L"\"" + wine::WindowsPath(path) + L"\"";
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    }
    void TearDown() override {
        RegDeleteValueW(key_, L"TraceLevel");
        RegCloseKey(key_);
    }

    void SetTraceLevel(DWORD level) {
        RegSetValueExW(key_, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level),
                       sizeof level);
    }

    wine::DebugSession Run(const std::wstring& arguments) {
        wine::DebugSession session = wine::RunUnderDebugger(program_ + L" " + arguments);
        EXPECT_TRUE(session.started) << "error " << session.startError;
        return session;
    }

    static bool Has(const wine::DebugSession& session, const std::wstring& text) {
        for (const std::wstring& written : session.debugOutput) {
            if (written == text) {
                return true;
            }
        }
        return false;
    }

    std::wstring program_;
    HKEY key_ = nullptr;
};

TEST_F(Orbhelm64, ModeMgmtUpgradeExitsZero) {
    SetTraceLevel(4);
    wine::DebugSession session = Run(L"/MODE=MGMTUPGRADE");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"Orbhelm is started with command line = /MODE=MGMTUPGRADE\n"));
    ASSERT_FALSE(session.debugOutput.empty());
    EXPECT_EQ(session.debugOutput.back(), L"Leave the Orbhelm with 0");
}

TEST_F(Orbhelm64, UnquotedFilePathIsASyntaxError) {
    SetTraceLevel(4);
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=C:\\x.xml");
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(Has(session, L"Syntax error in command line"));
    EXPECT_EQ(session.debugOutput.back(), L"Leave the Orbhelm with 1");
}

TEST_F(Orbhelm64, WithoutTraceLevelNothingIsWritten) {
    SetTraceLevel(0);
    wine::DebugSession session = Run(L"/MODE=MGMTUPGRADE");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(session.debugOutput.empty());
    RegDeleteValueW(key_, L"TraceLevel");
    session = Run(L"/MODE=UNKNOWN");
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(session.debugOutput.empty());
}

}  // namespace
}  // namespace orbhelm
