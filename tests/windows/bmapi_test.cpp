// bmapi.dll bound as Windows binds it: the double of doubles/ loaded by path, its entries found
// by ordinal (five of them have no name) and the nine names looked up beside them; and the
// property tables of BMApi and BMCfgHelper over the double, found in the program's own folder.
#include "broadcom/bmapi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "broadcom/bm_cfg_helper.h"
#include "broadcom/bmapi_library.h"
#include "broadcom/property_cases.h"
#include "broadcom/scrambling_constant.h"
#include "debug_session.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm {
namespace {

// The double reads the adapter it reports from the file named by ORBHELM_BMAPI_DATA. Each wrapper
// call must return what that file states, and each named entry must resolve.
TEST(BmapiOnWindows, TheDoubleIsBoundByOrdinal) {
    const char* dll = std::getenv("BMAPI_DLL");
    ASSERT_NE(dll, nullptr) << "BMAPI_DLL names the double";
    wchar_t folder[MAX_PATH];
    wchar_t data[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"bma", 0, data);
    // GetTempFileNameW has already created the file, and the stream overwrites it. The values
    // checked below come from these lines: version 7 10 3 gives a minor of 10, adapter 41 gives
    // handle 41, capabilities 5 gives mask 5, and configLength 64 gives length 64.
    std::ofstream(data) << "version 7 10 3\n"
                           "adapter 41\n"
                           "name Broadcom NetXtreme Gigabit Ethernet\n"
                           "capabilities 5\n"
                           "configLength 64\n"
                           "config 30 04\n"
                           "status control 20\n";
    SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", data);

    platform::win32::Win32Services windows;
    // The Windows services are installed for the test's scope before platform::libraries() is
    // called.
    platform::ScopedServices installed(windows.services());
    std::unique_ptr<platform::Module> module;
    // The host path of the double is turned into a Windows path. On Windows, wchar_t and char16_t
    // are both 16-bit, so the cast only retypes the pointer.
    ASSERT_EQ(platform::libraries().LoadLibrary(
                  reinterpret_cast<const char16_t*>(wine::WindowsPath(dll).c_str()), module),
              error::kSuccess);
    BmapiLibrary library(std::move(module));
    const BmapiLibrary::NamedEntries& named = library.named();
    for (void* entry : {named.getVersion, named.getNumPhyNicEx, named.getAllPhyNicHandles,
                        named.getPhyNic, named.initializeEx, named.uninitialize,
                        named.getMgmtConfigLength, named.getMgmtConfig, named.setMgmtConfig}) {
        EXPECT_NE(entry, nullptr);
    }

    uint32_t version[3] = {};
    EXPECT_EQ(library.GetVersion(&version[0], &version[1], &version[2]), bmapi_status::kSuccess);
    EXPECT_EQ(version[1], 10u);
    uint32_t count = 0;
    EXPECT_EQ(library.GetNumPhyNicEx(&count), bmapi_status::kSuccess);
    // This is an ASSERT because the handle array below has room for exactly one adapter.
    ASSERT_EQ(count, 1u);
    uint32_t handle = 0;
    EXPECT_EQ(library.GetAllPhyNicHandles(&handle, 1), bmapi_status::kSuccess);
    EXPECT_EQ(handle, 41u);
    BmapiNicInfo nic;
    nic.SetVersion(BmapiNicInfo::kDashVersion);
    EXPECT_EQ(library.GetPhyNic(handle, nic), bmapi_status::kSuccess);
    EXPECT_EQ(nic.Name(), "Broadcom NetXtreme Gigabit Ethernet");
    uint32_t mask = 0;
    EXPECT_EQ(library.GetCapabilities(handle, &mask),
              bmapi_status::kSuccess);  // ordinal 117, no name
    EXPECT_EQ(mask, 5u);
    uint32_t length = 0;
    EXPECT_EQ(library.GetMgmtConfigLength(handle, &length), bmapi_status::kSuccess);
    EXPECT_EQ(length, 64u);
    // Control hands back the status given by the "status control 20" line as it is, not a success
    // code.
    EXPECT_EQ(library.Control(handle, 3), BmapiStatus{20});
    // A set followed by a get must round-trip the value 1 within the loaded double.
    EXPECT_EQ(library.SetFirmwareState(handle, 1), bmapi_status::kSuccess);
    uint32_t state = 0;
    EXPECT_EQ(library.GetFirmwareState(handle, &state), bmapi_status::kSuccess);
    EXPECT_EQ(state, 1u);

    // The variable is cleared and the file deleted, so later tests start without this adapter.
    SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", nullptr);
    DeleteFileW(data);
}

// Each byte becomes a space and two lowercase hex digits, so HexLine("config", {0x30, 0x04}) gives
// "config 30 04\n", the same form as the hand-written line above. hex holds those three characters
// and the null.
std::string HexLine(const char* key, const std::vector<uint8_t>& bytes) {
    std::string line = key;
    for (uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    return line + "\n";
}

// The double as bmapi.dll in this test program's own folder, where BMApi looks for it, for the
// test's scope; its adapter 41 holds the ASF table and the DASH configuration of the cases.
class PropertiesOnTheDouble : public ::testing::Test {
protected:
    // This matches the "adapter 41" line that WriteAdapter writes.
    static constexpr uint32_t kHandle = 41;

    void SetUp() override {
        const char* dll = std::getenv("BMAPI_DLL");
        ASSERT_NE(dll, nullptr) << "BMAPI_DLL names the double";
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        library_ = program;
        // Everything after the last backslash is replaced, so C:\t\tests.exe becomes
        // C:\t\bmapi.dll.
        library_.replace(library_.find_last_of(L'\\') + 1, std::wstring::npos, L"bmapi.dll");
        // FALSE lets the copy overwrite one left by an earlier run.
        ASSERT_TRUE(CopyFileW(wine::WindowsPath(dll).c_str(), library_.c_str(), FALSE));
        wchar_t folder[MAX_PATH];
        wchar_t data[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"bma", 0, data);
        data_ = data;
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", data_.c_str());
    }

    void TearDown() override {
        { BMApi unbinding; }  // the process lets go of the library only at the next wrapper
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", nullptr);
        EXPECT_TRUE(DeleteFileW(library_.c_str()));
        DeleteFileW(data_.c_str());
    }

    // configLength is taken from the vector itself, so the stated length always agrees with the
    // bytes written after it.
    void WriteAdapter(const std::vector<uint8_t>& asfTable, const std::vector<uint8_t>& config) {
        std::ofstream(data_.c_str())
            << "version 7 10 3\n"
               "adapter 41\n"
               "name Broadcom NetXtreme Gigabit Ethernet\n"
               "capabilities 5\n"
               "firmware 1\n"
            << HexLine("asfTable", asfTable) << "configLength " << config.size() << "\n"
            << HexLine("config", config);
    }

    std::wstring library_;
    std::wstring data_;
};

TEST_F(PropertiesOnTheDouble, OneAsfAndOneDashPropertySetAsOnTheHost) {
    const test::AsfCase& asf = test::Named(test::AsfCases(), "300 big-endian at 208");
    const test::DashCase& dash = test::Named(test::DashCases(), "HTTP_TIMEOUT 30 then 120");
    const ScrambleKey key{kDefaultScramblingConstant};
    std::vector<uint8_t> config = test::DashConfiguration(dash, key);
    // The configuration is padded to 2048 bytes with 0xFF, and that buffer is used again for the
    // read-back at the end.
    config.resize(2048, 0xFF);
    WriteAdapter(test::AsfTableBefore(asf), config);

    platform::win32::Win32Services windows;
    platform::ScopedServices installed(windows.services());
    // Held open so that what the program writes stays in the loaded double.
    std::unique_ptr<platform::Module> module;
    ASSERT_EQ(platform::libraries().LoadLibrary(reinterpret_cast<const char16_t*>(library_.c_str()),
                                                module),
              error::kSuccess);
    BmapiLibrary adapter(std::move(module));
    {
        BMApi api;
        api.Initialize();
        ASSERT_TRUE(api.OpenAsfAdapter());
        test::ExpectAnswers(test::GetSetGet(asf.name, asf.set,
                                            [&](PropertyRecord& p, bool get) {
                                                return api.AccessAsfProperty(p, get);
                                            }),
                            asf);
        EXPECT_EQ(api.FlushAsfTable(), bmapi_status::kSuccess);
        BMCfgHelper helper;
        ASSERT_TRUE(helper.Initialize());
        ASSERT_TRUE(helper.ReadSettings());
        test::ExpectAnswers(test::GetSetGet(dash.name, dash.set,
                                            [&](PropertyRecord& p, bool get) {
                                                return helper.AccessDashProperty(p, get);
                                            }),
                            dash);
        EXPECT_TRUE(helper.FlushSettings());
    }

    BmapiAsfTable table;
    table.SetVersion(BmapiAsfTable::kReadVersion);
    ASSERT_EQ(adapter.GetAsfTable(kHandle, table), bmapi_status::kSuccess);
    EXPECT_EQ(std::vector<uint8_t>(table.bytes().begin(), table.bytes().end()),
              test::AsfTableAfter(asf));
    // The original configuration in config is overwritten by what the double now holds, at the
    // same 2048-byte size.
    ASSERT_EQ(adapter.GetMgmtConfig(kHandle, config.data(), static_cast<uint32_t>(config.size())),
              bmapi_status::kSuccess);
    // Only the tags the case lists as flushed are compared, each by its type and tag within the
    // read-back configuration.
    for (const test::TagAt& field : dash.flushed) {
        EXPECT_EQ(test::TagBytes(config, field.type, 0, field.tag), field.value);
    }
}

}  // namespace
}  // namespace orbhelm
