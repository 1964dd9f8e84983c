// BMApi: the wrapper of Broadcom's management library. It loads bmapi.dll from the program's
// own folder, starts the library (counted for the whole process), finds the first ASF-capable
// or DASH-capable physical adapter, and holds a copy of the chosen adapter's ASF table until it
// is written back. The adapter-level calls (firmware, control codes, the management
// configuration) take the adapter handle that a search returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "broadcom/bmapi_library.h"
#include "broadcom/bmapi_records.h"
#include "support/property_schema.h"

namespace orbhelm {

// The named event through which the management agent learns that the firmware was enabled.
inline constexpr char16_t kManagementAgentEvent[] = u"BrcmMgmtAgent";

class BMApi {
public:
    // Clears the process-wide module handle, so that the next Initialize loads the library
    // again (the platform keeps one copy).
    BMApi();
    // Gives back this wrapper's share of the library's initialisation; the last one ends it.
    ~BMApi();
    BMApi(const BMApi&) = delete;
    BMApi& operator=(const BMApi&) = delete;

    // Loads the library when the process has not (a missing library is not an error: its
    // calls then fail with 126) and traces its version. Always true.
    bool Initialize();
    // Starts the library for this wrapper unless another wrapper holds it started: true when
    // it is (or was started before by a holder still alive, whatever that start gave).
    bool EnsureLibraryInitialized();
    // Starts the library and chooses the first ASF adapter for this wrapper.
    bool OpenAsfAdapter();

    // The first physical adapter of NIC type 2 whose ASF table reads. A null NIC record or
    // table is replaced by a scratch one. 0, 5 (no handle output), 51 (none) or the status of
    // the adapter count or handle list.
    [[nodiscard]] BmapiStatus FindAsfAdapter(uint32_t* handle, BmapiNicInfo* nic,
                                             BmapiAsfTable* table);
    // The same search with its own (uncounted) library start and a trace of every step.
    [[nodiscard]] BmapiStatus EnumerateAsfAdapters(BmapiNicInfo& nic, BmapiAsfTable& table);
    // Writes the held ASF table back when it was changed; the status of the write (0 when
    // there was nothing to write), traced.
    [[nodiscard]] BmapiStatus FlushAsfTable();

    [[nodiscard]] BmapiStatus GetMgmtConfigLength(uint32_t handle, uint32_t* length);
    [[nodiscard]] BmapiStatus ReadMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length);
    [[nodiscard]] BmapiStatus WriteMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length);

    // The first physical adapter of NIC type 2 without flag bit 0 whose firmware state and
    // capability mask qualify: a non-negative mask must be carried whole, a negative one (top
    // bit set) in at least one bit; a firmware requirement asks for enabled firmware. An
    // adapter with the DASH configuration bit is taken when its configuration length reads,
    // else one with the ASF bit when its ASF table reads; statuses 20, 56, 57, 63 and 79 of
    // that read try the next adapter, any other ends the search, as does a failed NIC record.
    [[nodiscard]] BmapiStatus FindDashAdapter(uint32_t* handle, BmapiNicInfo* nic,
                                              uint32_t capabilityMask,
                                              uint32_t firmwareRequirement);
    // Switches the management firmware on and tells the management agent through its named
    // event (when it has one); the status of the switch.
    [[nodiscard]] BmapiStatus EnableFirmware(uint32_t handle);
    [[nodiscard]] BmapiStatus DisableFirmware(uint32_t handle);
    [[nodiscard]] BmapiStatus GetFirmwareState(uint32_t handle, uint32_t* state);
    // Tells the adapter that its management configuration was written.
    BmapiStatus NotifyConfigWritten(uint32_t handle);
    BmapiStatus ResetAdapter(uint32_t handle);

    // Gets (get true) or sets the ASF table property that the record's wmiPropName names
    // ("BRCM_ASF_TABLE:EnableASF", ...; broadcom/asf_table_properties.cpp), choosing the
    // adapter first when none is held. A set changes the held table only; FlushAsfTable
    // writes it. Every call that reaches the table marks it changed. True also for an unknown
    // name and for a set of a name that is only read; false when no adapter is found, when a
    // set's value does not convert to the field's type (a key that would not be stored whole
    // included), or on an exception.
    bool AccessAsfProperty(PropertyRecord& property, bool get);

    // The held table for a change: the next FlushAsfTable writes it.
    BmapiAsfTable& ChangeAsfTable() {
        modified_ = true;
        return asfTable_;
    }

private:
    void LogLibraryVersion();
    // The handles of all physical adapters: 0, 51 (none) or the library's status.
    [[nodiscard]] BmapiStatus AdapterHandles(std::vector<uint32_t>& handles);

    bool modified_ = false;
    uint32_t adapterHandle_ = 0;
    BmapiNicInfo nicInfo_;
    BmapiAsfTable asfTable_;
    std::shared_ptr<const BmapiLibrary> library_;
    bool holdsInitialization_ = false;
};

}  // namespace orbhelm
