// The setup modes on the sample machines, as the agent's installer runs them: exit code, the
// trace after detection, the commands started, and the machine folder after the run (installed
// products, services, the agent's folder, deletions left for the next start of Windows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

// The plugin folder as a path inside the machine copy, where the ini files, the package and the
// agent's folders are written; the trailing slash lets a file name be appended directly, as in
// kOob + "setup.ini".
constexpr char kOob[] = "drive/C/Program Files/Brenlow/Brenlow Agent/Plugins/OOB/";
// The same folder as the program under test names it, in Windows form with a trailing backslash;
// expected traces and commands are built from this text.
constexpr char16_t kOobPath[] = u"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\";
// The code the built package carries and the key under which products.json records an installed
// version; kUninstall spells the same code out, so the two must stay equal.
constexpr char kProductCode[] = "{6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B}";

// Appends a Windows path below the plugin folder: Oob(u"Intel\\IntelASF.msi") gives the package's
// full path as the program reports it.
std::u16string Oob(std::u16string_view rest) { return kOobPath + std::u16string(rest); }

// Missing parent folders are created first, so a test can write deep paths into a fresh copy;
// binary mode keeps the "\r\n" line ends of the ini texts unchanged.
void WriteFile(const MachineCopy& machine, const std::string& relative, const std::string& text) {
    fs::path path = machine.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes; a missing file gives an empty string, because the failed stream
// yields an empty iterator range.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An empty or missing file gives a null json instead of a parse exception; indexing that null with
// operator[] turns it into an object, so callers may index a file that does not exist.
nlohmann::json ReadJson(const MachineCopy& machine, const std::string& name) {
    std::string text = ReadFile(machine.path() / name);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// The names below a folder of the machine, links shown as "name -> target".
std::set<std::string> Listing(const MachineCopy& machine, const std::string& relative) {
    // The names are collected in a set, so comparisons ignore the order in which the directory
    // iterator returns them.
    std::set<std::string> names;
    fs::path folder = machine.path() / relative;
    // symlink_status counts a dangling link as present; a folder that does not exist gives an
    // empty set instead of an exception from the iterator.
    if (!fs::exists(fs::symlink_status(folder))) {
        return names;
    }
    // The iterator does not follow directory links by default, so a link to a folder is listed as
    // one "name -> target" entry and the folder it leads to is not listed below it.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // generic_string gives forward slashes, so nested names read like "logs/agent.log".
        std::string name = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_symlink()) {
            // The stored target is appended as it was written; links made from absolute paths
            // therefore show the copy's own path, as LinksAndAliasesOfProtectedFolders expects.
            name += " -> " + fs::read_symlink(entry.path()).generic_string();
        }
        names.insert(name);
    }
    return names;
}

// Builds the installer's command line: the quoted program path, /MODE= and a quoted /FILE= naming
// the ini file in the plugin folder. Mode "SETUP" with "setup.ini" gives "...\OOB\Orbhelm64.exe"
// /MODE=SETUP /FILE="...\OOB\setup.ini".
ProgramRun RunSetupMode(const MachineCopy& machine, const std::string& mode, const std::string& ini,
                        const RunSettings& settings = {}) {
    return RunCommandLine(
        machine,
        "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\Orbhelm64.exe\" "
        "/MODE=" +
            mode + " /FILE=\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\" + ini +
            "\"",
        settings);
}

// The trace after the last line that starts with `marker`.
std::vector<std::u16string> TraceAfter(const ProgramRun& run, std::u16string_view marker) {
    size_t start = 0;
    for (size_t i = 0; i < run.trace.size(); ++i) {
        if (run.trace[i].starts_with(marker)) {
            start = i + 1;
        }
    }
    return {run.trace.begin() + static_cast<std::ptrdiff_t>(start), run.trace.end()};
}

// Each command as it was started: the application name must be the quoted first word.
std::vector<std::u16string> Commands(const ProgramRun& run) {
    std::vector<std::u16string> lines;
    for (const nlohmann::json& command : run.commands) {
        // The command line is kept in UTF-16, so it compares directly with the expected texts
        // built from kOobPath.
        std::u16string line = FromUtf8(command["commandLine"].get<std::string>());
        // The text up to and including the second quote must be the quoted application name. A
        // line without a closing quote gives find() == npos, npos + 1 wraps to 0 and the prefix is
        // empty, so the expectation fails.
        EXPECT_EQ(u"\"" + FromUtf8(command["application"].get<std::string>()) + u"\"",
                  line.substr(0, line.find(u'"', 1) + 1));
        lines.push_back(line);
    }
    return lines;
}

// The shell reports 0 only when command -v finds the tool on the search path; its output is
// discarded. Tests that build packages skip when this is false.
bool HaveWixl() { return std::system("command -v wixl >/dev/null 2>&1") == 0; }

// A package of the test agent built with wixl, at the place the setup ini file names.
void BuildPackage(const MachineCopy& machine, const std::string& productCode,
                  const std::string& version) {
    // The build folder is a sibling of the copy, named by appending ".package" to the copy's path,
    // and it is removed once the build ends.
    fs::path work = machine.path().string() + ".package";
    fs::create_directories(work);
    // The build runs with this folder as its current folder, so relative file names in the package
    // source resolve here.
    std::ofstream(work / "agent.txt") << "agent " << version << "\n";
    // This is where "%sIntel\\IntelASF.msi" of the setup ini points once the program puts the
    // plugin folder in place of "%s".
    fs::path package = machine.path() / kOob / "Intel" / "IntelASF.msi";
    fs::create_directories(package.parent_path());
    // The product code and version go in as defines of the package source; every path is
    // single-quoted for the shell, because the plugin folder holds blanks.
    std::string command = "cd '" + work.string() + "' && wixl -D ProductCode='" + productCode +
                          "' -D Version='" + version + "' -o '" + package.string() + "' '" +
                          ORBHELM_SOURCE_DIR + "/examples/packages/intel-asf-agent.wxs'";
    // A failed build is reported with its command text, but the test continues, and the run then
    // finds no usable package.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(work);
}

// The expected install command: msiexec by its full System32 path, quoted, and the package path
// quoted as the ini writes it.
const std::u16string kInstall =
    u"\"C:\\Windows\\System32\\msiexec.exe\" /i \"" + Oob(u"Intel\\IntelASF.msi") + u"\" /q";
// The expected uninstall command, by product code with reboot suppressed; it names the same code
// as kProductCode.
const std::u16string kUninstall =
    u"\"C:\\Windows\\System32\\msiexec.exe\" /x {6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B} /q "
    u"REBOOT=\"ReallySuppress\" REBOOTPROMPT=\"S\"";

// Each case starts from a fresh copy with its own ini options, installed version and package, and
// checks whether the run uninstalls and installs or leaves the product as it was.
TEST(SetupEndToEnd, InstalledProductDecidesTheInstaller) {
    if (!HaveWixl()) {
        GTEST_SKIP() << "wixl is not installed";
    }
    struct Case {
        std::string name;
        std::string intel64;  // the installer command of the ini file
        std::string options;
        std::string installed;  // the installed version, or none
        std::string productCode;
        std::string packageVersion;
        int32_t exitCode;
        std::vector<std::u16string> trace;  // after "Setup value: ..."
        std::vector<std::u16string> commands;
        std::string versionAfter;  // none: not installed
    };
    // "%s" is replaced by the plugin folder. Only a quoted package path lets the program find and
    // read the package before deciding; the last case leaves it unquoted.
    const std::string quoted = "msiexec /i \"%sIntel\\IntelASF.msi\" /q";
    // The trace line with the package's code and version; each case appends the version and the
    // two options as read.
    const std::u16string product = u"Product {6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B} version: ";
    const std::u16string run = u"Running setup: " + kInstall;
    const Case cases[] = {
        {"same version",
         quoted,
         "Upgrade=1\r\nDowngrade=1",
         "1.2.3",
         kProductCode,
         "1.2.3",
         0,
         {product + u"1.2.3, AllowUpgrade:1, AllowDowngrade:1\n",
          u"Installed product version detected: 1.2.3\n"},
         {},
         "1.2.3"},
        {"upgrade allowed",
         quoted,
         "Upgrade=1",
         "1.2.3",
         kProductCode,
         "1.3.0",
         0,
         {product + u"1.3.0, AllowUpgrade:1, AllowDowngrade:0\n",
          u"Installed product version detected: 1.2.3\n", u"Uninstall current product version\n",
          run},
         {kUninstall, kInstall},
         "1.3.0"},
        {"upgrade not allowed",
         quoted,
         "Upgrade=0",
         "1.2.3",
         kProductCode,
         "1.3.0",
         0,
         {product + u"1.3.0, AllowUpgrade:0, AllowDowngrade:0\n",
          u"Installed product version detected: 1.2.3\n"},
         {},
         "1.2.3"},
        {"downgrade allowed",
         quoted,
         "Downgrade=1",
         "2.0.0",
         kProductCode,
         "1.9.9",
         0,
         {product + u"1.9.9, AllowUpgrade:0, AllowDowngrade:1\n",
          u"Installed product version detected: 2.0.0\n", u"Uninstall current product version\n",
          run},
         {kUninstall, kInstall},
         "1.9.9"},
        {"downgrade not allowed",
         quoted,
         "Upgrade=1",
         "2.0.0",
         kProductCode,
         "1.9.9",
         0,
         {product + u"1.9.9, AllowUpgrade:1, AllowDowngrade:0\n",
          u"Installed product version detected: 2.0.0\n"},
         {},
         "2.0.0"},
        {"numbers, not texts",
         quoted,
         "Upgrade=1",
         "1.9.0",
         kProductCode,
         "1.10.0",
         0,
         {product + u"1.10.0, AllowUpgrade:1, AllowDowngrade:0\n",
          u"Installed product version detected: 1.9.0\n", u"Uninstall current product version\n",
          run},
         {kUninstall, kInstall},
         "1.10.0"},
        {"fourth part ignored",
         quoted,
         "Upgrade=1\r\nDowngrade=1",
         "1.2.3.4",
         kProductCode,
         "1.2.3.9",
         0,
         {product + u"1.2.3.9, AllowUpgrade:1, AllowDowngrade:1\n",
          u"Installed product version detected: 1.2.3.4\n"},
         {},
         "1.2.3.4"},
        {"missing parts are 0",
         quoted,
         "Upgrade=1",
         "1.2",
         kProductCode,
         "1.2.0",
         0,
         {product + u"1.2.0, AllowUpgrade:1, AllowDowngrade:0\n",
          u"Installed product version detected: 1.2\n"},
         {},
         "1.2"},
        {"nothing installed",
         quoted,
         "",
         "",
         kProductCode,
         "1.2.3",
         0,
         {product + u"1.2.3, AllowUpgrade:0, AllowDowngrade:0\n",
          u"No installed product detected\n", run},
         {kInstall},
         "1.2.3"},
        {"product code not a braced GUID",
         quoted,
         "Upgrade=1",
         "1.2.3",
         "not-a-guid",
         "1.3.0",
         0,
         {u"Product {NOT-A-GUID} version: 1.3.0, AllowUpgrade:1, AllowDowngrade:0\n",
          u"Product code {NOT-A-GUID} is not a GUID in braces: no uninstall\n", run},
         {kInstall},
         "1.3.0"},
        {"unquoted package path: no version check",
         "msiexec /i %sIntel\\IntelASF.msi /q",
         "",
         "1.2.3",
         kProductCode,
         "1.2.3",
         1619,
         {u"Running setup: \"C:\\Windows\\System32\\msiexec.exe\" /i " +
          Oob(u"Intel\\IntelASF.msi") + u" /q"},
         {u"\"C:\\Windows\\System32\\msiexec.exe\" /i " + Oob(u"Intel\\IntelASF.msi") + u" /q"},
         "1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh copy of the sample, so products.json and programs.json never
        // carry over from an earlier case.
        MachineCopy machine("intel-asf-setup");
        // An empty options text leaves an empty line under [Options], so both flags are read as 0.
        WriteFile(machine, std::string(kOob) + "setup.ini",
                  "[Setup]\r\nIntel64=" + c.intel64 + "\r\n[Options]\r\n" + c.options + "\r\n");
        // An empty object means nothing installed; otherwise one entry under kProductCode holds
        // the installed versionString.
        WriteFile(machine, "products.json",
                  c.installed.empty() ? "{}"
                                      : "{\"" + std::string(kProductCode) +
                                            "\": {\"versionString\": \"" + c.installed + "\"}}");
        // The first effect of the sample's second program entry is given the package version;
        // after an install, the cases expect products.json to hold that version.
        nlohmann::json programs = ReadJson(machine, "programs.json");
        programs[1]["effects"][0]["versionString"] = c.packageVersion;
        // An msiexec.exe entry appended after the sample's entries, which exits 1619; the unquoted
        // case ends with that code.
        programs.push_back({{"image", "msiexec.exe"}, {"exitCode", 1619}});
        WriteFile(machine, "programs.json", programs.dump());
        // The package is rebuilt with the case's own product code, so the "not-a-guid" case gets a
        // package whose code is not a GUID.
        BuildPackage(machine, c.productCode, c.packageVersion);

        // Every case uses the same ini name and mode; only the files written above differ.
        ProgramRun result = RunSetupMode(machine, "SETUP", "setup.ini");
        EXPECT_EQ(result.exitCode, c.exitCode);
        std::vector<std::u16string> trace = c.trace;
        // Every expected trace ends with the leave line, which carries the case's exit code as
        // decimal text.
        trace.push_back(u"Leave the Orbhelm with " + FromUtf8(std::to_string(c.exitCode)));
        EXPECT_EQ(TraceAfter(result, u"Setup value: "), trace);
        EXPECT_EQ(Commands(result), c.commands);
        nlohmann::json products = ReadJson(machine, "products.json");
        // An empty versionAfter means the product must be missing from products.json after the
        // run.
        if (c.versionAfter.empty()) {
            EXPECT_FALSE(products.contains(kProductCode));
        } else {
            EXPECT_EQ(products[kProductCode]["versionString"], c.versionAfter);
        }
    }
}

// Two early ends: a PC detected as another vendor's leaves with 0 before reading the ini, and an
// ini without the Intel64 key leaves with 1. Neither starts a command.
TEST(SetupEndToEnd, EndsEarlyWithoutIntelAsfOrInstallerCommand) {
    {
        // A DASH PC: no ini key is read, nothing runs.
        MachineCopy machine("broadcom-agent-setup");
        // The ini does name an installer, so nothing running shows that this vendor check comes
        // before any ini key is read.
        WriteFile(machine, std::string(kOob) + "setup.ini", "[Setup]\r\nIntel64=setup.exe\r\n");
        ProgramRun run = RunSetupMode(machine, "SETUP", "setup.ini");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(TraceAfter(run, u"Broadcom DASH WMI provider available: "),
                  (std::vector<std::u16string>{
                      u"Detected non Intel vendor. Still returning 0 to continue with ZTC agent "
                      u"install",
                      u"Leave the Orbhelm with 0"}));
        EXPECT_TRUE(run.commands.empty());
    }
    // The key here is "Intel", not "Intel64", so the lookup of Intel64 yields an empty value, as
    // the trace shows.
    MachineCopy machine("intel-asf-setup");
    WriteFile(machine, std::string(kOob) + "setup.ini", "[Setup]\r\nIntel=setup.exe\r\n");
    ProgramRun run = RunSetupMode(machine, "SETUP", "setup.ini");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(TraceAfter(run, u"ASF vendor: "),
              (std::vector<std::u16string>{
                  u"Setup key: Intel64", u"Setup value: ",
                  u"Unable to find value by setup_key for further installation.",
                  u"Possible ,syntax error in ini file. Stop installation at that point because "
                  u"setup package seems to be corrupted.",
                  u"Leave the Orbhelm with 1"}));
    EXPECT_TRUE(run.commands.empty());
}

// Pattern texts are no format strings: "%s" is the folder, "%%" a percent sign, and any other
// directive stays as it is written. The program is started by its full path alone: an unquoted
// path with a blank names the program up to the blank, which is not searched for.
TEST(SetupEndToEnd, PatternsAreNoFormatStrings) {
    // In the first case both "%s" are replaced, "%%TEMP%%" becomes "%TEMP%", and "%d%n%x" stay as
    // written; the program entry below matches the quoted path, so the run ends with 7. In the
    // second, the unquoted path ends at the first blank, "C:\Program" is quoted as the
    // application, nothing matches it, and the run ends with 2.
    struct Case {
        std::string intel64;
        int32_t exitCode;
        std::u16string command;
    };
    const Case cases[] = {
        {"\"%sagent setup.exe\" /log=%%TEMP%%\\%d%n%x.log %s", 7,
         u"\"" + Oob(u"agent setup.exe\" /log=%TEMP%\\%d%n%x.log ") + kOobPath},
        {"%sagent setup.exe /s", 2,
         u"\"C:\\Program\" Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\"
         u"agent setup.exe /s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intel64);
        MachineCopy machine("intel-asf-setup");
        WriteFile(machine, std::string(kOob) + "setup.ini",
                  "[Setup]\r\nIntel64=" + c.intel64 + "\r\n");
        // The sample's programs.json is replaced whole, so the only program that can start is the
        // one at the full path with a blank.
        WriteFile(
            machine, "programs.json",
            R"([{"image": "C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\agent setup.exe", "exitCode": 7}])");
        ProgramRun run = RunSetupMode(machine, "SETUP", "setup.ini");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(Commands(run), std::vector<std::u16string>{c.command});
    }
}

// The destination folder as "%sBroadcom" gives it once "%s" is replaced, with a trailing
// backslash.
const std::u16string kAgentFolder = Oob(u"Broadcom\\");
// The install and remove commands of the ini run from the destination folder, quoted by full path,
// with their argument after the quote.
const std::u16string kRegister = u"\"" + kAgentFolder + u"BrcmMgmtAgent.exe\" -install";
const std::u16string kRemove = u"\"" + kAgentFolder + u"BrcmMgmtAgent.exe\" -remove";
// The destination folder as a path inside the machine copy, for listings and file checks.
const std::string kAgentTree = std::string(kOob) + "Broadcom";

// The trace lines after the provider check. The location folder is shown with "%s" replaced, while
// the destination line shows the ini's raw pattern; Oob(u"\n") yields the plugin folder followed
// by a newline.
std::vector<std::u16string> SetupPrologue() {
    return {u"Founded OOB Agent Install path  is " + Oob(u"\n"),
            u"Setup location folder: " + Oob(u"BroadcomAgent\\"),
            u"Setup destination folder: %sBroadcom"};
}

// The trace of registering the service with kRegister and then starting it, ending with the start
// call succeeding.
std::vector<std::u16string> Registration() {
    return {u"Try to register the service: " + kRegister,
            u"Try to start the service: BrcmMgmtAgent",
            u"Starting service: BrcmMgmtAgent",
            u"SCManager is OK",
            u"OpenService is OK",
            u"StartService is OK ,check the status"};
}

// The first list is taken by value, so the helper can append to it and return it without touching
// the caller's list.
std::vector<std::u16string> Joined(std::vector<std::u16string> first,
                                   const std::vector<std::u16string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Writes the setup ini with fixed service and folder keys and the given copy list; an empty list
// still writes the key with no value.
void WriteMgmtIni(const MachineCopy& machine, const std::string& copyList) {
    WriteFile(machine, std::string(kOob) + "mgmt-setup.ini",
              "[Setup]\r\nServiceName=BrcmMgmtAgent\r\nDestinationPath=%sBroadcom\r\n"
              "ServiceInstallCmd=BrcmMgmtAgent.exe -install\r\n"
              "ServiceRemoveCmd=BrcmMgmtAgent.exe -remove\r\n"
              "LocationFolder64=%sBroadcomAgent\r\nCopyListFiles64=" +
                  copyList + "\r\n");
}

// The first run copies the listed files and registers and starts the service. The second finds
// that service registered from the target folder, copies and runs nothing, and ends with 20010.
TEST(ManagementSetupEndToEnd, RegistersAndStartsTheServiceOnce) {
    MachineCopy machine("broadcom-agent-setup");
    ProgramRun first = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(TraceAfter(first, u"Broadcom DASH WMI provider available: "),
              Joined(Joined(SetupPrologue(), Registration()), {u"Leave the Orbhelm with 0"}));
    EXPECT_EQ(Commands(first), std::vector<std::u16string>{kRegister});
    EXPECT_EQ(Listing(machine, kAgentTree),
              (std::set<std::string>{"BrcmMgmtAgent.dll", "BrcmMgmtAgent.exe", "agent.cfg"}));
    // The copied configuration must keep its "\r\n" line ends byte for byte.
    EXPECT_EQ(ReadFile(machine.path() / kAgentTree / "agent.cfg"), "[Agent]\r\nPort=623\r\n");
    nlohmann::json service = ReadJson(machine, "services.json")["services"]["BrcmMgmtAgent"];
    EXPECT_EQ(service["state"], "running");
    // The service's image path is whatever the register program's effect writes: the quoted agent
    // path with -service.
    EXPECT_EQ(service["imagePath"], "\"" + ToUtf8(kAgentFolder) + "BrcmMgmtAgent.exe\" -service");

    // The second run finds the service in the target folder and copies nothing.
    fs::remove(machine.path() / kAgentTree / "agent.cfg");
    ProgramRun second = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
    EXPECT_EQ(second.exitCode, 20010);
    EXPECT_EQ(TraceAfter(second, u"Broadcom DASH WMI provider available: "),
              Joined(SetupPrologue(),
                     {u"Broadcom Agent service exist", u"Leave the Orbhelm with 20010"}));
    EXPECT_TRUE(second.commands.empty());
    EXPECT_EQ(Listing(machine, kAgentTree),
              (std::set<std::string>{"BrcmMgmtAgent.dll", "BrcmMgmtAgent.exe"}));
}

// The copy list is split on commas. Empty items are skipped, and a leading blank stays part of the
// name, so " notes.txt" is copied under that name. Copying stops at the first failure, which keeps
// the files before it and registers nothing.
TEST(ManagementSetupEndToEnd, CopyLists) {
    struct Case {
        std::string name;
        std::string copyList;
        std::string programs;  // none: the sample's
        int32_t exitCode;
        std::vector<std::u16string> trace;  // after the prologue
        std::vector<std::u16string> commands;
        std::set<std::string> copied;
    };
    // The location folder that the files are copied from, as it appears in the copy-failure trace.
    const std::u16string source = Oob(u"BroadcomAgent\\");
    // "registration fails" gives the register program exit code 1603 and the run ends with it. In
    // "registration cannot start" no program entry exists, so the command is recorded but the
    // trace stops after the attempt and the run ends with 2.
    const Case cases[] = {
        {"empty list", "", "", 0, Registration(), {kRegister}, {}},
        {"doubled commas, a blank kept",
         "BrcmMgmtAgent.exe,,agent.cfg, notes.txt",
         "",
         0,
         Registration(),
         {kRegister},
         {"BrcmMgmtAgent.exe", "agent.cfg", " notes.txt"}},
        {"copy failure",
         "BrcmMgmtAgent.exe,missing.dll,agent.cfg",
         "",
         2,
         {u"Unable to copy file : " + source + u"missing.dll", u"error : 2"},
         {},
         {"BrcmMgmtAgent.exe"}},
        {"registration fails",
         "agent.cfg",
         R"([{"image": "BrcmMgmtAgent.exe", "exitCode": 1603}])",
         1603,
         {u"Try to register the service: " + kRegister, u"Error at register the service: 1603"},
         {kRegister},
         {"agent.cfg"}},
        {"registration cannot start",
         "agent.cfg",
         "[]",
         2,
         {u"Try to register the service: " + kRegister},
         {kRegister},
         {"agent.cfg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine("broadcom-agent-setup");
        WriteMgmtIni(machine, c.copyList);
        // The source file whose name starts with a blank; the doubled-commas case copies it under
        // that exact name.
        WriteFile(machine, std::string(kOob) + "BroadcomAgent/ notes.txt", "notes");
        // An empty programs text keeps the sample's programs.json.
        if (!c.programs.empty()) {
            WriteFile(machine, "programs.json", c.programs);
        }
        ProgramRun run = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(
            TraceAfter(run, u"Setup destination folder: "),
            Joined(c.trace, {u"Leave the Orbhelm with " + FromUtf8(std::to_string(c.exitCode))}));
        EXPECT_EQ(Commands(run), c.commands);
        EXPECT_EQ(Listing(machine, kAgentTree), c.copied);
        // The destination folder exists after every case, even when nothing was copied into it.
        EXPECT_TRUE(fs::is_directory(machine.path() / kAgentTree));
    }
}

// A service registered from another folder is removed first; the target folder goes only when
// the remove command ran and succeeded.
TEST(ManagementSetupEndToEnd, ServiceOfAnotherFolderIsRemovedFirst) {
    // A service registered from C:\Old is found first, and its remove command runs before
    // registration. The old.txt file placed in the target folder shows whether that folder was
    // removed.
    struct Case {
        std::string name;
        std::string programs;
        std::vector<std::u16string> trace;  // after "Broadcom Agent service remove as: ..."
        std::set<std::string> folderAfter;
    };
    // "{folder}" in the image path is filled in when the effect runs, so the registered path
    // points into the target folder.
    const std::string install =
        R"({"image": "BrcmMgmtAgent.exe", "arguments": "-install", "effects": [{"registerService":
           "BrcmMgmtAgent", "imagePath": "\"{folder}BrcmMgmtAgent.exe\" -service"}]})";
    const std::string remove =
        R"({"image": "BrcmMgmtAgent.exe", "arguments": "-remove", "effects": [{"removeService":
           "BrcmMgmtAgent"}]})";
    // In "removed", the target folder is emptied and filled again, so old.txt is gone. In "remove
    // command cannot start", no entry matches -remove, the old service keeps running, the start
    // attempt reports it already running, and old.txt stays.
    const Case cases[] = {
        {"removed",
         "[" + install + "," + remove + "]",
         Registration(),
         {"BrcmMgmtAgent.exe", "agent.cfg"}},
        {"remove command cannot start",
         "[" + install + "]",
         {u"Try to register the service: " + kRegister, u"Try to start the service: BrcmMgmtAgent",
          u"Starting service: BrcmMgmtAgent", u"SCManager is OK", u"OpenService is OK",
          u"StartService is fail!", u"Service already running"},
         {"BrcmMgmtAgent.exe", "agent.cfg", "old.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine("broadcom-agent-setup");
        WriteMgmtIni(machine, "BrcmMgmtAgent.exe,agent.cfg");
        WriteFile(machine, "programs.json", c.programs);
        WriteFile(machine, kAgentTree + "/old.txt", "old");
        // The old service's image path is unquoted and outside the target folder, which makes it
        // another folder's service.
        WriteFile(machine, "services.json",
                  R"({"services": {"BrcmMgmtAgent": {"imagePath": "C:\\Old\\BrcmMgmtAgent.exe",
                      "state": "running"}}})");
        ProgramRun run = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
        // Both cases end with 0, even the one whose remove command could not start.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(TraceAfter(run, u"Setup destination folder: "),
                  Joined(Joined({u"Broadcom Agent service exist",
                                 u"Broadcom Agent service remove as: " + kRemove},
                                c.trace),
                         {u"Leave the Orbhelm with 0"}));
        EXPECT_EQ(Commands(run), (std::vector<std::u16string>{kRemove, kRegister}));
        EXPECT_EQ(Listing(machine, kAgentTree), c.folderAfter);
    }
}

// The agent's service as MGMTSETUP left it, running from the agent's folder.
void InstalledService(const MachineCopy& machine) {
    // Builds the JSON by hand. dump() gives the path as a quoted, escaped JSON string, and
    // substr(1) drops its opening quote, because the raw prefix already ends with one. The image
    // path is unquoted and has no arguments.
    WriteFile(machine, "services.json",
              R"({"services": {"BrcmMgmtAgent": {"imagePath": ")" +
                  nlohmann::json(ToUtf8(kAgentFolder) + "BrcmMgmtAgent.exe").dump().substr(1) +
                  R"(, "state": "running"}}})");
}

// The agent as MGMTSETUP left it, running from its folder, with a log folder of its own.
void InstalledAgent(const MachineCopy& machine) {
    // Each file holds its own name as content; "logs/agent.log" gives the agent's folder a
    // subfolder.
    for (const char* name :
         {"BrcmMgmtAgent.exe", "BrcmMgmtAgent.dll", "agent.cfg", "logs/agent.log"}) {
        WriteFile(machine, kAgentTree + "/" + name, name);
    }
    InstalledService(machine);
}

// Cleanup runs the remove command, deletes the agent's whole folder and its service, and records
// no deletions for the next restart.
TEST(ManagementCleanupEndToEnd, RemovesTheServiceAndItsFolder) {
    MachineCopy machine("broadcom-agent-setup");
    InstalledAgent(machine);
    ProgramRun run = RunSetupMode(machine, "MGMTCLEANUP", "mgmt-setup.ini");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(TraceAfter(run, u"Command line file name: "),
              (std::vector<std::u16string>{u"Founded OOB Agent Install path  is " + Oob(u"\n"),
                                           u"Leave the Orbhelm with 0"}));
    EXPECT_EQ(Commands(run), std::vector<std::u16string>{kRemove});
    EXPECT_FALSE(fs::exists(machine.path() / kAgentTree));
    EXPECT_TRUE(ReadJson(machine, "services.json")["services"].empty());
    // An empty delayed-moves stream shows that every file could be deleted at once.
    EXPECT_TRUE(ReadOutbox(machine, "delayed-moves").empty());
}

// Files another program holds open are deleted when Windows starts again, and so are the
// folders that hold them; the run succeeds.
TEST(ManagementCleanupEndToEnd, FilesInUseWaitForTheRestart) {
    MachineCopy machine("broadcom-agent-setup");
    InstalledAgent(machine);
    // The held files are given in Windows form, backslashes included, as the program names them.
    WriteFile(machine, "files-in-use.json",
              nlohmann::json({ToUtf8(kAgentFolder) + "BrcmMgmtAgent.dll",
                              ToUtf8(kAgentFolder) + "logs\\agent.log"})
                  .dump());
    ProgramRun run = RunSetupMode(machine, "MGMTCLEANUP", "mgmt-setup.ini");
    EXPECT_EQ(run.exitCode, 0);
    // Each delayed move has a null target, which marks a deletion, not a rename.
    std::vector<std::string> delayed;
    for (const nlohmann::json& move : ReadOutbox(machine, "delayed-moves")) {
        EXPECT_TRUE(move["target"].is_null());
        delayed.push_back(move["existing"]);
    }
    std::string folder = ToUtf8(kAgentFolder);
    // Held files come first, then the folders holding them, innermost first: agent.log, then logs,
    // then the agent's folder, so each folder is empty by the time its own deletion is due.
    EXPECT_EQ(delayed,
              (std::vector<std::string>{folder + "BrcmMgmtAgent.dll", folder + "logs\\agent.log",
                                        folder + "logs", folder}));
    // Only what is held and the folders above it stay on disk; every other file and folder was
    // deleted at once.
    EXPECT_EQ(Listing(machine, kAgentTree),
              (std::set<std::string>{"BrcmMgmtAgent.dll", "logs", "logs/agent.log"}));
}

// Each case leaves the whole drive as it was and starts no command. With no service the run ends
// with 1060 and no extra trace; each unusable destination ends with 161 and names the folder. A
// missing key shows as "\\", the empty path with a backslash appended.
TEST(ManagementCleanupEndToEnd, RemovesNothingItMayNot) {
    struct Case {
        std::string name;
        std::string destinationPath;  // none: the key is missing
        bool serviceInstalled;
        int32_t exitCode;
        std::vector<std::u16string> trace;  // after "Founded ..."
    };
    const Case cases[] = {
        {"no service", "%sBroadcom", false, 1060, {}},
        {"no DestinationPath", "", true, 161, {u"Destination folder is not a full path: \\"}},
        {"the drive's root", "C:\\", true, 161, {u"Destination folder is not a full path: C:\\"}},
        {"the Windows folder",
         "C:\\Windows",
         true,
         161,
         {u"Destination folder is not a full path: C:\\Windows\\"}},
        {"a name of dots",
         "%sBroadcom\\..\\..",
         true,
         161,
         {u"Destination folder is not a full path: " + Oob(u"Broadcom\\..\\..\\")}},
        {"Program Files",
         "C:\\Program Files",
         true,
         161,
         {u"Destination folder is not a full path: C:\\Program Files\\"}},
        {"a profile",
         "C:\\Users\\Public",
         true,
         161,
         {u"Destination folder is not a full path: C:\\Users\\Public\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine("broadcom-agent-setup");
        InstalledAgent(machine);
        // The ini holds only the keys cleanup reads, and drops DestinationPath when the case's
        // text is empty.
        WriteFile(
            machine, std::string(kOob) + "mgmt-setup.ini",
            "[Setup]\r\nServiceName=BrcmMgmtAgent\r\n" +
                (c.destinationPath.empty() ? "" : "DestinationPath=" + c.destinationPath + "\r\n") +
                "ServiceRemoveCmd=BrcmMgmtAgent.exe -remove\r\n");
        // Removing services.json leaves no service registered, and ReadJson then yields null, so
        // the final check sees no "services".
        if (!c.serviceInstalled) {
            fs::remove(machine.path() / "services.json");
        }
        // The snapshot lists names only, so the check shows that no file or folder was added,
        // removed or relinked, not that no content changed.
        std::set<std::string> before = Listing(machine, "drive");
        ProgramRun run = RunSetupMode(machine, "MGMTCLEANUP", "mgmt-setup.ini");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(
            TraceAfter(run, u"Founded OOB Agent Install path  is "),
            Joined(c.trace, {u"Leave the Orbhelm with " + FromUtf8(std::to_string(c.exitCode))}));
        EXPECT_TRUE(run.commands.empty());
        EXPECT_EQ(Listing(machine, "drive"), before);
        EXPECT_EQ(ReadJson(machine, "services.json").contains("services"), c.serviceInstalled);
    }
}

// A link inside the folder is removed as a link: what it points to survives.
TEST(ManagementCleanupEndToEnd, LinksAreNotFollowed) {
    // A link to a folder and a link to a file are placed inside the agent's folder; cleanup must
    // delete both links without touching drive/C/Data.
    MachineCopy machine("broadcom-agent-setup");
    InstalledAgent(machine);
    WriteFile(machine, "drive/C/Data/keep.txt", "kept");
    fs::create_directory_symlink(machine.path() / "drive/C/Data",
                                 machine.path() / kAgentTree / "data");
    fs::create_symlink(machine.path() / "drive/C/Data/keep.txt",
                       machine.path() / kAgentTree / "keep-link.txt");
    ProgramRun run = RunSetupMode(machine, "MGMTCLEANUP", "mgmt-setup.ini");
    EXPECT_EQ(run.exitCode, 0);
    // symlink_status makes a leftover link count as existing, even one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(machine.path() / kAgentTree)));
    EXPECT_EQ(ReadFile(machine.path() / "drive/C/Data/keep.txt"), "kept");
}

// The folders an agent's folder must never take with it, each holding a file.
void ProtectedFiles(const MachineCopy& machine) {
    // Each file's content is its own path; once listed, the drive shows whether any of these
    // folders lost a file.
    for (const char* file :
         {"Windows/win.ini", "Windows/System32/kernel32.dll", "Windows/SysWOW64/kernel32.dll",
          "Windows/WinSxS/manifest.xml", "Program Files/Common Files/shared.dll",
          "Users/Public/Desktop/readme.txt", "Users/bob/ntuser.dat", "Data/Agent/agent.cfg"}) {
        WriteFile(machine, std::string("drive/C/") + file, file);
    }
}

// The target folder as the trace shows it: the pattern applied, a backslash appended.
std::u16string TargetFolder(const std::string& destinationPath) {
    // Only a leading "%s" is replaced. "" becomes "\\", "%sBroadcom" becomes the plugin folder
    // plus "Broadcom\\", and "C:\\" stays as it is.
    std::u16string folder = FromUtf8(destinationPath);
    if (folder.starts_with(u"%s")) {
        folder = kOobPath + folder.substr(2);
    }
    return folder.ends_with(u'\\') ? folder : folder + u"\\";
}

// Links and other names of a protected folder end with 161 before anything runs, and every
// file stays where it was; an agent's folder that is a link to a folder of its own goes as a
// link, and what it leads to stays.
TEST(ManagementCleanupEndToEnd, LinksAndAliasesOfProtectedFolders) {
    // Links are made between folders inside drive/C; an empty target makes the link point at
    // drive/C itself.
    struct Link {
        std::string at;  // inside drive/C
        std::string to;  // inside drive/C; empty: C:\ itself
    };
    struct Case {
        std::string name;
        std::string destinationPath;
        std::vector<Link> links;
        int32_t exitCode;
    };
    const std::string agent = "Program Files/Brenlow/Brenlow Agent/Plugins/OOB/Broadcom";
    // Every form that reaches a protected folder, through a link, a UNC or "\\?\" path, a share or
    // an 8.3 name, must end with 161. Only the last case, a link to a folder holding nothing
    // protected, goes ahead and ends with 0.
    const Case cases[] = {
        {"the agent's folder links to System32", "%sBroadcom", {{agent, "Windows/System32"}}, 161},
        {"the agent's folder links to the Windows folder", "%sBroadcom", {{agent, "Windows"}}, 161},
        {"the agent's folder links to a profile", "%sBroadcom", {{agent, "Users/Public"}}, 161},
        {"a link on the way to System32",
         "C:\\Links\\Win\\System32",
         {{"Links/Win", "Windows"}},
         161},
        {"a link on the way to the drive's root",
         "C:\\Links\\Root\\Users",
         {{"Links/Root", ""}},
         161},
        {"a UNC path of this PC", "\\\\localhost\\C$\\Windows\\System32", {}, 161},
        {"a UNC path by the PC's name", "\\\\dc7900-dash\\c$\\Windows\\System32", {}, 161},
        {"a share of this PC", "\\\\127.0.0.1\\System\\Agent\\Broadcom", {}, 161},
        {"the \\\\?\\ form", "\\\\?\\C:\\Windows\\System32", {}, 161},
        {"the \\\\?\\UNC form", "\\\\?\\UNC\\127.0.0.1\\c$\\Windows\\SysWOW64", {}, 161},
        {"the 32-bit system folder", "C:\\Windows\\SysWOW64", {}, 161},
        {"the side-by-side store", "C:\\Windows\\WinSxS", {}, 161},
        {"8.3 names", "C:\\PROGRA~1\\COMMON~1", {}, 161},
        {"the agent's folder links to a folder of its own",
         "%sBroadcom",
         {{agent, "Data/Agent"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine("broadcom-agent-setup");
        ProtectedFiles(machine);
        InstalledService(machine);
        WriteFile(machine, std::string(kOob) + "mgmt-setup.ini",
                  "[Setup]\r\nServiceName=BrcmMgmtAgent\r\nDestinationPath=" + c.destinationPath +
                      "\r\nServiceRemoveCmd=BrcmMgmtAgent.exe -remove\r\n");
        for (const Link& link : c.links) {
            fs::path at = machine.path() / "drive/C" / link.at;
            fs::create_directories(at.parent_path());
            // The link targets are absolute paths inside the copy, so the listings show those
            // paths after " -> ".
            fs::create_directory_symlink(machine.path() / "drive/C" / link.to, at);
        }
        // The snapshot is taken after the links are made, so they are part of what must remain.
        std::set<std::string> before = Listing(machine, "drive");

        ProgramRun run = RunSetupMode(machine, "MGMTCLEANUP", "mgmt-setup.ini");
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 161) {
            EXPECT_EQ(TraceAfter(run, u"Founded OOB Agent Install path  is "),
                      (std::vector<std::u16string>{u"Destination folder is not a full path: " +
                                                       TargetFolder(c.destinationPath),
                                                   u"Leave the Orbhelm with 161"}));
            EXPECT_TRUE(run.commands.empty());
            EXPECT_EQ(Listing(machine, "drive"), before);
        } else {
            EXPECT_EQ(Commands(run), std::vector<std::u16string>{kRemove});
            EXPECT_FALSE(fs::exists(fs::symlink_status(machine.path() / kAgentTree)));
            // Listing names start below "drive", hence "C/". Exactly this one entry, the removed
            // link, may differ; everything else, Data/Agent/agent.cfg included, must be unchanged.
            EXPECT_EQ(before.erase("C/" + agent + " -> " +
                                   (machine.path() / "drive/C/Data/Agent").generic_string()),
                      1u);
            EXPECT_EQ(Listing(machine, "drive"), before);
        }
    }
}

// A destination that is not a folder of its own, two names below a drive or a share, ends the
// run before anything is copied, registered or run.
TEST(ManagementSetupEndToEnd, DestinationMustBeAFullPath) {
    // Each text fails the rule: too short ("C:\\Agent", "\\\\server\\share"), relative or
    // drive-relative ("Agent", "C:Agent\\Broadcom"), rooted without a drive ("\\Agent\\Broadcom"),
    // in "\\?\" form, or climbing with ".." once "%s" is replaced.
    const std::string cases[] = {"",
                                 "\\",
                                 "C:\\",
                                 "C:\\Agent",
                                 "Agent",
                                 "Agent\\Broadcom",
                                 "C:Agent\\Broadcom",
                                 "\\Agent\\Broadcom",
                                 "..\\Agent\\Broadcom",
                                 "\\\\server\\share",
                                 "\\\\?\\C:\\Agent",
                                 "%s..\\Broadcom"};
    for (const std::string& destinationPath : cases) {
        SCOPED_TRACE(destinationPath);
        MachineCopy machine("broadcom-agent-setup");
        WriteFile(machine, std::string(kOob) + "mgmt-setup.ini",
                  "[Setup]\r\nServiceName=BrcmMgmtAgent\r\nDestinationPath=" + destinationPath +
                      "\r\nServiceInstallCmd=BrcmMgmtAgent.exe -install\r\n"
                      "ServiceRemoveCmd=BrcmMgmtAgent.exe -remove\r\n"
                      "LocationFolder64=%sBroadcomAgent\r\n"
                      "CopyListFiles64=BrcmMgmtAgent.exe,BrcmMgmtAgent.dll\r\n");
        // Another folder's service would normally be removed first; its image path unchanged after
        // the run shows the check ends the run before that.
        WriteFile(
            machine, "services.json",
            R"({"services": {"BrcmMgmtAgent": {"imagePath": "C:\\Old\\BrcmMgmtAgent.exe"}}})");
        std::set<std::string> before = Listing(machine, "drive");

        ProgramRun run = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
        EXPECT_EQ(run.exitCode, 161);
        EXPECT_EQ(TraceAfter(run, u"Setup destination folder: "),
                  (std::vector<std::u16string>{
                      u"Destination folder is not a full path: " + TargetFolder(destinationPath),
                      u"Leave the Orbhelm with 161"}));
        EXPECT_TRUE(run.commands.empty());
        EXPECT_EQ(Listing(machine, "drive"), before);
        EXPECT_EQ(ReadJson(machine, "services.json")["services"]["BrcmMgmtAgent"]["imagePath"],
                  "C:\\Old\\BrcmMgmtAgent.exe");
    }
}

// The agent registers its service with an unquoted image path. The service manager runs the
// shortest text up to a blank that names a program, and so does the second run read it.
TEST(ManagementSetupEndToEnd, UnquotedImagePathIsReadAsTheServiceManagerReadsIt) {
    // The path's first blank falls in "Program Files". With the extra program at "C:\Program
    // Files\Brenlow\Brenlow.exe", the text up to the blank in "Brenlow Agent", with ".exe" added,
    // names that program. The service is then read as another folder's, so the second run removes
    // and registers it and ends with 0. Otherwise it reads as the agent's own and ends with 20010.
    struct Case {
        std::string name;
        std::string imagePath;  // {folder}: the agent's folder
        std::string decoy;      // a program on the way of the path, inside drive/C
        int32_t secondExitCode;
        std::vector<std::u16string> secondCommands;
    };
    const Case cases[] = {
        {"quoted", "\"{folder}BrcmMgmtAgent.exe\" -service", "", 20010, {}},
        {"unquoted with blanks", "{folder}BrcmMgmtAgent.exe -service", "", 20010, {}},
        {"unquoted, no arguments", "{folder}BrcmMgmtAgent.exe", "", 20010, {}},
        {"unquoted, a program on the way",
         "{folder}BrcmMgmtAgent.exe -service",
         "Program Files/Brenlow/Brenlow.exe",
         0,
         {kRemove, kRegister}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineCopy machine("broadcom-agent-setup");
        nlohmann::json programs = ReadJson(machine, "programs.json");
        // The first effect of the sample's first program entry sets the image path that the first
        // run registers.
        programs[0]["effects"][0]["imagePath"] = c.imagePath;
        WriteFile(machine, "programs.json", programs.dump());
        if (!c.decoy.empty()) {
            WriteFile(machine, "drive/C/" + c.decoy, "not the agent");
        }
        // The first run is expected to succeed whatever the image path; only the second run's
        // reading of it differs between the cases.
        EXPECT_EQ(RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini").exitCode, 0);

        ProgramRun second = RunSetupMode(machine, "MGMTSETUP", "mgmt-setup.ini");
        EXPECT_EQ(second.exitCode, c.secondExitCode);
        EXPECT_EQ(Commands(second), c.secondCommands);
    }
}

// SETUP with the Intel ASF agent's package as the installer command names it.
void WriteIntelSetup(const MachineCopy& machine) {
    // A quoted package path and Upgrade=1 make the program read the package before deciding.
    WriteFile(machine, std::string(kOob) + "setup.ini",
              "[Setup]\r\nIntel64=msiexec /i \"%sIntel\\IntelASF.msi\" /q\r\n"
              "[Options]\r\nUpgrade=1\r\n");
}

// A package whose bytes were damaged is a package that cannot be read: its properties stay
// empty, so no installed product is found and the installer runs. The program itself never
// crashes, and the private copy it read from is removed.
TEST(SetupEndToEnd, DamagedPackagesNeverCrashSetup) {
    // Sixty damaged copies of one package are run. Each run must leave with 0, report a product
    // line, and leave its temporary folder empty. The counters show that both harmless damage and
    // reader failures occurred.
    if (!HaveWixl()) {
        GTEST_SKIP() << "wixl is not installed";
    }
    MachineCopy machine("intel-asf-setup");
    WriteIntelSetup(machine);
    BuildPackage(machine, kProductCode, "1.3.0");
    fs::path package = machine.path() / kOob / "Intel" / "IntelASF.msi";
    const std::string intact = ReadFile(package);
    ASSERT_FALSE(intact.empty());
    // The program's private copies go to a temporary folder of this test alone.
    struct Folder {
        fs::path path;
        ~Folder() { fs::remove_all(path); }
    } temporaryFolder{machine.path().string() + ".tmp"};
    const fs::path& temporary = temporaryFolder.path;
    fs::create_directories(temporary);
    const std::u16string product = u"Product {6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B} version: ";
    int intactlyRead = 0;  // damage where it does not matter
    int readerFailed = 0;  // damage the library does not survive

    // A fixed seed produces the same sixty damaged packages on every run, so a failure can be
    // repeated.
    std::mt19937 random(19);
    // The positions count bits, not bytes: a 1000-byte package gives 0 to 7999, so any bit of the
    // file may flip.
    std::uniform_int_distribution<size_t> position(0, intact.size() * 8 - 1);
    std::uniform_int_distribution<int> flips(1, 16);
    for (int i = 0; i < 60; ++i) {
        std::string damaged = intact;
        for (int flip = flips(random); flip > 0; --flip) {
            size_t bit = position(random);
            // bit / 8 picks the byte and bit % 8 the bit within it: bit 8003 flips bit 3 of byte
            // 1000. Two flips may hit the same bit and cancel.
            damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        }
        // Truncating before writing replaces the previous damaged bytes; flips never change the
        // length.
        std::ofstream(package, std::ios::binary | std::ios::trunc) << damaged;
        SCOPED_TRACE("package " + std::to_string(i));

        ProgramRun run = RunSetupMode(machine, "SETUP", "setup.ini",
                                      {ORBHELM_BINARY, {"TMPDIR=" + temporary.string()}});
        EXPECT_NE(run.processStatus, -1);
        // The run must have recorded itself exactly once; ASSERT stops the test before a trace
        // from a run that left no record is read.
        ASSERT_EQ(ReadOutbox(machine, "runs").size(), 1u);
        EXPECT_EQ(run.exitCode, 0);
        std::vector<std::u16string> trace = TraceAfter(run, u"Setup value: ");
        ASSERT_GE(trace.size(), 2u);
        EXPECT_TRUE(trace[0].starts_with(u"Product ")) << ToUtf8(trace[0]);
        // A first line showing the built code and 1.3.0 means the damage fell where the reader did
        // not need it.
        intactlyRead += trace[0].starts_with(product + u"1.3.0,") ? 1 : 0;
        // A crash shows as a signal, or in a sanitizer build as the sanitizer's exit code.
        readerFailed +=
            run.standardError.find("cannot be read: the package reader") != std::string::npos ? 1
                                                                                              : 0;
        EXPECT_EQ(trace.back(), u"Leave the Orbhelm with 0");
        // After each run the temporary folder must be empty again, whether or not the reader
        // failed.
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    EXPECT_GT(intactlyRead, 0);
    EXPECT_GT(readerFailed, 0);
}

// Without its package reader the PC has no MSI.DLL: the check cannot run and the installer
// does, as on a Windows without the Windows Installer.
TEST(SetupEndToEnd, NoPackageReaderIsNoMsiDll) {
    // Without the reader, the product line has an empty code and version, no installed product is
    // found, and the install command runs, leaving with 0.
    if (!HaveWixl()) {
        GTEST_SKIP() << "wixl is not installed";
    }
    MachineCopy machine("intel-asf-setup");
    WriteIntelSetup(machine);
    BuildPackage(machine, kProductCode, "1.2.0");
    // The binary is copied alone into a sibling folder; started from there, it does not find its
    // package reader.
    fs::path alone = machine.path().string() + ".program";
    fs::create_directories(alone);
    fs::copy_file(ORBHELM_BINARY, alone / "orbhelm");

    ProgramRun run = RunSetupMode(machine, "SETUP", "setup.ini", {alone / "orbhelm", {}});
    // The copy is removed right after the run, before any expectation can fail, so the folder
    // never outlives the test.
    fs::remove_all(alone);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(TraceAfter(run, u"Setup value: "),
              (std::vector<std::u16string>{
                  u"MSIUtils::LoadLibrary(): YmrLoadLibrary() failed with error 126",
                  u"Product  version: , AllowUpgrade:1, AllowDowngrade:0\n",
                  u"No installed product detected\n", u"Running setup: " + kInstall,
                  u"Leave the Orbhelm with 0"}));
    EXPECT_EQ(Commands(run), std::vector<std::u16string>{kInstall});
}

}  // namespace
}  // namespace orbhelm::test
