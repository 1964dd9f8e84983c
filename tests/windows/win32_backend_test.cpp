// The Windows backend against the real services (Wine's, in CI).
#include <gtest/gtest.h>

#include <cstdlib>

#include "debug_session.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "support/process_services.h"
#include "support/trace.h"

namespace orbhelm {
namespace {

// windows_ is declared before installed_ so that the services outlive their installation for each
// test.
class Win32Backend : public ::testing::Test {
protected:
    platform::win32::Win32Services windows_;
    platform::ScopedServices installed_{windows_.services()};
};

// A key of the test's own under HKCU, written in both registry views.
class TestKey {
public:
    // The view flag is ORed into the access mask. Passing 0 selects the default registry view.
    explicit TestKey(REGSAM view) : view_(view) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                        &key_, nullptr);
    }
    // The handle is closed before the tree holding the key is deleted.
    ~TestKey() {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    }
    void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    static constexpr wchar_t kPath[] = L"Software\\OrbhelmTests";

private:
    REGSAM view_;
    HKEY key_ = nullptr;
};

TEST_F(Win32Backend, RegistryTypedReads) {
    TestKey key(0);
    DWORD four = 4;
    key.Set(L"Dword", REG_DWORD, &four, sizeof four);
    // The 14 bytes are the 7 UTF-16 units of "C:\café" with no terminator. ReadString must still
    // return exactly that text.
    key.Set(L"Text", REG_SZ, L"C:\\caf\u00e9", 14);
    key.Set(L"Binary", REG_BINARY, "\x01\x02", 2);
    // QueryValue must return all 3000 bytes of this value, not just the first part.
    std::string big(3000, 'x');
    key.Set(L"Big", REG_BINARY, big.data(), static_cast<DWORD>(big.size()));

    std::unique_ptr<platform::RegistryKey> opened;
    ASSERT_EQ(
        platform::registry().OpenKey(platform::RootKey::CurrentUser, u"Software\\OrbhelmTests",
                                     platform::key_access::kRead, opened),
        error::kSuccess);
    uint32_t number = 0;
    EXPECT_EQ(platform::ReadDword(*opened, u"Dword", number), error::kSuccess);
    EXPECT_EQ(number, 4u);
    std::u16string text;
    EXPECT_EQ(platform::ReadString(*opened, u"Text", text), error::kSuccess);
    EXPECT_EQ(text, u"C:\\caf\u00e9");
    // A value of the wrong type gives kBadFormat. A value that is absent gives kFileNotFound.
    EXPECT_EQ(platform::ReadDword(*opened, u"Binary", number), error::kBadFormat);
    EXPECT_EQ(platform::ReadDword(*opened, u"Missing", number), error::kFileNotFound);
    platform::RegistryValue value;
    EXPECT_EQ(opened->QueryValue(u"Big", value), error::kSuccess);
    EXPECT_EQ(value.data.size(), 3000u);
    // A missing key gives kFileNotFound, the same status as a missing value.
    EXPECT_EQ(platform::registry().OpenKey(platform::RootKey::CurrentUser, u"Software\\NoSuchKey",
                                           platform::key_access::kRead, opened),
              error::kFileNotFound);
}

// The level is changed and then deleted between calls, and the answers change with it. This shows
// that IsTraceEnabled follows the registry value as it stands at each call.
TEST_F(Win32Backend, TraceFollowsTheRealRegistryValue) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD level = 1;
    RegSetValueExW(key, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level), sizeof level);
    EXPECT_TRUE(IsTraceEnabled(3));
    EXPECT_FALSE(IsTraceEnabled(2));
    level = 4;
    RegSetValueExW(key, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level), sizeof level);
    EXPECT_TRUE(IsTraceEnabled(0));
    RegDeleteValueW(key, L"TraceLevel");
    EXPECT_FALSE(IsTraceEnabled(3));
    RegCloseKey(key);
}

TEST_F(Win32Backend, RunProcessReportsTheExitCode) {
    uint32_t exitCode = 0;
    // The exit code of the child reaches exitCode. A program that cannot be found gives
    // kFileNotFound.
    EXPECT_EQ(RunProcess(nullptr, u"cmd.exe /c exit 1234", true, 0, &exitCode), error::kSuccess);
    EXPECT_EQ(exitCode, 1234u);
    EXPECT_EQ(RunProcess(nullptr, u"no-such-program-here.exe", true, 0, &exitCode),
              error::kFileNotFound);
}

TEST_F(Win32Backend, LibrariesAndProcessIdentity) {
    EXPECT_FALSE(IsWow64());  // a 64-bit process
    std::unique_ptr<platform::Module> kernel32;
    ASSERT_EQ(platform::libraries().LoadLibrary(u"kernel32", kernel32), error::kSuccess);
    // An export that exists gives an address, and an unknown one gives nullptr. A library that
    // cannot be found gives kModNotFound.
    EXPECT_NE(kernel32->GetProcAddress("IsWow64Process"), nullptr);
    EXPECT_EQ(kernel32->GetProcAddress("NoSuchExport"), nullptr);
    std::unique_ptr<platform::Module> missing;
    EXPECT_EQ(platform::libraries().LoadLibrary(u"no-such-library.dll", missing),
              error::kModNotFound);

    std::u16string path;
    EXPECT_EQ(platform::process().GetModuleFileName(path), error::kSuccess);
    EXPECT_TRUE(path.ends_with(u".exe"));
    std::u16string name;
    // 19 is the well-known LUID of SE_SHUTDOWN_PRIVILEGE, so its name must come back as
    // SeShutdownPrivilege.
    EXPECT_EQ(platform::process().LookupPrivilegeName(19, name), error::kSuccess);
    EXPECT_EQ(name, u"SeShutdownPrivilege");
    EnablePrivilege(u"SeShutdownPrivilege");
    EXPECT_EQ(platform::com().CoInitialize(), hresult::kOk);
    platform::com().CoUninitialize();
}

// A system DLL that the backend loads at its first use comes from the system folder only: the
// double of bmapi.dll, which LoadLibraryW finds in the current folder, is not taken. A missing
// DLL or export is a status.
TEST(SystemLibrary, FoundInTheSystemFolderOnly) {
    platform::win32::SystemLibrary setupApi(L"setupapi.dll");
    EXPECT_EQ(setupApi.status(), error::kSuccess);
    EXPECT_NE(setupApi.Find<decltype(::SetupDiGetClassDevsW)>("SetupDiGetClassDevsW"), nullptr);
    // A failed Find changes status() from kSuccess to kProcNotFound, as the next line checks.
    EXPECT_EQ(setupApi.Find<void()>("NoSuchExport"), nullptr);
    EXPECT_EQ(setupApi.status(), error::kProcNotFound);

    const char* bmapi = std::getenv("BMAPI_DLL");
    ASSERT_NE(bmapi, nullptr) << "BMAPI_DLL names the double";
    std::wstring path = wine::WindowsPath(bmapi);
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The current folder becomes the double's folder, where the ordinary LoadLibraryW search can
    // find it.
    SetCurrentDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str());
    platform::win32::SystemLibrary planted(L"bmapi.dll");
    HMODULE fromCurrentFolder = LoadLibraryW(L"bmapi.dll");  // after: a loaded module is reused
    SetCurrentDirectoryW(previous);
    // This load succeeding shows the double was reachable from the current folder. The
    // kModNotFound of planted therefore comes from searching the system folder only.
    EXPECT_NE(fromCurrentFolder, nullptr);
    FreeLibrary(fromCurrentFolder);
    EXPECT_EQ(planted.status(), error::kModNotFound);
    EXPECT_EQ(planted.Find<void()>("BmapiInitialize"), nullptr);
}

}  // namespace
}  // namespace orbhelm
