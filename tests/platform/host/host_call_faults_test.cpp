// Calls of the host backend failed on demand: the chosen call gives its error and leaves what
// it would give back as it was; what the host does on its own (another program's effects, the
// ini reader's file reads) is no call of the program and is never counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

namespace fs = std::filesystem;

// Fixture: a test PC whose C: drive holds Windows\setup.ini with Name=agent and Count=7, with call
// recording on so every program call is counted and named.
class HostCallFaultsTest : public ::testing::Test {
protected:
    HostCallFaultsTest() : drive_(pc_.UseDrive() / "C") {
        fs::create_directories(drive_ / "Windows");
        std::ofstream(drive_ / "Windows" / "setup.ini") << "[Setup]\r\nName=agent\r\nCount=7\r\n";
        pc_.machine.faults.RecordCalls();
    }

    // The recorded names are copied into strings so that they compare with a vector of
    // std::string.
    std::vector<std::string> Calls() const {
        return {pc_.machine.faults.calls().begin(), pc_.machine.faults.calls().end()};
    }

    test::TestPc pc_;
    fs::path drive_;
};

TEST_F(HostCallFaultsTest, TheChosenCallFailsAndGivesNothingBack) {
    struct Case {
        std::string name;
        std::function<Status(std::u16string&)> call;  // gives back a text
        Status error;
    };
    const Case cases[] = {
        {"SHGetFolderPathW",
         [](std::u16string& out) { return platform::files().GetCommonAppDataFolder(out); },
         static_cast<Status>(ToCode(hresult::kFail))},
        {"CreateFileW",
         [](std::u16string& out) {
             std::vector<uint8_t> data;
             uint64_t size = 0;
             Status status = platform::files().ReadFile(u"C:\\Windows\\setup.ini", 64, data, size);
             if (status == error::kSuccess) {
                 out.assign(data.begin(), data.end());
             }
             return status;
         },
         error::kSharingViolation},
        {"GetNamedSecurityInfoW",
         [](std::u16string& out) { return platform::files().GetSecurity(u"C:\\Windows", out); },
         error::kAccessDenied},
        {"GetEnvironmentVariableW",
         [](std::u16string& out) {
             return platform::process().GetEnvironmentVariable(u"SystemRoot", out);
         },
         error::kEnvironmentVariableNotFound},
        {"ExpandEnvironmentStringsW",
         [](std::u16string& out) {
             return platform::process().ExpandEnvironmentStrings(u"%SystemRoot%", out);
         },
         error::kNotEnoughMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // count() keeps growing across the cases, so count()+1 always picks the next counted call.
        // With three calls already recorded, for example, FailCall(4) fails the first call of this
        // case.
        pc_.machine.faults.FailCall(pc_.machine.faults.count() + 1);
        // The sentinel shows that the failed call leaves its output exactly as it was.
        std::u16string out = u"untouched";
        EXPECT_EQ(c.call(out), c.error);
        EXPECT_EQ(out, u"untouched");
        // failed() names the Windows function that was failed, which shows the first counted call
        // of each lambda is the named API.
        EXPECT_STREQ(pc_.machine.faults.failed(), c.name.c_str());
    }
}

TEST_F(HostCallFaultsTest, EachProgramCallCountsOnce) {
    // The program's own effects create C:\done.txt and delete setup.ini. Neither shows up in the
    // list of calls below.
    pc_.machine.programs.push_back(
        {u"setup.exe",
         std::nullopt,
         0,
         error::kSuccess,
         {{platform::host::ProgramEffect::Kind::CreateFile, u"C:\\done.txt", u"done"},
          {platform::host::ProgramEffect::Kind::DeleteFile, u"C:\\Windows\\setup.ini", u""}}});
    std::u16string value;
    // 5 is the length of "agent". The reads of setup.ini behind this call are not counted as calls
    // of their own.
    EXPECT_EQ(platform::profile().GetPrivateProfileString(u"Setup", u"Name", u"", value, 64,
                                                          u"setup.ini"),
              5u);
    EXPECT_EQ(platform::profile().GetPrivateProfileInt(u"Setup", u"Count", 0, u"setup.ini"), 7u);
    std::unique_ptr<platform::ProcessHandle> process;
    EXPECT_EQ(platform::process().CreateProcess(nullptr, u"C:\\setup.exe", 0, {}, process),
              error::kSuccess);
    EXPECT_TRUE(fs::exists(drive_ / "done.txt"));
    EXPECT_FALSE(fs::exists(drive_ / "Windows" / "setup.ini"));
    EXPECT_EQ(platform::files().MoveFileEx(u"C:\\done.txt", nullptr, 0), error::kSuccess);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"GetPrivateProfileStringW", "GetPrivateProfileIntW",
                                        "CreateProcessW", "MoveFileExW"}));
}

TEST_F(HostCallFaultsTest, AnIniFileThatCannotBeReadGivesTheDefault) {
    // Call 1 is the GetPrivateProfileStringW below, so it gives back the default "none" and its
    // length, 4.
    pc_.machine.faults.FailCall(1);
    std::u16string value;
    EXPECT_EQ(platform::profile().GetPrivateProfileString(u"Setup", u"Name", u"none", value, 64,
                                                          u"setup.ini"),
              4u);
    EXPECT_EQ(value, u"none");
    // The failure is used up by the first call, so this read finds Count=7 instead of the default
    // 3.
    EXPECT_EQ(platform::profile().GetPrivateProfileInt(u"Setup", u"Count", 3, u"setup.ini"), 7u);
}

}  // namespace
}  // namespace orbhelm
