// Orbhelm64.exe under Wine on a DASH adapter: the bmapi.dll double in the program's folder,
// where the program looks for it, with one DASH adapter whose administrator account is in use
// (password "old-pass"); what the program writes to the adapter is saved for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

// The double as bmapi.dll in Orbhelm64.exe's folder, where the program looks for it, with one
// DASH adapter whose administrator account is in use.
class Orbhelm64DashTask : public Orbhelm64Task {
protected:
    void SetUp() override {
        Orbhelm64Task::SetUp();
        const char* dll = std::getenv("BMAPI_DLL");
        ASSERT_NE(dll, nullptr) << "BMAPI_DLL names the double";
        std::wstring program = wine::WindowsPath(std::getenv("ORBHELM64_EXE"));
        library_ = program.substr(0, program.find_last_of(L'\\') + 1) + L"bmapi.dll";
        ASSERT_TRUE(CopyFileW(wine::WindowsPath(dll).c_str(), library_.c_str(), FALSE));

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
        DeleteFileW(library_.c_str());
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

    std::wstring library_;
    ScrambleKey key_{kDefaultScramblingConstant};
};

}  // namespace orbhelm
