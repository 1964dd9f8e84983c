// Orbhelm64.exe under Wine on a DASH adapter: a copy of the program in a folder of its own
// with the bmapi.dll double beside it, where the program looks for it, and one DASH adapter
// whose administrator account is in use (password "old-pass"); what the program writes to the
// adapter is saved for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "broadcom/property_cases.h"
#include "broadcom/scrambling_constant.h"
#include "common/format.h"
#include "common/text.h"
#include "orbhelm64_task.h"

namespace orbhelm {

constexpr uint32_t kConfigLength = 4096;

// Orbhelm64.exe in a folder of its own with the double as bmapi.dll beside it, where the
// program looks for it, and one DASH adapter whose administrator account is in use.
class Orbhelm64DashTask : public Orbhelm64Task {
protected:
    void SetUp() override {
        Orbhelm64Task::SetUp();
        const char* dll = std::getenv("BMAPI_DLL");
        ASSERT_NE(dll, nullptr) << "BMAPI_DLL names the double";
        folder_ = storage_.parent_path() / L"orbhelm-dash";
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(CopyFileW(wine::WindowsPath(std::getenv("ORBHELM64_EXE")).c_str(),
                              (folder_ / L"Orbhelm64.exe").c_str(), FALSE));
        ASSERT_TRUE(
            CopyFileW(wine::WindowsPath(dll).c_str(), (folder_ / L"bmapi.dll").c_str(), FALSE));
        program_ = L"\"" + (folder_ / L"Orbhelm64.exe").wstring() + L"\"";

        std::vector<uint8_t> config = test::DashConfiguration(
            test::Named(test::DashCases(), "AdminPasswd of an account in use"), key_);
        config.resize(kConfigLength, 0xFF);
        std::ofstream(storage_ / L"bmapi.txt") << "version 7 10 3\n"
                                                  "adapter 41\n"
                                                  "name Broadcom NetXtreme Gigabit Ethernet\n"
                                                  "capabilities 5\n"
                                                  "firmware 1\n"
                                               << "configLength " << kConfigLength << "\n"
                                               << "config " << ToUtf8(HexOf(config)) << "\n";
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", (storage_ / L"bmapi.txt").c_str());
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_WRITTEN", (storage_ / L"written.bin").c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_DATA", nullptr);
        SetEnvironmentVariableW(L"ORBHELM_BMAPI_WRITTEN", nullptr);
        std::filesystem::remove_all(folder_);
        Orbhelm64Task::TearDown();
    }

    static std::u16string HexOf(const std::vector<uint8_t>& bytes) {
        std::u16string hex;
        for (uint8_t byte : bytes) {
            hex += Format(u"%02x ", byte);
        }
        return hex;
    }

    // The configuration the program last wrote to the adapter.
    ConfigBlob Written() const {
        ConfigBlob blob(kConfigLength);
        std::ifstream file(storage_ / L"written.bin", std::ios::binary);
        file.read(reinterpret_cast<char*>(blob.buffer().data()), kConfigLength);
        EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(kConfigLength));
        return blob;
    }

    std::filesystem::path folder_;
    ScrambleKey key_{kDefaultScramblingConstant};
};

}  // namespace orbhelm
