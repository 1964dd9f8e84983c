// The two Windows builds as the agent meets them: the 32-bit Orbhelm.exe under WOW64 hands the
// whole run to Orbhelm64.exe beside it; on 32-bit Windows it runs the mode itself with the keys
// of the 32-bit build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

// End-to-end tests that start the program in a copied machine folder and check what it does from
// outside: its exit code, its trace lines, the processes it started and the files it copied. The
// WOW64 tests run the 32-bit program from the (x86) folder against a programs.json that describes
// Orbhelm64.exe. They check that the argument text reaches the child unchanged and that the
// child's exit code comes back. The build tests write a machine.json that names the Windows bit
// width and the program path, then run SETUP or MGMTSETUP and check that the installer key and the
// package folder match that build.
constexpr char kWow64Folder[] = "C:\\Program Files (x86)\\Brenlow\\Brenlow Agent\\";
constexpr char kOobFolder[] = "C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\";
// The same folder as kOobFolder, given as a path inside the machine copy: files written under this
// tree are the ones the run finds at kOobFolder, and the copy destination is listed from here too.
constexpr char kOobTree[] = "drive/C/Program Files/Brenlow/Brenlow Agent/Plugins/OOB/";

// Only adds the quotes and escapes nothing, which is enough for these paths: they contain blanks
// ("Program Files") but no quotes.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A 64-bit program that answers the argument text `arguments` alone, with `exitCode`.
void Install64BitProgram(const MachineCopy& machine, const std::string& arguments,
                         int64_t exitCode) {
    // The image is the full path beside the 32-bit program; the launch-error test below shows that
    // a program of the same name in another folder is not started.
    nlohmann::json entry = {{"image", std::string(kWow64Folder) + "Orbhelm64.exe"},
                            {"arguments", arguments},
                            {"exitCode", exitCode}};
    // Write replaces the whole file, so each case sees only its own single entry and nothing left
    // over from the case before.
    machine.Write("programs.json", nlohmann::json::array({entry}).dump());
}

TEST(Wow64HandOverEndToEnd, RunsThe64BitProgramWithTheSameArgumentsAndReturnsItsExitCode) {
    struct Case {
        std::string arguments;  // the argument text, as the agent wrote it
        int64_t childExitCode;  // as programs.json gives it
        int32_t exitCode;       // as Windows reports the 32-bit program's
    };
    // The last four rows show how the 64-bit child's exit code comes back as the 32-bit program's
    // signed 32-bit code: 4294967295 becomes -1, and 3221225477 - 4294967296 gives -1073741819.
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 is not an int, so
    // its negation would be a narrowing error inside the braces.
    const Case cases[] = {
        {"/MODE=DISCOVERY -holdqueue", 0, 0},
        {"/MODE=TASK /FILE=\"C:\\Task Files\\get.xml\" /OUT=\"C:\\Task Files\\out.xml\"", -6, -6},
        {"/MODE=MGMTSETUP /FILE=\"C:\\Setup\\mgmt-setup.ini\"", 20010, 20010},
        // The 32-bit program parses nothing: what its own parser would refuse goes over too.
        {"/MODE= DISCOVERY", 1, 1},
        {"/FILE=C:\\t.xml /MODE=TASK", 1639, 1639},
        // Blanks inside and at the end, and characters beyond ASCII, stay as they were.
        {"-mode:task   /FILE=\"C:\\Tâches\\t.xml\"  /OUT  ", -1, -1},
        {"", 1, 1},
        {"/MODE=DISCOVERY", 2147483647, 2147483647},
        {"/MODE=DISCOVERY", -2147483648LL, -2147483647 - 1},
        {"/MODE=DISCOVERY", 3221225477LL, -1073741819},  // 0xC0000005 as the child ended
        {"/MODE=DISCOVERY", 4294967295LL, -1},
    };
    // One machine copy serves every case; only programs.json changes between them.
    MachineCopy machine("wow64-handover");
    const std::string program = std::string(kWow64Folder) + "Orbhelm.exe";
    const std::string program64 = std::string(kWow64Folder) + "Orbhelm64.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments + " -> " + std::to_string(c.childExitCode));
        Install64BitProgram(machine, c.arguments, c.childExitCode);
        // RunCommandLine passes the text as one raw command line, so blanks, order and an empty
        // argument text reach the program exactly as written, with no splitting.
        ProgramRun run = RunCommandLine(machine, Quoted(program) + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Nothing of its own after the hand-over: no start line, no "Leave" line.
        EXPECT_EQ(run.trace, std::vector<std::u16string>{u"Launching 64-bit Orbhelm\n"});
        // Exactly one process may be started: the 64-bit program, and nothing after it.
        EXPECT_EQ(run.commands.size(), 1u);
        // This guard keeps a failed size check from turning into an out-of-range read of
        // commands[0].
        if (!run.commands.empty()) {
            EXPECT_EQ(run.commands[0]["application"], program64);
            // The child gets its own quoted path, one blank, and then the argument text byte for
            // byte. With the empty case that leaves a trailing blank, the same as in the parent's
            // command line.
            EXPECT_EQ(run.commands[0]["commandLine"], Quoted(program64) + " " + c.arguments);
        }
    }
}

TEST(Wow64HandOverEndToEnd, AnswersTheLaunchErrorWhenThe64BitProgramCannotStart) {
    struct Case {
        std::string name;
        std::string programs;  // programs.json
        int32_t exitCode;
    };
    // Each start error number becomes both the exit code and the number in the trace. A missing or
    // misplaced program gives 2, which is the same code a real "file not found" start failure
    // gives.
    const Case cases[] = {
        {"missing", "[]", 2},
        {"needs elevation",
         R"([{"image": "C:\\Program Files (x86)\\Brenlow\\Brenlow Agent\\Orbhelm64.exe",
              "startError": 740}])",
         740},
        {"not a program",
         R"([{"image": "C:\\Program Files (x86)\\Brenlow\\Brenlow Agent\\Orbhelm64.exe",
              "startError": 193}])",
         193},
        // Only the program beside it will do: one of that name elsewhere is not started.
        {"elsewhere only", R"([{"image": "C:\\Windows\\System32\\Orbhelm64.exe", "exitCode": 0}])",
         2},
    };
    // The cases share one copy; each rewrites programs.json before its run.
    MachineCopy machine("wow64-handover");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.Write("programs.json", c.programs);
        // RunProgram takes separate arguments, unlike RunCommandLine; only the start failure
        // matters here, not the argument text.
        ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The trace has exactly two lines, so the program writes nothing more after the failed
        // launch, not even a "Leave" line.
        EXPECT_EQ(run.trace, (std::vector<std::u16string>{
                                 u"Launching 64-bit Orbhelm\n",
                                 u"Error on launching 64-bit Orbhelm: " +
                                     FromUtf8(std::to_string(c.exitCode)) + u"\n",
                             }));
    }
}

// Creates the parent folders first so deep tree paths can be written into a fresh copy. Binary
// mode keeps the "\r\n" line ends as written.
void WriteFile(const MachineCopy& machine, const std::string& relative, const std::string& text) {
    fs::path path = machine.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Collects the names of the folder's direct entries into a set, so order does not matter and extra
// or missing files show up in the comparison. directory_iterator throws if the folder does not
// exist.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Which Windows the PC runs, and so which build of the program runs there.
struct Windows {
    // Used only as the SCOPED_TRACE label.
    std::string name;
    int windowsBits;
    std::string program;  // its full path

    // The machine.json a run reads: format 1 plus the bit width and the program path. There is no
    // wow64 key, so neither build takes the hand-over path.
    std::string MachineJson() const {
        return nlohmann::json{{"format", 1}, {"windowsBits", windowsBits}, {"programPath", program}}
            .dump();
    }
};

// Both builds run from the OOB plugin folder, not from the (x86) folder used by the hand-over
// tests.
const Windows kWindows64 = {"64-bit Windows", 64, std::string(kOobFolder) + "Orbhelm64.exe"};
const Windows kWindows32 = {"32-bit Windows", 32, std::string(kOobFolder) + "Orbhelm.exe"};

TEST(WindowsBuildsEndToEnd, SetupReadsTheInstallerOfItsBuild) {
    struct Case {
        const Windows& windows;
        std::u16string key;
        int32_t exitCode;  // the installer's
    };
    // The installers' exit codes differ (32 and 64), so the run's exit code alone shows which
    // command from setup.ini was started: Intel runs setup32.exe, Intel64 runs setup64.exe.
    const Case cases[] = {
        {kWindows64, u"Intel64", 64},
        {kWindows32, u"Intel", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows.name);
        // A fresh copy for each case, because machine.json decides the build.
        MachineCopy machine("intel-asf-setup");
        machine.Write("machine.json", c.windows.MachineJson());
        machine.Write("programs.json", R"([{"image": "setup32.exe", "exitCode": 32},
                                           {"image": "setup64.exe", "exitCode": 64}])");
        WriteFile(machine, std::string(kOobTree) + "setup.ini",
                  "[Setup]\r\nIntel=setup32.exe /q\r\nIntel64=setup64.exe /q\r\n");
        ProgramRun run =
            RunCommandLine(machine, Quoted(c.windows.program) + " /MODE=SETUP /FILE=\"" +
                                        kOobFolder + "setup.ini\"");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.Traced(u"Setup key: " + c.key));
        // The build under test runs the mode itself and must not hand over.
        EXPECT_FALSE(run.Traced(u"Launching 64-bit Orbhelm\n"));
        // The last trace line repeats the installer's exit code as the program's own.
        EXPECT_EQ(run.trace.back(),
                  u"Leave the Orbhelm with " + FromUtf8(std::to_string(c.exitCode)));
    }
}

TEST(WindowsBuildsEndToEnd, ManagementSetupCopiesThePackageOfItsBuild) {
    struct Case {
        const Windows& windows;
        std::u16string sourceFolder;
        std::set<std::string> copied;
    };
    const std::u16string oob = FromUtf8(kOobFolder);
    // The Windows paths are built from kOobFolder as UTF-16, the same form as the traced location
    // folder.
    const Case cases[] = {
        {kWindows64,
         oob + u"BroadcomAgent\\",
         {"BrcmMgmtAgent.dll", "BrcmMgmtAgent.exe", "agent.cfg"}},
        {kWindows32, oob + u"BroadcomAgent32\\", {"BrcmMgmtAgent.exe", "agent32.cfg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows.name);
        MachineCopy machine("broadcom-agent-setup");
        machine.Write("machine.json", c.windows.MachineJson());
        WriteFile(machine, std::string(kOobTree) + "BroadcomAgent32/BrcmMgmtAgent.exe", "x86");
        WriteFile(machine, std::string(kOobTree) + "BroadcomAgent32/agent32.cfg", "[Agent]\r\n");
        // The plain LocationFolder and CopyListFiles keys go with the 32-bit build, and the keys
        // ending in 64 go with the 64-bit build, as the case table expects.
        WriteFile(machine, std::string(kOobTree) + "mgmt-setup.ini",
                  "[Setup]\r\nServiceName=BrcmMgmtAgent\r\nDestinationPath=%sBroadcom\r\n"
                  "ServiceInstallCmd=BrcmMgmtAgent.exe -install\r\n"
                  "ServiceRemoveCmd=BrcmMgmtAgent.exe -remove\r\n"
                  "LocationFolder=%sBroadcomAgent32\r\n"
                  "CopyListFiles=BrcmMgmtAgent.exe,agent32.cfg\r\n"
                  "LocationFolder64=%sBroadcomAgent\r\n"
                  "CopyListFiles64=BrcmMgmtAgent.exe,BrcmMgmtAgent.dll,agent.cfg\r\n");
        ProgramRun run =
            RunCommandLine(machine, Quoted(c.windows.program) + " /MODE=MGMTSETUP /FILE=\"" +
                                        kOobFolder + "mgmt-setup.ini\"");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.Traced(u"Setup location folder: " + c.sourceFolder));
        // The copy goes to the Broadcom folder of the tree, and its listing must match the build's
        // copy list exactly.
        EXPECT_EQ(Listing(machine.path() / kOobTree / "Broadcom"), c.copied);
        EXPECT_EQ(run.trace.back(), u"Leave the Orbhelm with 0");
    }
}

// machine.json itself is checked: a contradictory or unknown setting ends the process with status
// 125 and names the offending key on standard error.
TEST(WindowsBuildsEndToEnd, MachineFolderKnowsNoWow64On32BitWindows) {
    MachineCopy machine;
    machine.Write("machine.json", R"({"format": 1, "windowsBits": 32, "wow64": true})");
    ProgramRun run = RunProgram(machine, {"/MODE=MGMTUPGRADE"});
    // processStatus is the process's own status, checked here instead of the mode's exit code.
    EXPECT_EQ(run.processStatus, 125);
    EXPECT_NE(run.standardError.find("\"wow64\": 32-bit Windows has no WOW64"), std::string::npos)
        << run.standardError;

    // A bit width of 16 is refused as well.
    machine.Write("machine.json", R"({"format": 1, "windowsBits": 16})");
    run = RunProgram(machine, {"/MODE=MGMTUPGRADE"});
    EXPECT_EQ(run.processStatus, 125);
    EXPECT_NE(run.standardError.find("\"windowsBits\""), std::string::npos) << run.standardError;
}

}  // namespace
}  // namespace orbhelm::test
