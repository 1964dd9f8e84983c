// Orbhelm64.exe as the agent starts it under Wine: its exact exit code and what it writes to
// the debugger, taken inside Wine by a debugging runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "agent_double.h"
#include "broadcom/dash_settings.h"
#include "broadcom/scrambling_constant.h"
#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {
namespace {

class Orbhelm64 : public ::testing::Test {
protected:
    // Only the program path is required here; the trace key is created in the 64-bit view, and
    // each test chooses TraceLevel through SetTraceLevel.
    void SetUp() override {
        const char* path = std::getenv("ORBHELM64_EXE");
        ASSERT_NE(path, nullptr) << "ORBHELM64_EXE names the program under test";
        program_ = L"\"" + wine::WindowsPath(path) + L"\"";
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    }
    // Only the TraceLevel value is deleted; the key stays for the next test.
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

    // An entry must equal text in full, trailing newline included, to count.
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

// The start line ends with a newline, while the last entry, the leave line, has none.
TEST_F(Orbhelm64, ModeMgmtUpgradeExitsZero) {
    SetTraceLevel(4);
    wine::DebugSession session = Run(L"/MODE=MGMTUPGRADE");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"Orbhelm is started with command line = /MODE=MGMTUPGRADE\n"));
    ASSERT_FALSE(session.debugOutput.empty());
    EXPECT_EQ(session.debugOutput.back(), L"Leave the Orbhelm with 0");
}

// The same FILE value inside quotes is what the task tests pass; here the program exits 1.
TEST_F(Orbhelm64, UnquotedFilePathIsASyntaxError) {
    SetTraceLevel(4);
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=C:\\x.xml");
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(Has(session, L"Syntax error in command line"));
    EXPECT_EQ(session.debugOutput.back(), L"Leave the Orbhelm with 1");
}

// The whole command line, cut to the tokenizer's 4,095 characters, would read MGMTUPGRADE.
TEST_F(Orbhelm64, ACommandLineLongerThanTheTokenizerTakesIsASyntaxError) {
    SetTraceLevel(4);
    const std::wstring mode = L" /MODE=MGMTUPGRADEX";
    // Run builds program_ + " " + "/PAD=" + padding + mode, so the 6 is the blank and "/PAD=", and
    // mode is 19 characters; the line comes to exactly 4096. With a 40-character program_, padding
    // is 4096 - 40 - 6 - 19 = 4031 characters.
    std::wstring padding(4096 - program_.size() - 6 - mode.size(), L'a');
    wine::DebugSession session = Run(L"/PAD=" + padding + mode);
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(Has(session, L"Syntax error in command line"));
}

// Level 0 and an absent TraceLevel value both silence all debug output, even when the run fails
// with exit code 1.
TEST_F(Orbhelm64, WithoutTraceLevelNothingIsWritten) {
    SetTraceLevel(0);
    wine::DebugSession session = Run(L"/MODE=MGMTUPGRADE");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(session.debugOutput.empty());
    // Deleting the value here covers the case where the key exists but TraceLevel does not.
    RegDeleteValueW(key_, L"TraceLevel");
    session = Run(L"/MODE=UNKNOWN");
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(session.debugOutput.empty());
}

// The product UUID as the program's own WMI layer reads it under Wine.
std::u16string ProductUuid() {
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    CoInitialize(nullptr);
    std::u16string uuid;
    {
        WmiConnection wmi;
        if (wmi.Connect(u"root\\CIMV2") && wmi.SelectInstance(u"Win32_ComputerSystemProduct")) {
            uuid = WmiConnection::VariantToText(wmi.GetProperty(u"UUID"));
        }
    }
    CoUninitialize();
    return uuid;
}

// Wine has no management engine driver and the build's folder no bmapi.dll: detection finds
// neither, and the inventory says so.
TEST_F(Orbhelm64, DiscoveryPostsTheInventoryToTheAgentObject) {
    // The AgentDouble is made before the run so that it receives the events the program posts.
    SetTraceLevel(4);
    test::AgentDouble agent;
    wine::DebugSession session = Run(L"/MODE=DISCOVERY");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"HECIWin::Err(16)  "));
    EXPECT_TRUE(Has(session, L"AMT capable: FALSE\n"));
    auto events = agent.Events();
    // Exactly one event is expected: the inventory, keyed by the identifier compared below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    std::u16string uuid = ProductUuid();
    ASSERT_FALSE(uuid.empty());
    // The row starts with the product UUID as c0 followed by the zeros and empty values of a
    // machine where neither engine was found.
    EXPECT_NE(events[0].second.find(u"<row c0=\"" + uuid +
                                    u"\" c1=\"0\" c2=\"0\" c3=\"0\" c4=\"0\" c5=\"0\" "
                                    u"c6=\"\" c7=\"0\" c8=\"\" c9=\"0\" c10=\"0\" "),
              std::u16string::npos);
    EXPECT_TRUE(Has(session, L"BMApi::Initialize x32"));
    EXPECT_TRUE(Has(session, L"Config length: 0"));
}

// The program beside the doubles' bmapi.dll, whose data file lists one DASH adapter.
class Orbhelm64WithBmapi : public Orbhelm64 {
protected:
    // The program and the bmapi.dll double are copied into one temporary folder, and program_ now
    // names the copy, so the run starts the program with the library beside it.
    void SetUp() override {
        Orbhelm64::SetUp();
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        folder_ = std::wstring(temporary) + L"orbhelm-bmapi";
        CreateDirectoryW(folder_.c_str(), nullptr);
        const char* program = std::getenv("ORBHELM64_EXE");
        const char* library = std::getenv("BMAPI_DLL");
        // The program path is not checked again: the base SetUp has already asserted it.
        ASSERT_NE(library, nullptr) << "BMAPI_DLL names the double";
        ASSERT_TRUE(CopyFileW(wine::WindowsPath(program).c_str(),
                              (folder_ + L"\\Orbhelm64.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(wine::WindowsPath(library).c_str(),
                              (folder_ + L"\\bmapi.dll").c_str(), FALSE));
        program_ = L"\"" + folder_ + L"\\Orbhelm64.exe\"";
        data_ = folder_ + L"\\adapters.txt";
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", data_.c_str());
    }
    // TearDown removes the three files, then the now empty folder, and only then runs the base
    // TearDown, which deletes TraceLevel.
    void TearDown() override {
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", nullptr);
        for (const wchar_t* name : {L"\\Orbhelm64.exe", L"\\bmapi.dll", L"\\adapters.txt"}) {
            DeleteFileW((folder_ + name).c_str());
        }
        RemoveDirectoryW(folder_.c_str());
        Orbhelm64::TearDown();
    }

    // WriteAdapters replaces the whole data file with text on each call.
    void WriteAdapters(const std::string& text) { std::ofstream(data_.c_str()) << text; }

    std::wstring folder_;
    std::wstring data_;
};

// A DASH configuration with the default management record (ASF on), as the double's data file
// gives it: hexadecimal bytes.
std::string ConfigurationLine() {
    // The default management record is encoded into a 1024-byte blob with the default scrambling
    // constant; the first Count(kEnd).space bytes of used() follow "config", each as a blank and
    // two hex digits: bytes 0x01 0xab give "config 01 ab\n".
    ConfigBlob blob(1024);
    DashSettings settings;
    EXPECT_EQ(EncodeRecord(blob, settings.management, -1, ScrambleKey{kDefaultScramblingConstant}),
              blob_result::kOk);
    std::string line = "config";
    for (uint32_t i = 0; i < blob.Count(record_type::kEnd).space; ++i) {
        // Four characters hold the blank, two digits and the terminating null.
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", blob.used()[i]);
        line += byte;
    }
    return line + "\n";
}

TEST_F(Orbhelm64WithBmapi, DiscoveryReportsTheDashAdapter) {
    SetTraceLevel(4);
    WriteAdapters(
        "version 7 10 3\n"
        "adapter 1\n"
        "name Broadcom NetXtreme Gigabit Ethernet\n"
        "capabilities 5\n"
        "firmware 1\n"
        "driverVersion 12 4 14 3\n"
        "configLength 1024\n" +
        ConfigurationLine());
    test::AgentDouble agent;
    wine::DebugSession session = Run(L"/MODE=DISCOVERY");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"BMAPI v7.10.3 detected\n"));
    EXPECT_TRUE(Has(session, L"DetectBroadcomDash(): Initialize ok"));
    EXPECT_TRUE(Has(session, L"DetectBroadcomDash(): driver is loaded."));
    EXPECT_TRUE(Has(session, L"DetectBroadcomDash(): driver version: 12.4.14.3"));
    EXPECT_TRUE(Has(session, L"DetectBroadcomDash(): settings readed"));
    EXPECT_TRUE(Has(session, L"BMCfgHelper::IsAsfEnabled(): return true"));
    EXPECT_TRUE(Has(session, L"Dash capable: TRUE\n"));
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].second.find(u" c9=\"1\" c10=\"1\" c11=\"0\" c12=\"\" c13=\"1\" "
                                    u"c14=\"12.4.14.3\" />"),
              std::u16string::npos);
}

// The library beside the program, but no adapter behind it.
TEST_F(Orbhelm64WithBmapi, DiscoveryWithoutAdapters) {
    SetTraceLevel(4);
    // With only a version line the library is found and its version traced, but adapter
    // initialization is never reached and c9 stays 0.
    WriteAdapters("version 7 10 3\n");
    test::AgentDouble agent;
    wine::DebugSession session = Run(L"/MODE=DISCOVERY");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"BMAPI v7.10.3 detected\n"));
    EXPECT_FALSE(Has(session, L"DetectBroadcomDash(): Initialize ok"));
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].second.find(u" c9=\"0\" "), std::u16string::npos);
}

// No AgentDouble exists in this test, and discovery ends with exit code 1 and the catch-all trace
// line.
TEST_F(Orbhelm64, DiscoveryWithoutTheAgentEndsInTheCatchAll) {
    SetTraceLevel(4);
    wine::DebugSession session = Run(L"/MODE=DISCOVERY");
    EXPECT_EQ(session.exitCode, 1u);
    EXPECT_TRUE(Has(session, L"Exception on Orbhelm.exe"));
}

}  // namespace
}  // namespace orbhelm
