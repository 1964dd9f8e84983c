// The setup modes under Wine with the real service control manager and Windows Installer:
// MGMTSETUP copies the double service, registers it with its own install command and starts
// it; MGMTCLEANUP removes it; SETUP's installer step installs packages built with wixl, skips
// the same version and upgrades through msiexec /x.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/mode.h"
#include "common/text.h"
#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup/agent_service.h"
#include "setup/folder_tree.h"

// The Windows Installer's header builds on windows.h.
// clang-format off
#include <msi.h>
// clang-format on

namespace orbhelm {
namespace {

using platform::win32::FromWide;

// The tests leave this folder in place; each SetUp only creates it if absent.
constexpr wchar_t kTestFolder[] = L"C:\\OrbhelmSetupTest";
// The MGMTSETUP test expects its copy here: the folder of the Install Path that SetUp writes,
// C:\OrbhelmSetupTest\OOB\, followed by Agent\, matching DestinationPath "%sAgent".
constexpr wchar_t kAgentFolder[] = L"C:\\OrbhelmSetupTest\\OOB\\Agent\\";
constexpr wchar_t kPluginKey[] =
    L"SOFTWARE\\Brenlow\\Brenlow Agent\\Plugin Objects\\Agents\\OOBAgent";
// The product code of the test packages, used both by InstalledVersion and by the final msiexec
// /x.
constexpr wchar_t kProductCode[] = L"{6B1F2A3C-4D5E-4F60-8A7B-9C0D1E2F3A4B}";

// An unset variable gives an empty string, which callers test to fail or skip.
std::wstring FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::wstring() : wine::WindowsPath(value);
}

// The trailing backslash is kept: "C:\a\b.exe" gives "C:\a\". With no backslash, npos + 1 wraps to
// 0 and the result is empty.
std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The ini file and its section are created by Windows if they do not exist yet.
void WriteSetting(const std::wstring& ini, const wchar_t* section, const wchar_t* key,
                  const std::wstring& value) {
    WritePrivateProfileStringW(section, key, value.c_str(), ini.c_str());
}

// A service that cannot be opened or queried gives 0, which no Windows service state uses, so 0
// reads as "not installed".
DWORD ServiceState(const wchar_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    DWORD state =
        service != nullptr && QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

// Any failure of MsiGetProductInfoW, including a product that is not installed, gives an empty
// string.
std::wstring InstalledVersion() {
    wchar_t version[100] = L"";
    DWORD size = 100;
    return MsiGetProductInfoW(kProductCode, L"VersionString", version, &size) == ERROR_SUCCESS
               ? version
               : L"";
}

// SetUp writes Install Path under the plugin key in the 64-bit view; TearDown deletes that value
// but leaves the key and the test folder.
class SetupUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(kTestFolder, nullptr);
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPluginKey, 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
        const wchar_t installPath[] = L"C:\\OrbhelmSetupTest\\OOB\\OOBAgent.dll";
        // sizeof the array counts its terminating null, as REG_SZ data should.
        RegSetValueExW(key_, L"Install Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(installPath),
                       sizeof installPath);
    }
    void TearDown() override {
        RegDeleteValueW(key_, L"Install Path");
        RegCloseKey(key_);
    }

    // Both the program and the ini path are quoted; only the exit code is returned, the debug
    // output is dropped.
    DWORD RunProgram(const std::wstring& mode, const std::wstring& ini) {
        std::wstring program = FromEnvironment("ORBHELM64_EXE");
        wine::DebugSession session = wine::RunUnderDebugger(L"\"" + program + L"\" /MODE=" + mode +
                                                            L" /FILE=\"" + ini + L"\"");
        EXPECT_TRUE(session.started) << "error " << session.startError;
        return session.exitCode;
    }

    HKEY key_ = nullptr;
};

TEST_F(SetupUnderWine, ManagementAgentIsInstalledStartedAndRemoved) {
    std::wstring agent = FromEnvironment("ORBHELM_TEST_AGENT_EXE");
    ASSERT_FALSE(agent.empty()) << "ORBHELM_TEST_AGENT_EXE names the service double";
    std::wstring ini = std::wstring(kTestFolder) + L"\\mgmt-setup.ini";
    WriteSetting(ini, L"Setup", L"ServiceName", L"OrbhelmTestAgent");
    WriteSetting(ini, L"Setup", L"DestinationPath", L"%sAgent");
    WriteSetting(ini, L"Setup", L"ServiceInstallCmd", L"OrbhelmTestAgent.exe -install");
    WriteSetting(ini, L"Setup", L"ServiceRemoveCmd", L"OrbhelmTestAgent.exe -remove");
    WriteSetting(ini, L"Setup", L"LocationFolder64", FolderOf(agent));
    WriteSetting(ini, L"Setup", L"CopyListFiles64", L"OrbhelmTestAgent.exe");

    // The first MGMTSETUP copies, registers and starts the service; the steps below then depend on
    // that installed state.
    EXPECT_EQ(RunProgram(L"MGMTSETUP", ini), 0u);
    EXPECT_EQ(ServiceState(L"OrbhelmTestAgent"), static_cast<DWORD>(SERVICE_RUNNING));
    std::wstring copied = std::wstring(kAgentFolder) + L"OrbhelmTestAgent.exe";
    EXPECT_NE(GetFileAttributesW(copied.c_str()), INVALID_FILE_ATTRIBUTES);

    // A second MGMTSETUP with the service already installed ends with 20010 rather than 0.
    EXPECT_EQ(RunProgram(L"MGMTSETUP", ini), 20010u);

    EXPECT_EQ(RunProgram(L"MGMTCLEANUP", ini), 0u);
    EXPECT_EQ(ServiceState(L"OrbhelmTestAgent"), 0u);
    EXPECT_EQ(GetFileAttributesW(copied.c_str()), INVALID_FILE_ATTRIBUTES);
    // 1060 is the Windows error code for a service that does not exist: the second cleanup finds
    // nothing to remove.
    EXPECT_EQ(RunProgram(L"MGMTCLEANUP", ini), 1060u);
}

TEST_F(SetupUnderWine, VendorAgentPackagesThroughTheWindowsInstaller) {
    std::wstring older = FromEnvironment("ORBHELM_TEST_PACKAGE_1_2_3");
    std::wstring newer = FromEnvironment("ORBHELM_TEST_PACKAGE_1_3_0");
    if (older.empty() || newer.empty()) {
        GTEST_SKIP() << "the test packages were not built (wixl missing)";
    }
    // InstallVendorAgent runs inside the test process, so the Win32 services are installed for it
    // for the rest of the test.
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    std::wstring ini = std::wstring(kTestFolder) + L"\\setup.ini";
    // Upgrade=1 is written once and stays for all three runs below.
    WriteSetting(ini, L"Options", L"Upgrade", L"1");

    WriteSetting(ini, L"Setup", L"Intel64", L"msiexec /i \"" + older + L"\" /q");
    EXPECT_EQ(InstallVendorAgent(FromWide(ini.c_str())), 0);
    EXPECT_EQ(InstalledVersion(), L"1.2.3");
    // The same version again: the installer does not run, so it writes no log.
    std::wstring log = std::wstring(kTestFolder) + L"\\install.log";
    WriteSetting(ini, L"Setup", L"Intel64",
                 L"msiexec /i \"" + older + L"\" /q /l*v \"" + log + L"\"");
    EXPECT_EQ(InstallVendorAgent(FromWide(ini.c_str())), 0);
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);

    // The newer package replaces the older one, as InstalledVersion then reports 1.3.0.
    WriteSetting(ini, L"Setup", L"Intel64", L"msiexec /i \"" + newer + L"\" /q");
    EXPECT_EQ(InstallVendorAgent(FromWide(ini.c_str())), 0);
    EXPECT_EQ(InstalledVersion(), L"1.3.0");

    // Uninstalling by product code leaves the installer's state clean for the next run of the
    // test.
    std::wstring uninstall = std::wstring(L"msiexec /x ") + kProductCode + L" /q";
    EXPECT_EQ(wine::RunUnderDebugger(uninstall).exitCode, 0u);
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Other names of protected folders: a drive's share of this PC, the \\?\ form, the 32-bit
// system folder and short names all end with 161, and the folders keep their files.
TEST_F(SetupUnderWine, FolderRemovalSeesThroughAliases) {
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring systemFolder = system;
    wchar_t shortName[MAX_PATH] = L"";
    // The short name comes from Wine itself, so the test does not depend on how it forms short
    // names.
    ASSERT_NE(GetShortPathNameW(L"C:\\Program Files\\Common Files", shortName, MAX_PATH), 0u);
    for (const std::wstring& folder :
         {std::wstring(L"\\\\localhost\\C$\\windows\\system32"), L"\\\\?\\" + systemFolder,
          std::wstring(L"\\\\?\\UNC\\127.0.0.1\\c$\\windows\\system32"),
          std::wstring(L"C:\\windows\\SysWOW64"), std::wstring(shortName)}) {
        SCOPED_TRACE(ToUtf8(FromWide(folder.c_str())));
        // error::kBadPathname is the 161 named in the comment above.
        EXPECT_EQ(RemoveFolder(FromWide(folder.c_str())), error::kBadPathname);
    }
    // kernel32.dll still present shows that no alias removed any files.
    EXPECT_TRUE(Exists(systemFolder + L"\\kernel32.dll"));
}

// A link at the agent's folder: to a protected folder it ends with 161, to a folder of its own
// it goes as a link and what it leads to stays.
TEST_F(SetupUnderWine, FolderRemovalSeesThroughLinks) {
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring links = std::wstring(kTestFolder) + L"\\Links";
    const std::wstring data = std::wstring(kTestFolder) + L"\\Data";
    const std::wstring toSystem = links + L"\\System";
    const std::wstring toData = links + L"\\Agent";
    CreateDirectoryW(links.c_str(), nullptr);
    CreateDirectoryW(data.c_str(), nullptr);
    WriteSetting(data + L"\\agent.cfg", L"Agent", L"Port", L"623");
    CreateSymbolicLinkW(toSystem.c_str(), system, SYMBOLIC_LINK_FLAG_DIRECTORY);
    CreateSymbolicLinkW(toData.c_str(), data.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    // The link to Data must really be a reparse point; Wine may report success without making one,
    // and then the test is skipped.
    DWORD attributes = GetFileAttributesW(toData.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "symbolic links cannot be made here (Wine answers success and makes none)";
    }

    EXPECT_EQ(RemoveFolder(FromWide(toSystem.c_str())), error::kBadPathname);
    EXPECT_TRUE(Exists(toSystem + L"\\kernel32.dll"));
    // Removing the link to Data succeeds, removing only the link; agent.cfg in the target folder
    // stays.
    EXPECT_EQ(RemoveFolder(FromWide(toData.c_str())), error::kSuccess);
    EXPECT_FALSE(Exists(toData));
    EXPECT_TRUE(Exists(data + L"\\agent.cfg"));
    // RemoveFolder refused the link to the system folder, so the test removes that link itself;
    // RemoveDirectoryW on a directory link removes the link only.
    RemoveDirectoryW(toSystem.c_str());
}

// A service registered with an unquoted image path whose folder has a blank runs the program
// past the blank; its folder is that program's.
TEST_F(SetupUnderWine, UnquotedImagePathFindsTheProgramPastBlanks) {
    std::wstring agent = FromEnvironment("ORBHELM_TEST_AGENT_EXE");
    ASSERT_FALSE(agent.empty()) << "ORBHELM_TEST_AGENT_EXE names the service double";
    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    // The blank in "My Agent" makes the unquoted image path below ambiguous at its first blank.
    const std::wstring folder = std::wstring(kTestFolder) + L"\\My Agent\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(agent.c_str(), (folder + L"agent.exe").c_str(), FALSE));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceW(
        manager, L"OrbhelmUnquoted", L"OrbhelmUnquoted", SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
        (folder + L"agent.exe -service").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();

    // The expected folder keeps its trailing backslash, as it was built above.
    EXPECT_EQ(GetServiceFolder(u"OrbhelmUnquoted"), FromWide(folder.c_str()));

    // The service is deleted and both handles closed; the copied agent.exe and its folder stay in
    // the test folder.
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

}  // namespace
}  // namespace orbhelm
