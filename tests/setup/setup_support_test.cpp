// The pieces of the setup modes on a PC built in code: patterns, package paths, commands, the
// service start wait, folder removal and its refusals, versions, and ini files as Windows
// reads them.
#include "setup/setup_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "platform/host/host_profile.h"
#include "setup/agent_service.h"
#include "setup/folder_tree.h"
#include "setup/msi_utils.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

// Each %s takes the argument and %% becomes one %. Any other directive, such as %d, %n, %S, %ls or
// a lone % at the end, is copied as it stands.
TEST(SetupSupport, PatternsCopyEveryOtherCharacter) {
    EXPECT_EQ(ApplyPattern(u"%sBroadcom", u"C:\\A\\"), u"C:\\A\\Broadcom");
    EXPECT_EQ(ApplyPattern(u"%s%s", u"X"), u"XX");
    EXPECT_EQ(ApplyPattern(u"100%% %d %n %", u"X"), u"100% %d %n %");
    EXPECT_EQ(ApplyPattern(u"%S%ls", u"X"), u"%S%ls");
}

TEST(SetupSupport, PackagePathNeedsADriveAndAClosingQuote) {
    // 3 characters of drive plus 516 gives 519, the longest path accepted. One more character is
    // refused with kFilenameExcedRange.
    const std::u16string longest = u"C:\\" + std::u16string(516, u'x');
    struct Case {
        std::u16string command;
        std::u16string packagePath;
        Status status;
    };
    // A path is taken only from the first quoted text, and only when it starts with a letter and a
    // colon. An unquoted path, a missing drive letter or a digit drive gives an empty path with
    // kSuccess.
    const Case cases[] = {
        {u"msiexec /i \"C:\\P\\a.msi\" /q", u"C:\\P\\a.msi", error::kSuccess},
        {u"msiexec /i C:\\P\\a.msi /q", u"", error::kSuccess},
        {u"msiexec /i \":\\P\\a.msi\"", u"", error::kSuccess},
        {u"msiexec /i \"1:\\P\\a.msi\"", u"", error::kSuccess},
        {u"msiexec /i \"d:\\a.msi\" \"e:\\b.msi\"", u"d:\\a.msi", error::kSuccess},
        {u"\"" + longest + u"\"", longest, error::kSuccess},
        {u"\"" + longest + u"x\"", u"", error::kFilenameExcedRange},
    };
    test::TestPc pc;
    for (const Case& c : cases) {
        // Seeded so each case proves the output is overwritten, and emptied when no path is found.
        std::u16string packagePath = u"left over";
        EXPECT_EQ(ExtractPackagePath(c.command, packagePath), c.status);
        EXPECT_EQ(packagePath, c.packagePath);
    }
}

// CommandInFolder joins the first token, quoted or not, to the folder and quotes the result,
// keeping the arguments after it.
TEST(SetupSupport, CommandsStartByTheirFullPath) {
    test::TestPc pc;
    CommandToRun run;
    ASSERT_EQ(CommandInFolder(u"C:\\A B\\", u"agent.exe -install", run), error::kSuccess);
    EXPECT_EQ(run.application, u"C:\\A B\\agent.exe");
    EXPECT_EQ(run.commandLine, u"\"C:\\A B\\agent.exe\" -install");
    ASSERT_EQ(CommandInFolder(u"C:\\A\\", u"\"my agent.exe\" /r", run), error::kSuccess);
    EXPECT_EQ(run.commandLine, u"\"C:\\A\\my agent.exe\" /r");

    // InstallerCommand maps msiexec in any letter case to its file in System32 and keeps a quoted
    // full path. A bare program name is placed in the agent's install folder.
    ASSERT_EQ(InstallerCommand(u"MsiExec.exe /i \"C:\\a.msi\"", run), error::kSuccess);
    EXPECT_EQ(run.application, u"C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(run.commandLine, u"\"C:\\Windows\\System32\\msiexec.exe\" /i \"C:\\a.msi\"");
    ASSERT_EQ(InstallerCommand(u"\"C:\\Setup Files\\setup.exe\" /s", run), error::kSuccess);
    EXPECT_EQ(run.commandLine, u"\"C:\\Setup Files\\setup.exe\" /s");
    ASSERT_EQ(InstallerCommand(u"setup.exe /s", run), error::kSuccess);
    EXPECT_EQ(run.application, u"C:\\Program Files\\Brenlow\\Brenlow Agent\\setup.exe");
}

TEST(SetupSupport, DestinationFromTheAgentsInstallPath) {
    struct Case {
        std::u16string installPath;
        std::u16string folder;
    };
    // The text after the last backslash is dropped, and trailing backslashes are cut to one. Then
    // the pattern is applied and a backslash added. An empty install path still succeeds, giving
    // the pattern's name between two backslashes.
    const Case cases[] = {
        {u"C:\\Agent\\Plugins\\OOB\\OOBAgent.dll", u"C:\\Agent\\Plugins\\OOB\\Broadcom\\"},
        {u"C:\\Agent\\Plugins\\OOB\\\\\\", u"C:\\Agent\\Plugins\\OOB\\Broadcom\\"},
        {u"", u"\\Broadcom\\"},
    };
    for (const Case& c : cases) {
        // A new PC per case, so one case's registry value cannot reach the next.
        test::TestPc pc;
        pc.machine.registry.SetValue(
            platform::RootKey::LocalMachine,
            u"SOFTWARE\\Brenlow\\Brenlow Agent\\Plugin Objects\\Agents\\OOBAgent", u"Install Path",
            platform::host::StringValue(c.installPath, platform::value_type::kExpandSz));
        std::u16string folder;
        EXPECT_EQ(GetAgentDestinationPath(u"%sBroadcom", folder), error::kSuccess);
        EXPECT_EQ(folder, c.folder);
    }
}

TEST(SetupSupport, VersionsReadLikeThreeNumbers) {
    struct Case {
        std::u16string text;
        ProductVersion version;
    };
    // Only three parts are read, and missing ones are 0. A part that is not a number ends the
    // reading, leaving later parts 0. Blanks before a number and a minus sign are accepted, and a
    // number too big for 32 bits gives exactly 2^32.
    const Case cases[] = {
        {u"1.10.0", {1, 10, 0}},
        {u"1.2.3.4", {1, 2, 3}},
        {u"2", {2, 0, 0}},
        {u"1.x.3", {1, 0, 0}},
        {u"", {0, 0, 0}},
        {u" 7. 8.-9", {7, 8, -9}},
        {u"99999999999.1", {int64_t{1} << 32, 1, 0}},
    };
    for (const Case& c : cases) {
        ProductVersion version = ParseProductVersion(c.text);
        EXPECT_EQ(version.major, c.version.major);
        EXPECT_EQ(version.minor, c.version.minor);
        EXPECT_EQ(version.build, c.version.build);
    }
}

TEST(FolderTree, RemovableFolders) {
    test::TestPc pc;
    for (const char16_t* folder :
         {u"C:\\Agent\\Broadcom\\", u"C:\\Agent\\Broadcom", u"d:\\a\\b\\c", u"\\\\srv\\share\\a\\b",
          u"\\\\?\\C:\\a\\b", u"\\\\localhost\\C$\\Agent\\Broadcom"}) {
        EXPECT_TRUE(IsRemovableFolder(folder)) << ToUtf8(folder);
    }
    // Refused: empty text, roots and one-level folders, and system, program and user folders, the
    // latter also in another letter case. Also refused: dot segments, a trailing dot, a doubled
    // backslash, relative paths, forward slashes and a share with one level. So are device and
    // admin-share forms of protected folders, this PC's own name included, a non-admin share on
    // localhost and a volume GUID form.
    for (const char16_t* folder : {u"",
                                   u"\\",
                                   u"C:\\",
                                   u"C:\\Agent",
                                   u"C:\\Windows",
                                   u"C:\\Windows\\System32",
                                   u"C:\\WINDOWS\\system32\\",
                                   u"C:\\Windows\\SysWOW64",
                                   u"C:\\Windows\\SysArm32",
                                   u"C:\\Windows\\Sysnative",
                                   u"C:\\Windows\\System",
                                   u"C:\\Windows\\WinSxS",
                                   u"C:\\Program Files",
                                   u"C:\\Program Files\\Common Files\\",
                                   u"C:\\Users\\Public",
                                   u"C:\\Users\\bob",
                                   u"C:\\a\\..",
                                   u"C:\\a\\.\\b",
                                   u"C:\\a\\b.",
                                   u"C:\\a\\\\b",
                                   u"Agent\\Broadcom",
                                   u"\\\\srv\\share\\a",
                                   u"C:/a/b",
                                   u"\\\\?\\C:\\Windows\\SysWOW64",
                                   u"\\\\.\\C:\\Windows\\System32",
                                   u"\\\\localhost\\C$\\Windows\\System32",
                                   u"\\\\?\\UNC\\127.0.0.1\\c$\\Program Files",
                                   u"\\\\ORBHELM-PC\\C$\\Users\\Public",
                                   u"\\\\localhost\\share\\a\\b",
                                   u"\\\\?\\Volume{1}\\a\\b"}) {
        EXPECT_FALSE(IsRemovableFolder(folder)) << ToUtf8(folder);
    }
}

TEST(FolderTree, DrivePathsOfDeviceFormsAndSharesOfThisPc) {
    test::TestPc pc;
    struct Case {
        std::u16string path;
        std::u16string drivePath;
    };
    const Case cases[] = {
        {u"C:\\a\\b", u"C:\\a\\b"},
        {u"\\\\?\\C:\\a\\b", u"C:\\a\\b"},
        {u"\\\\.\\d:\\a", u"d:\\a"},
        {u"\\\\?\\UNC\\srv\\share\\a", u"\\\\srv\\share\\a"},
        {u"\\\\?\\unc\\localhost\\c$\\Windows", u"c:\\Windows"},
        {u"\\\\localhost\\C$\\Windows\\System32", u"C:\\Windows\\System32"},
        {u"\\\\LOCALHOST\\d$", u"d:\\"},
        {u"\\\\127.0.0.1\\C$\\a", u"C:\\a"},
        {u"\\\\127.1.2.3\\C$\\a", u"C:\\a"},
        {u"\\\\orbhelm-pc\\C$\\a", u"C:\\a"},
        {u"\\\\0--1.ipv6-literal.net\\C$\\a", u"C:\\a"},
        {u"\\\\srv\\C$\\a", u"\\\\srv\\C$\\a"},
        {u"\\\\127.0.0.1.srv\\C$\\a", u"\\\\127.0.0.1.srv\\C$\\a"},
        {u"\\\\localhost\\share\\a", u"\\\\localhost\\share\\a"},
        {u"\\\\localhost\\CC$\\a", u"\\\\localhost\\CC$\\a"},
        {u"\\\\?\\Volume{1}\\a", u"\\\\?\\Volume{1}\\a"},
        {u"\\\\?\\C:", u"\\\\?\\C:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrivePathOf(c.path), c.drivePath) << ToUtf8(c.path);
    }
}

class RemoveFolderTest : public ::testing::Test {
protected:
    // UseDrive gives the host folder behind the PC's drives; its "C" subfolder stands for C:\.
    RemoveFolderTest() { drive_ = pc_.UseDrive(); }

    void Write(const std::string& relative) {
        std::filesystem::path path = drive_ / "C" / relative;
        std::filesystem::create_directories(path.parent_path());
        // Each file holds its own relative path, so it is never empty.
        std::ofstream(path) << relative;
    }

    test::TestPc pc_;
    std::filesystem::path drive_;
};

// With the current directory inside the removed folder, removal still succeeds and leaves the
// current directory at the drive's root.
TEST_F(RemoveFolderTest, CurrentDirectoryInsideGoesToTheDrivesRoot) {
    Write("Agent/Broadcom/sub/a.txt");
    Write("Agent/Broadcom/b.txt");
    platform::files().SetCurrentDirectory(u"C:\\Agent\\Broadcom\\sub");
    EXPECT_EQ(RemoveFolder(u"C:\\Agent\\Broadcom"), error::kSuccess);
    EXPECT_FALSE(std::filesystem::exists(drive_ / "C/Agent/Broadcom"));
    std::u16string current;
    platform::files().GetCurrentDirectory(current);
    EXPECT_EQ(current, u"C:\\");
}

// A trailing backslash is accepted, and a current directory outside the folder is left where it
// was.
TEST_F(RemoveFolderTest, CurrentDirectoryOutsideIsRestored) {
    Write("Agent/Broadcom/a.txt");
    Write("Other/x.txt");
    platform::files().SetCurrentDirectory(u"C:\\Other");
    EXPECT_EQ(RemoveFolder(u"C:\\Agent\\Broadcom\\"), error::kSuccess);
    std::u16string current;
    platform::files().GetCurrentDirectory(current);
    EXPECT_EQ(current, u"C:\\Other");
}

TEST_F(RemoveFolderTest, RefusedFolderKeepsEverything) {
    Write("Agent/a.txt");
    // At trace level 4 the refusal is written to the debug output as its last line.
    pc_.SetTraceLevel(4);
    EXPECT_EQ(RemoveFolder(u"C:\\Agent"), error::kBadPathname);
    EXPECT_TRUE(std::filesystem::exists(drive_ / "C/Agent/a.txt"));
    EXPECT_EQ(pc_.debugOutput().back(), u"Destination folder is not a full path: C:\\Agent");
}

TEST_F(RemoveFolderTest, MissingFolderGivesTheError) {
    // With nothing on the drive the error is kPathNotFound. Once the parent exists but the folder
    // does not, it is kFileNotFound.
    EXPECT_EQ(RemoveFolder(u"C:\\Agent\\Broadcom"), error::kPathNotFound);
    Write("Agent/x.txt");
    EXPECT_EQ(RemoveFolder(u"C:\\Agent\\Broadcom"), error::kFileNotFound);
}

TEST_F(RemoveFolderTest, CreateDirectoryTreeMakesEveryFolder) {
    // The trailing backslash is optional, and building an existing tree succeeds again. A file in
    // the way fails, and a 257-character component is refused with kFilenameExcedRange.
    EXPECT_EQ(CreateDirectoryTree(u"C:\\A\\B\\C\\"), error::kSuccess);
    EXPECT_TRUE(std::filesystem::is_directory(drive_ / "C/A/B/C"));
    EXPECT_EQ(CreateDirectoryTree(u"C:\\A\\B\\C"), error::kSuccess);
    Write("F/file");
    EXPECT_NE(CreateDirectoryTree(u"C:\\F\\file\\x"), error::kSuccess);
    EXPECT_EQ(CreateDirectoryTree(u"C:\\" + std::u16string(257, u'x')), error::kFilenameExcedRange);
}

TEST(AgentService, StartWaitsForCheckpointProgress) {
    struct Case {
        std::string name;
        uint32_t pendingPolls;
        bool hangs;
        uint32_t waitHint;
        bool started;
        Status failure;
        uint32_t secondsWaited;  // on the PC's clock: no real time passes
    };
    // Five pending polls with a 2000 ms hint end after 4 seconds of clock time. With no checkpoint
    // progress the start gives up with kServiceRequestTimeout after 30 seconds for a 2000 ms hint,
    // and after 45 seconds for a 45000 ms hint.
    const Case cases[] = {
        {"runs at once", 0, false, 0, true, error::kSuccess, 0},
        {"pending for 5 polls", 5, false, 2000, true, error::kSuccess, 4},
        {"no progress, short hint", 0, true, 2000, false, error::kServiceRequestTimeout, 30},
        {"no progress, long hint", 0, true, 45000, false, error::kServiceRequestTimeout, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPc pc;
        platform::host::MachineService service;
        service.name = u"Agent";
        service.imagePath = u"C:\\A\\agent.exe";
        service.startPendingPolls = c.pendingPolls;
        service.startHangs = c.hangs;
        service.waitHint = c.waitHint;
        pc.machine.serviceManager.services.push_back(service);
        uint32_t before = platform::clock().GetTickCount();
        // Seeded with 99 so every case, kSuccess included, proves the failure code is written.
        Status failure{99};
        EXPECT_EQ(StartServiceAndWait(u"Agent", &failure), c.started);
        EXPECT_EQ(failure, c.failure);
        // Tick counts are milliseconds; the unsigned difference is cut to whole seconds.
        EXPECT_EQ((platform::clock().GetTickCount() - before) / 1000, c.secondsWaited);
    }
}

TEST(AgentService, ExistsAndFolder) {
    test::TestPc pc;
    // Before any service is added the answer is kServiceDoesNotExist.
    EXPECT_EQ(ServiceExists(u"Agent"), error::kServiceDoesNotExist);
    platform::host::MachineService service;
    service.name = u"Agent";
    service.imagePath = u"\"C:\\My Agent\\bin\\agent.exe\" -service C:\\other\\x";
    pc.machine.serviceManager.services.push_back(service);
    // Names match regardless of letter case, and a present service gives kServiceAlreadyExists.
    EXPECT_EQ(ServiceExists(u"AGENT"), kServiceAlreadyExists);
    // A quoted image path gives the folder of its quoted program, whatever paths follow in the
    // arguments.
    EXPECT_EQ(GetServiceFolder(u"agent"), u"C:\\My Agent\\bin\\");
    pc.machine.serviceManager.services[0].imagePath = u"C:\\Agent\\agent.exe -service";
    EXPECT_EQ(GetServiceFolder(u"agent"), u"C:\\Agent\\");
    // An image path of 523 characters gives an empty folder.
    pc.machine.serviceManager.services[0].imagePath = u"C:\\" + std::u16string(520, u'x');
    EXPECT_EQ(GetServiceFolder(u"agent"), u"");
    // An error from opening the service manager comes back as ServiceExists's own result.
    pc.machine.serviceManager.openError = error::kAccessDenied;
    EXPECT_EQ(ServiceExists(u"Agent"), error::kAccessDenied);
}

// An unquoted image path runs the program of the shortest text ending at a blank, or at the
// end, that names an existing file (".exe" implied), as the service manager starts it.
TEST(AgentService, UnquotedImagePathsReadAsTheServiceManagerReadsThem) {
    struct Case {
        std::u16string imagePath;
        std::vector<std::string> files;  // on C:
        std::u16string folder;
    };
    // A folder named Program is skipped, as it is not a file, while a Program.exe file wins before
    // the longer path. "agent" finds agent.exe. With no file at all, the first blank-ended text,
    // C:\Program, is used, giving "C:\\".
    const Case cases[] = {
        {u"C:\\Program Files\\Agent\\agent.exe -service",
         {"Program Files/Agent/agent.exe"},
         u"C:\\Program Files\\Agent\\"},
        {u"C:\\Program Files\\Agent\\agent -service",
         {"Program Files/Agent/agent.exe"},
         u"C:\\Program Files\\Agent\\"},
        {u"C:\\Program Files\\My Agent\\agent.exe",
         {"Program Files/My Agent/agent.exe"},
         u"C:\\Program Files\\My Agent\\"},
        {u"C:\\Program Files\\Agent\\agent.exe -service",
         {"Program/readme.txt", "Program Files/Agent/agent.exe"},
         u"C:\\Program Files\\Agent\\"},
        {u"C:\\Program Files\\Agent\\agent.exe -service",
         {"Program.exe", "Program Files/Agent/agent.exe"},
         u"C:\\"},
        {u"C:\\Program Files\\Agent\\agent.exe -service", {}, u"C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.imagePath));
        test::TestPc pc;
        // Each case gets a new PC, and its files go under the drive's C folder.
        std::filesystem::path drive = pc.UseDrive();
        for (const std::string& file : c.files) {
            std::filesystem::create_directories((drive / "C" / file).parent_path());
            std::ofstream(drive / "C" / file) << file;
        }
        platform::host::MachineService service;
        service.name = u"Agent";
        service.imagePath = c.imagePath;
        pc.machine.serviceManager.services.push_back(service);
        EXPECT_EQ(GetServiceFolder(u"Agent"), c.folder);
    }
}

TEST(HostProfile, ReadsAsWindowsDoes) {
    // Sections and keys match regardless of letter case, and a second [setup] header is searched
    // too. Blanks around a value are cut and one matching pair of outer double or single quotes is
    // removed, while an unmatched quote stays. A key asked for in the wrong section gives nullopt.
    const std::u16string ini =
        u"; comment\r\n[Setup]\r\n  Intel =  \"msiexec /i \"a.msi\"\"  \r\nEmpty=\r\n"
        u"Quoted='x'\r\nHalf=\"x\r\n[setup]\r\nLater=1\r\n[Options]\r\nUpgrade= 12abc\r\n"
        u"Hex=0x10\r\nMinus=-5\r\n";
    using platform::host::FindProfileValue;
    EXPECT_EQ(FindProfileValue(ini, u"SETUP", u"intel"), u"msiexec /i \"a.msi\"");
    EXPECT_EQ(FindProfileValue(ini, u"Setup", u"Empty"), u"");
    EXPECT_EQ(FindProfileValue(ini, u"Setup", u"Quoted"), u"x");
    EXPECT_EQ(FindProfileValue(ini, u"Setup", u"Half"), u"\"x");
    EXPECT_EQ(FindProfileValue(ini, u"Setup", u"Later"), u"1");
    EXPECT_EQ(FindProfileValue(ini, u"Setup", u"Upgrade"), std::nullopt);
    // ProfileNumber reads leading digits and stops at "abc". It takes 0x as hex and wraps a minus
    // value into uint32_t.
    EXPECT_EQ(platform::host::ProfileNumber(*FindProfileValue(ini, u"Options", u"Upgrade")), 12u);
    EXPECT_EQ(platform::host::ProfileNumber(*FindProfileValue(ini, u"Options", u"Hex")), 16u);
    EXPECT_EQ(platform::host::ProfileNumber(*FindProfileValue(ini, u"Options", u"Minus")),
              static_cast<uint32_t>(-5));
}

TEST(HostProfile, ValuesLongerThanTheBufferAreRefused) {
    test::TestPc pc;
    std::filesystem::path drive = pc.UseDrive();
    std::filesystem::create_directories(drive / "C/Windows");
    // A relative ini name is looked for in C:\Windows.
    std::ofstream(drive / "C/Windows/setup.ini")
        << "[Setup]\r\nServiceName=" << std::string(255, 'n')
        << "\r\nLong=" << std::string(256, 'n') << "\r\n";
    std::u16string value;
    // 255 characters, one short of the 256 buffer, fit; 256 characters are refused with
    // kFilenameExcedRange.
    EXPECT_EQ(ReadSetupValue(u"setup.ini", u"Setup", u"ServiceName", 256, value), error::kSuccess);
    EXPECT_EQ(value.size(), 255u);
    EXPECT_EQ(ReadSetupValue(u"setup.ini", u"Setup", u"Long", 256, value),
              error::kFilenameExcedRange);
    // A missing file is no error: kSuccess with an empty value.
    EXPECT_EQ(ReadSetupValue(u"C:\\missing.ini", u"Setup", u"Long", 256, value), error::kSuccess);
    EXPECT_EQ(value, u"");
}

}  // namespace
}  // namespace orbhelm
