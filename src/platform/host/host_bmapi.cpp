/*
 * Answers the network adapter library's exports from the active machine's library state and its
 * adapters. Every call first checks the machine's fault plan under the call's name, answering the
 * library-wide failure for library calls and the adapter failure for per-adapter calls. It then
 * takes the next scripted status for that call, and a non-zero status is returned before any
 * output is written. Per-adapter calls find their adapter by handle through Adapter. Getters copy
 * adapter fields into the caller's buffers; setters store what the caller gives and set the
 * library's changed flag, which SetAsfTable, SetFirmwareState and SetMgmtConfig share.
 */
#include "platform/host/host_bmapi.h"

#include <algorithm>
#include <cstring>

#include "platform/host/host_services.h"

namespace orbhelm::platform::host {

namespace {

// The NIC information record as the library fills it.
constexpr size_t kNicRecordSize = 1288;
// Byte offsets into the NIC record; each word is four bytes, little-endian.
constexpr size_t kNicFlags = 4;
constexpr size_t kNicType = 8;
constexpr size_t kNicName = 16;
constexpr size_t kNicAsfText = 180;
constexpr size_t kNicDriverLoaded = 324;
// The four parts of the driver version go to these offsets in order.
constexpr size_t kDriverVersionWords[] = {368, 372, 0, 636};
// The record kinds the caller can ask for, read from the record's first word.
constexpr uint32_t kDashRecord = 14;
constexpr uint32_t kAsfRecord = 16;

// Use is called on each access, before the library state is handed out.
BroadcomLibrary& Library() {
    Machine& machine = ActiveMachine();
    machine.Use(MachineFile::Bmapi);
    return machine.bmapi;
}

// What a damaged PC makes the library answer: its general failure when the library cannot
// reach the adapters' driver, and 57 from an adapter whose firmware does not answer, a status
// the program passes over in its DASH search.
constexpr uint32_t kLibraryFailure = 1;
constexpr uint32_t kAdapterFailure = 57;

bool Fails(const char* call) { return ActiveMachine().faults.Fails(call); }

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
void PutWord(uint8_t* record, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t GetWord(const uint8_t* record, size_t offset) {
    uint32_t value = 0;
    // Reads the bytes from highest to lowest, shifting each in, so 04 03 02 01 gives back
    // 0x01020304.
    for (size_t i = 4; i-- > 0;) {
        value = value << 8 | record[offset + i];
    }
    return value;
}

// The adapter of the handle when the call is to succeed; else the status to answer.
uint32_t Adapter(uint32_t handle, BmapiCall call, BroadcomAdapter*& adapter) {
    // An unknown handle is a bad request and consumes no scripted status.
    adapter = Library().FindAdapter(handle);
    if (adapter == nullptr) {
        return kBmapiBadRequest;
    }
    // Zero lets the call go on; any other value is returned unchanged by the caller.
    return adapter->statuses.Next(call);
}

uint32_t GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
    if (Fails("BmapiGetVersion")) {
        return kLibraryFailure;
    }
    BroadcomLibrary& library = Library();
    // A non-zero scripted status returns before the three outputs are written.
    if (uint32_t status = library.statuses.Next(BmapiCall::GetVersion)) {
        return status;
    }
    *major = library.version[0];
    *minor = library.version[1];
    *build = library.version[2];
    return 0;
}

uint32_t Uninitialize() {
    if (Fails("BmapiUninitialize")) {
        return kLibraryFailure;
    }
    // The call counts are kept even when the scripted status fails the call.
    ++Library().uninitializeCalls;
    return Library().statuses.Next(BmapiCall::Uninitialize);
}

uint32_t InitializeEx(uint32_t /*flags*/) {
    if (Fails("BmapiInitializeEx")) {
        return kLibraryFailure;
    }
    ++Library().initializeCalls;
    return Library().statuses.Next(BmapiCall::InitializeEx);
}

uint32_t GetNumPhyNicEx(uint32_t* count) {
    if (Fails("BmapiGetNumPhyNicEx")) {
        return kLibraryFailure;
    }
    BroadcomLibrary& library = Library();
    if (uint32_t status = library.statuses.Next(BmapiCall::GetNumPhyNicEx)) {
        return status;
    }
    *count = static_cast<uint32_t>(library.adapters.size());
    return 0;
}

uint32_t GetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
    if (Fails("BmapiGetAllPhyNicHandles")) {
        return kLibraryFailure;
    }
    BroadcomLibrary& library = Library();
    if (uint32_t status = library.statuses.Next(BmapiCall::GetAllPhyNicHandles)) {
        return status;
    }
    // Fills at most count handles and still succeeds: with 3 adapters and a count of 2, the first
    // two handles are written.
    size_t filled = std::min<size_t>(count, library.adapters.size());
    for (size_t i = 0; i < filled; ++i) {
        handles[i] = library.adapters[i].handle;
    }
    return 0;
}

uint32_t GetPhyNic(uint32_t handle, void* nic) {
    if (Fails("BmapiGetPhyNic")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetPhyNic, adapter)) {
        return status;
    }
    auto* record = static_cast<uint8_t*>(nic);
    // The caller sets the record kind in the first word before the call.
    uint32_t version = GetWord(record, 0);
    if (version != kDashRecord && version != kAsfRecord) {
        return kBmapiBadRequest;
    }
    // Everything after the first word is cleared, so fields a kind does not fill read as zero.
    std::memset(record + 4, 0, kNicRecordSize - 4);
    PutWord(record, kNicFlags, adapter->flags);
    PutWord(record, kNicType, adapter->nicType);
    // An ASF record gets the flags, the type and the ASF text; the name and driver fields stay
    // zero.
    if (version == kAsfRecord) {
        std::memcpy(record + kNicAsfText, adapter->asfText.data(), adapter->asfText.size());
        return 0;
    }
    std::memcpy(record + kNicName, adapter->name.data(), adapter->name.size());
    PutWord(record, kNicDriverLoaded, adapter->driverLoaded ? 1 : 0);
    // Without a known driver version those four words stay zero.
    if (adapter->driverVersion) {
        for (size_t i = 0; i < 4; ++i) {
            PutWord(record, kDriverVersionWords[i], (*adapter->driverVersion)[i]);
        }
    }
    return 0;
}

// The caller's version byte stays; the library fills the rest.
uint32_t GetAsfTable(uint32_t handle, void* table) {
    if (Fails("BmapiGetASFTable")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetAsfTable, adapter)) {
        return status;
    }
    // Byte 0 is skipped on both sides, so the table's first byte keeps the caller's value.
    std::memcpy(static_cast<uint8_t*>(table) + 1, adapter->asfTable.data() + 1,
                kBmapiAsfTableSize - 1);
    return 0;
}

uint32_t SetAsfTable(uint32_t handle, void* table) {
    if (Fails("bmapi#53")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::SetAsfTable, adapter)) {
        return status;
    }
    auto* bytes = static_cast<const uint8_t*>(table);
    // The whole table is stored, including byte 0.
    adapter->asfTable.assign(bytes, bytes + kBmapiAsfTableSize);
    adapter->asfTableWritten = true;
    Library().changed = true;
    return 0;
}

uint32_t GetCapabilities(uint32_t handle, uint32_t* mask) {
    if (Fails("bmapi#117")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetCapabilities, adapter)) {
        return status;
    }
    *mask = adapter->capabilities;
    return 0;
}

uint32_t GetFirmwareState(uint32_t handle, uint32_t* state) {
    if (Fails("bmapi#118")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetFirmwareState, adapter)) {
        return status;
    }
    *state = adapter->firmwareEnabled ? 1 : 0;
    return 0;
}

uint32_t SetFirmwareState(uint32_t handle, uint32_t enable) {
    if (Fails("bmapi#119")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::SetFirmwareState, adapter)) {
        return status;
    }
    // Any non-zero value enables the firmware.
    adapter->firmwareEnabled = enable != 0;
    adapter->firmwareSwitched = true;
    Library().changed = true;
    return 0;
}

uint32_t Control(uint32_t handle, uint32_t code, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (Fails("bmapi#120")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::Control, adapter)) {
        return status;
    }
    // Control codes are recorded in order but do not set the library's changed flag.
    adapter->controlCodes.push_back(code);
    return 0;
}

uint32_t GetMgmtConfigLength(uint32_t handle, uint32_t* length) {
    if (Fails("BmapiGetMgmtConfigLength")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetMgmtConfigLength, adapter)) {
        return status;
    }
    *length = static_cast<uint32_t>(adapter->config.size());
    return 0;
}

uint32_t GetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    if (Fails("BmapiGetMgmtConfig")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::GetMgmtConfig, adapter)) {
        return status;
    }
    // Copies the shorter of the buffer and the area and still succeeds, so a short buffer gets a
    // truncated copy.
    std::copy_n(adapter->config.begin(), std::min<size_t>(length, adapter->config.size()), buffer);
    return 0;
}

// The configuration area keeps its length: a longer write is refused.
uint32_t SetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    if (Fails("BmapiSetMgmtConfig")) {
        return kAdapterFailure;
    }
    BroadcomAdapter* adapter = nullptr;
    if (uint32_t status = Adapter(handle, BmapiCall::SetMgmtConfig, adapter)) {
        return status;
    }
    // A shorter write is allowed and changes only the leading bytes: writing 40 bytes into a
    // 100-byte area leaves bytes 40 to 99 as they were.
    if (length > adapter->config.size()) {
        return kBmapiBadRequest;
    }
    std::copy_n(buffer, length, adapter->config.begin());
    adapter->configWritten = true;
    Library().changed = true;
    return 0;
}

// Turns a function pointer into the untyped address the export table holds.
template <typename Function>
void* Address(Function* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

const std::vector<StandInExport>& BmapiExports() {
    // Entries with no name are reached by ordinal alone, and their fault names use the ordinal.
    static const std::vector<StandInExport> exports = {
        {"BmapiGetVersion", 1, Address(&GetVersion)},
        {"BmapiUninitialize", 3, Address(&Uninitialize)},
        {"BmapiInitializeEx", 34, Address(&InitializeEx)},
        {"BmapiGetNumPhyNicEx", 49, Address(&GetNumPhyNicEx)},
        {"BmapiGetAllPhyNicHandles", 50, Address(&GetAllPhyNicHandles)},
        {"BmapiGetPhyNic", 51, Address(&GetPhyNic)},
        {"BmapiGetASFTable", 52, Address(&GetAsfTable)},
        {nullptr, 53, Address(&SetAsfTable)},
        {nullptr, 117, Address(&GetCapabilities)},
        {nullptr, 118, Address(&GetFirmwareState)},
        {nullptr, 119, Address(&SetFirmwareState)},
        {nullptr, 120, Address(&Control)},
        {"BmapiGetMgmtConfigLength", 125, Address(&GetMgmtConfigLength)},
        {"BmapiGetMgmtConfig", 126, Address(&GetMgmtConfig)},
        {"BmapiSetMgmtConfig", 127, Address(&SetMgmtConfig)},
    };
    return exports;
}

}  // namespace orbhelm::platform::host
