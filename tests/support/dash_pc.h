// A PC with a Broadcom DASH adapter, or the emulation file in its place, for the tests of the
// DASH configuration helper and of the tasks that drive it; and configurations as an adapter
// keeps them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "broadcom/blob_builder.h"
#include "broadcom/dash_settings.h"
#include "broadcom/scrambling_constant.h"
#include "support/broadcom_adapters.h"
#include "support/test_pc.h"

namespace orbhelm::test {

inline const ScrambleKey kKey{kDefaultScramblingConstant};
inline constexpr char16_t kLocked[] =
    u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// A configuration as an adapter keeps it: management, PET, the administrator (account 0, role
// 1 with the administrator flag) unless `withAdmin` is false, and an operator (account 1).
inline std::vector<uint8_t> Configuration(uint32_t adminFlags, uint32_t capacity = 2048,
                                          bool withAdmin = true) {
    ConfigBlob blob(capacity);
    DashSettings settings;
    EXPECT_EQ(EncodeRecord(blob, settings.management, -1, kKey), blob_result::kOk);
    EXPECT_EQ(EncodeRecord(blob, settings.pet, -1, kKey), blob_result::kOk);
    for (int32_t instance : {0, 1}) {
        DashRecord account(kUserAccountRecord, instance);
        if (instance == 0) {
            account.SetNumber("flags", adminFlags);
        }
        EXPECT_EQ(EncodeRecord(blob, account, instance, kKey), blob_result::kOk);
        uint32_t roleFlags = instance == 0 && withAdmin ? 1 : 0;
        EXPECT_EQ(blob.PutRecord(record_type::kRole, instance,
                                 TagList({{1, U32Value(roleFlags)}}, 174), 0, kKey),
                  blob_result::kOk);
    }
    return {blob.used().begin(), blob.used().end()};
}

inline DashSettings Decoded(const std::vector<uint8_t>& bytes) {
    DashSettings settings;
    DecodeSettings(BlobBuilder::BlobOf(bytes), kKey, settings);
    return settings;
}

class HelperPc : public TestPc {
public:
    HelperPc() {
        SetTraceLevel(4);
        machine.bmapi.present = true;
    }

    BroadcomAdapter& AddAdapter(std::vector<uint8_t> config) {
        BroadcomAdapter adapter = DashAdapter(7);
        adapter.config = std::move(config);
        machine.bmapi.adapters.push_back(adapter);
        return machine.bmapi.adapters.back();
    }

    // The emulation file at its default place, in a folder locked to administrators.
    std::filesystem::path AddEmulationFile(const std::vector<uint8_t>& image, bool locked = true) {
        std::filesystem::path folder = UseDrive() / "C" / "Dash";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "dashfw.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        if (locked) {
            machine.drive.security[u"C:\\Dash"] = kLocked;
        }
        return folder / "dashfw.cfg";
    }
};

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace orbhelm::test
