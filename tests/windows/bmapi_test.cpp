// bmapi.dll bound as Windows binds it: the double of doubles/ loaded by path, its entries found
// by ordinal (five of them have no name) and the nine names looked up beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "broadcom/bmapi_library.h"
#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

TEST(BmapiOnWindows, TheDoubleIsBoundByOrdinal) {
    const char* dll = std::getenv("BMAPI_DLL");
    ASSERT_NE(dll, nullptr) << "BMAPI_DLL names the double";
    wchar_t folder[MAX_PATH];
    wchar_t data[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"bma", 0, data);
    std::ofstream(data) << "version 7 10 3\n"
                           "adapter 41\n"
                           "name Broadcom NetXtreme Gigabit Ethernet\n"
                           "capabilities 5\n"
                           "configLength 64\n"
                           "config 30 04\n"
                           "status control 20\n";
    SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", data);

    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    std::unique_ptr<platform::Module> module;
    ASSERT_EQ(platform::libraries().LoadLibrary(
                  reinterpret_cast<const char16_t*>(wine::WindowsPath(dll).c_str()), module),
              0u);
    BmapiLibrary library(std::move(module));
    const BmapiLibrary::NamedEntries& named = library.named();
    for (void* entry : {named.getVersion, named.getNumPhyNicEx, named.getAllPhyNicHandles,
                        named.getPhyNic, named.initializeEx, named.uninitialize,
                        named.getMgmtConfigLength, named.getMgmtConfig, named.setMgmtConfig}) {
        EXPECT_NE(entry, nullptr);
    }

    uint32_t version[3] = {};
    EXPECT_EQ(library.GetVersion(&version[0], &version[1], &version[2]), 0u);
    EXPECT_EQ(version[1], 10u);
    uint32_t count = 0;
    EXPECT_EQ(library.GetNumPhyNicEx(&count), 0u);
    ASSERT_EQ(count, 1u);
    uint32_t handle = 0;
    EXPECT_EQ(library.GetAllPhyNicHandles(&handle, 1), 0u);
    EXPECT_EQ(handle, 41u);
    BmapiNicInfo nic;
    nic.SetVersion(BmapiNicInfo::kDashVersion);
    EXPECT_EQ(library.GetPhyNic(handle, nic), 0u);
    EXPECT_EQ(nic.Name(), "Broadcom NetXtreme Gigabit Ethernet");
    uint32_t mask = 0;
    EXPECT_EQ(library.GetCapabilities(handle, &mask), 0u);  // ordinal 117, no name
    EXPECT_EQ(mask, 5u);
    uint32_t length = 0;
    EXPECT_EQ(library.GetMgmtConfigLength(handle, &length), 0u);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(library.Control(handle, 3), 20u);
    EXPECT_EQ(library.SetFirmwareState(handle, 1), 0u);
    uint32_t state = 0;
    EXPECT_EQ(library.GetFirmwareState(handle, &state), 0u);
    EXPECT_EQ(state, 1u);

    SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", nullptr);
    DeleteFileW(data);
}

}  // namespace
}  // namespace orbhelm
