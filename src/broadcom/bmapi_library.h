// bmapi.dll, Broadcom's management library, bound at run time: its entries are found by
// ordinal in the module loaded from the program's own folder, so that the program starts and
// runs where the library is absent. A call whose entry is not bound fails with 126.
#pragma once

#include <cstdint>
#include <memory>

#include "broadcom/bmapi_records.h"
#include "platform/libraries.h"

namespace orbhelm {

// A status of the library's calls, in the library's own numbering (not a Windows error).
enum class BmapiStatus : uint32_t {};

inline constexpr uint32_t ToCode(BmapiStatus status) { return static_cast<uint32_t>(status); }

// Statuses of the library calls that the program produces or recognises itself.
namespace bmapi_status {
inline constexpr BmapiStatus kSuccess{0};
inline constexpr BmapiStatus kNoResultPlace{5};  // no place given for the adapter handle
inline constexpr BmapiStatus kNoAdapter{51};     // no (suitable) adapter found
inline constexpr BmapiStatus kUnbound{126};      // the library or the entry is not there
}  // namespace bmapi_status

// Control codes of ordinal 120.
namespace bmapi_control {
inline constexpr uint32_t kResetAdapter = 2;
inline constexpr uint32_t kConfigWritten = 3;
}  // namespace bmapi_control

// Bits of the capability mask (ordinal 117).
namespace bmapi_capability {
inline constexpr uint32_t kAsf = 1u << 0;
inline constexpr uint32_t kDashConfig = 1u << 2;
}  // namespace bmapi_capability

class BmapiLibrary {
public:
    // A library that is not there: every call fails with 126.
    BmapiLibrary() = default;
    // Binds the entries of the loaded module by ordinal, and stores the nine entries that
    // are also looked up by name.
    explicit BmapiLibrary(std::unique_ptr<platform::Module> module);

    [[nodiscard]] BmapiStatus GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) const;
    BmapiStatus Uninitialize() const;
    [[nodiscard]] BmapiStatus InitializeEx(uint32_t flags) const;
    [[nodiscard]] BmapiStatus GetNumPhyNicEx(uint32_t* count) const;
    [[nodiscard]] BmapiStatus GetAllPhyNicHandles(uint32_t* handles, uint32_t count) const;
    [[nodiscard]] BmapiStatus GetPhyNic(uint32_t handle, BmapiNicInfo& nic) const;
    [[nodiscard]] BmapiStatus GetAsfTable(uint32_t handle, BmapiAsfTable& table) const;
    [[nodiscard]] BmapiStatus SetAsfTable(uint32_t handle, BmapiAsfTable& table) const;
    [[nodiscard]] BmapiStatus GetCapabilities(uint32_t handle, uint32_t* mask) const;
    [[nodiscard]] BmapiStatus GetFirmwareState(uint32_t handle, uint32_t* state) const;
    [[nodiscard]] BmapiStatus SetFirmwareState(uint32_t handle, uint32_t enable) const;
    BmapiStatus Control(uint32_t handle, uint32_t code) const;
    [[nodiscard]] BmapiStatus GetMgmtConfigLength(uint32_t handle, uint32_t* length) const;
    [[nodiscard]] BmapiStatus GetMgmtConfig(uint32_t handle, uint8_t* buffer,
                                            uint32_t length) const;
    [[nodiscard]] BmapiStatus SetMgmtConfig(uint32_t handle, uint8_t* buffer,
                                            uint32_t length) const;

    // The entries looked up by name when the library is loaded (BmapiUninitialize twice,
    // into its one slot). Calls never go through them.
    struct NamedEntries {
        void* getVersion = nullptr;
        void* getNumPhyNicEx = nullptr;
        void* getAllPhyNicHandles = nullptr;
        void* getPhyNic = nullptr;
        void* initializeEx = nullptr;
        void* uninitialize = nullptr;
        void* getMgmtConfigLength = nullptr;
        void* getMgmtConfig = nullptr;
        void* setMgmtConfig = nullptr;
    };
    const NamedEntries& named() const { return named_; }

private:
    using NoArguments = uint32_t ORBHELM_WINAPI();
    using OneWord = uint32_t ORBHELM_WINAPI(uint32_t);
    using WordOut = uint32_t ORBHELM_WINAPI(uint32_t*);
    using ThreeWordsOut = uint32_t ORBHELM_WINAPI(uint32_t*, uint32_t*, uint32_t*);
    using HandlesOut = uint32_t ORBHELM_WINAPI(uint32_t*, uint32_t);
    using HandleRecord = uint32_t ORBHELM_WINAPI(uint32_t, void*);
    using HandleWordOut = uint32_t ORBHELM_WINAPI(uint32_t, uint32_t*);
    using HandleWord = uint32_t ORBHELM_WINAPI(uint32_t, uint32_t);
    using HandleControl = uint32_t ORBHELM_WINAPI(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                  uint32_t);
    using HandleBuffer = uint32_t ORBHELM_WINAPI(uint32_t, uint8_t*, uint32_t);

    struct OrdinalEntries {
        ThreeWordsOut* getVersion = nullptr;           // 1
        NoArguments* uninitialize = nullptr;           // 3
        OneWord* initializeEx = nullptr;               // 34
        WordOut* getNumPhyNicEx = nullptr;             // 49
        HandlesOut* getAllPhyNicHandles = nullptr;     // 50
        HandleRecord* getPhyNic = nullptr;             // 51
        HandleRecord* getAsfTable = nullptr;           // 52
        HandleRecord* setAsfTable = nullptr;           // 53
        HandleWordOut* getCapabilities = nullptr;      // 117
        HandleWordOut* getFirmwareState = nullptr;     // 118
        HandleWord* setFirmwareState = nullptr;        // 119
        HandleControl* control = nullptr;              // 120
        HandleWordOut* getMgmtConfigLength = nullptr;  // 125
        HandleBuffer* getMgmtConfig = nullptr;         // 126
        HandleBuffer* setMgmtConfig = nullptr;         // 127
    };

    std::unique_ptr<platform::Module> module_;
    OrdinalEntries entries_;
    NamedEntries named_;
};

}  // namespace orbhelm
