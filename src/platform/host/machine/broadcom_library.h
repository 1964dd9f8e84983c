// Broadcom's management library (bmapi.dll) on a simulated PC, and the physical network
// adapters behind it: their NIC records, ASF tables, capability masks, firmware state and
// management configuration, and the status each call answers. A machine folder keeps it in
// bmapi.json; what the program writes (tables, configurations, firmware state) is written back.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

// The library calls whose status a machine can set.
enum class BmapiCall {
    // The library's own (bmapi.json "statuses").
    GetVersion,           // 1 BmapiGetVersion
    Uninitialize,         // 3 BmapiUninitialize
    InitializeEx,         // 34 BmapiInitializeEx
    GetNumPhyNicEx,       // 49 BmapiGetNumPhyNicEx
    GetAllPhyNicHandles,  // 50 BmapiGetAllPhyNicHandles
    // An adapter's (its "statuses").
    GetPhyNic,            // 51 BmapiGetPhyNic
    GetAsfTable,          // 52 BmapiGetASFTable
    SetAsfTable,          // 53
    GetCapabilities,      // 117
    GetFirmwareState,     // 118
    SetFirmwareState,     // 119
    Control,              // 120
    GetMgmtConfigLength,  // 125 BmapiGetMgmtConfigLength
    GetMgmtConfig,        // 126 BmapiGetMgmtConfig
    SetMgmtConfig,        // 127 BmapiSetMgmtConfig
};

// The status each call answers, in turn: the last one given holds for the calls after it; 0
// for a call not listed.
struct BmapiStatuses {
    std::map<BmapiCall, std::vector<uint32_t>> byCall;
    std::map<BmapiCall, size_t> made;  // calls so far

    void Set(BmapiCall call, uint32_t status) { byCall[call] = {status}; }
    // The status of the next call.
    uint32_t Next(BmapiCall call) {
        auto found = byCall.find(call);
        size_t turn = made[call]++;
        if (found == byCall.end() || found->second.empty()) {
            return 0;
        }
        return found->second[std::min(turn, found->second.size() - 1)];
    }
};

inline constexpr size_t kBmapiAsfTableSize = 1604;
// The status the stand-in answers for an unknown handle or a malformed request.
inline constexpr uint32_t kBmapiBadRequest = 1;

struct BroadcomAdapter {
    uint32_t handle = 0;  // never 0
    uint32_t nicType = 2;
    uint32_t flags = 0;
    std::string name;     // the version-14 NIC record's text (offset 16)
    std::string asfText;  // the version-16 NIC record's text (offset 180)
    bool driverLoaded = true;
    // The four numbers that the program prints as the driver version: the version-14 record's
    // words at 368, 372, 0 and 636.
    std::optional<std::array<uint32_t, 4>> driverVersion;
    uint32_t capabilities = 0;
    bool firmwareEnabled = false;
    std::vector<uint8_t> asfTable = std::vector<uint8_t>(kBmapiAsfTableSize);
    std::vector<uint8_t> config;  // the management configuration, as long as its length answer
    BmapiStatuses statuses;
    // The files of the machine folder that hold the table and the configuration, when they
    // are not written in bmapi.json itself.
    std::optional<std::string> asfTableFile;
    std::optional<std::string> configFile;

    // What the program did to it in the run.
    bool asfTableWritten = false;
    bool configWritten = false;
    bool firmwareSwitched = false;
    std::vector<uint32_t> controlCodes;  // ordinal 120, in order
};

struct BroadcomLibrary {
    bool present = false;  // bmapi.dll lies in the program's folder
    std::array<uint32_t, 3> version{};
    BmapiStatuses statuses;
    std::vector<BroadcomAdapter> adapters;

    // The library starts and stops of the run.
    uint32_t initializeCalls = 0;
    uint32_t uninitializeCalls = 0;
    bool changed = false;  // an adapter was written to since the last write-back

    BroadcomAdapter* FindAdapter(uint32_t handle) {
        for (BroadcomAdapter& adapter : adapters) {
            if (adapter.handle == handle) {
                return &adapter;
            }
        }
        return nullptr;
    }
};

}  // namespace orbhelm::platform::host
