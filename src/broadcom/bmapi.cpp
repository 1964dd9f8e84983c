/*
 * Loads the management library once per process and shares it between wrappers through a
 * process-wide record, which also counts the wrappers holding the library's initialisation so that
 * the last one to end uninitialises it. Each wrapper keeps its own shared pointer to the library,
 * and that pointer is the entry-less placeholder until Initialize, so every call goes through
 * library_ and fails with 126 when nothing was loaded. The adapter searches list the physical
 * adapters through AdapterHandles and filter them by NIC type, flags, firmware state and
 * capabilities. The ASF search leaves its NIC record and table in the wrapper, and FlushAsfTable
 * writes the table back only after ChangeAsfTable marked it.
 */
#include "broadcom/bmapi.h"

#include <algorithm>

#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The library as the whole process shares it, as the operating system would.
struct ProcessLibrary {
    // Null until Initialize loads the library; cleared by every wrapper's construction. The
    // wrappers that loaded it keep the module until they end.
    std::shared_ptr<const BmapiLibrary> module;
    // Wrappers holding the library's initialisation; the last one to end stops it.
    uint32_t initializations = 0;
    // Kept apart from the count because a failed start still counts its holder, and the destructor
    // must not call Uninitialize for a library that never started.
    bool started = false;  // BmapiInitializeEx succeeded for the holders
};

// Function-local static: one record for the whole process, built on first use.
ProcessLibrary& Process() {
    static ProcessLibrary library;
    return library;
}

// One shared placeholder without entries; wrappers point at it instead of holding null, so
// library_ can always be dereferenced.
std::shared_ptr<const BmapiLibrary> Unbound() {
    static const auto unbound = std::make_shared<const BmapiLibrary>();
    return unbound;
}

// "<folder of the program's own file>\bmapi.dll"; false when the program's file is unknown,
// since a bare name would let the library be searched for elsewhere.
bool ProgramFolderLibrary(std::u16string& path) {
    std::u16string program;
    // Without the program's own path there is no folder to name, and the load is refused rather
    // than tried with a bare name.
    if (platform::process().GetModuleFileName(program) != error::kSuccess) {
        return false;
    }
    size_t separator = program.find_last_of(u'\\');
    if (separator == std::u16string::npos) {
        return false;
    }
    path = program.substr(0, separator + 1) + u"bmapi.dll";
    return true;
}

// Statuses of the DASH search's configuration read that try the next adapter.
bool TriesNextAdapter(BmapiStatus status) {
    // A linear lookup over five codes; any status outside the list makes FindDashAdapter return
    // that status at once.
    constexpr uint32_t kPassOver[] = {20, 56, 57, 63, 79};
    return std::find(std::begin(kPassOver), std::end(kPassOver), ToCode(status)) !=
           std::end(kPassOver);
}

bool CarriesCapabilities(uint32_t adapterMask, uint32_t wanted) {
    // The top bit of wanted selects "any of": wanted 0x80000004 with adapter mask 0x4 passes
    // because the two share bit 2. Without the top bit every wanted bit is needed: wanted 0x5
    // against mask 0x4 fails, since bit 0 is missing.
    bool anyOf = (wanted & 0x80000000u) != 0;
    return anyOf ? (adapterMask & wanted) != 0 : (adapterMask & wanted) == wanted;
}

}  // namespace

// library_ starts at the placeholder, so calls made before Initialize fail with 126. Wrappers that
// already bound the module keep it alive through their own pointers.
BMApi::BMApi() : library_(Unbound()) { Process().module.reset(); }

BMApi::~BMApi() {
    // Only a wrapper that took a share in EnsureLibraryInitialized gives one back.
    if (!holdsInitialization_) {
        return;
    }
    ProcessLibrary& process = Process();
    // started is cleared before the call, so the next first holder starts the library again.
    if (--process.initializations == 0 && process.started) {
        process.started = false;
        library_->Uninitialize();
    }
}

bool BMApi::Initialize() {
    ProcessLibrary& process = Process();
    // The library is loaded only when no wrapper has loaded it since the last construction cleared
    // the shared pointer.
    if (!process.module) {
        Trace(kTraceProgress, u"BMApi::Initialize x32");
        std::u16string path;
        std::unique_ptr<platform::Module> module;
        // A failed path lookup or a failed load leaves process.module null, and the placeholder is
        // bound below.
        if (ProgramFolderLibrary(path) &&
            platform::libraries().LoadLibrary(path, module) == error::kSuccess) {
            Trace(kTraceProgress, u"BMApi::Library was load successfully from path: %s.", path);
            process.module = std::make_shared<const BmapiLibrary>(std::move(module));
        }
    }
    // Initialize succeeds either way; a missing library shows only as failing calls.
    library_ = process.module ? process.module : Unbound();
    modified_ = false;
    LogLibraryVersion();
    modified_ = false;
    return true;
}

void BMApi::LogLibraryVersion() {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    if (library_->GetVersion(&major, &minor, &build) == bmapi_status::kSuccess) {
        Trace(kTraceProgress, u"BMAPI v%u.%u.%u detected\n", major, minor, build);
    }
}

bool BMApi::EnsureLibraryInitialized() {
    if (holdsInitialization_) {
        return true;
    }
    // Set before the start is tried, so even a failed start counts this wrapper and its destructor
    // still decrements the count.
    holdsInitialization_ = true;
    ProcessLibrary& process = Process();
    // Only the first holder, the one that finds the count at 0, calls InitializeEx.
    if (process.initializations++ != 0) {
        return true;
    }
    BmapiStatus status = library_->InitializeEx(0);
    process.started = status == bmapi_status::kSuccess;
    return process.started;
}

bool BMApi::OpenAsfAdapter() {
    // The start's result is not checked; success depends only on the search, which fills the
    // wrapper's handle, NIC record and table.
    EnsureLibraryInitialized();
    return FindAsfAdapter(&adapterHandle_, &nicInfo_, &asfTable_) == bmapi_status::kSuccess;
}

BmapiStatus BMApi::AdapterHandles(std::vector<uint32_t>& handles) {
    uint32_t count = 0;
    if (BmapiStatus status = library_->GetNumPhyNicEx(&count); status != bmapi_status::kSuccess) {
        return status;
    }
    // A count of zero gives 51 before anything is allocated.
    if (count < 1) {
        return bmapi_status::kNoAdapter;
    }
    // The vector is sized to the reported count, and that count is passed with the buffer.
    handles.assign(count, 0);
    return library_->GetAllPhyNicHandles(handles.data(), count);
}

BmapiStatus BMApi::FindAsfAdapter(uint32_t* handle, BmapiNicInfo* nic, BmapiAsfTable* table) {
    // A null handle output gives 5 before any library call.
    if (handle == nullptr) {
        return bmapi_status::kNoResultPlace;
    }
    BmapiNicInfo scratchNic;
    BmapiAsfTable scratchTable;
    // Scratch records let the loop always write somewhere; their results are discarded.
    nic = nic != nullptr ? nic : &scratchNic;
    table = table != nullptr ? table : &scratchTable;
    std::vector<uint32_t> handles;
    if (BmapiStatus status = AdapterHandles(handles); status != bmapi_status::kSuccess) {
        return status;
    }
    for (uint32_t candidate : handles) {
        // The version is set before every read because the same record is reused for each
        // candidate.
        nic->SetVersion(BmapiNicInfo::kAsfVersion);
        // Unlike FindDashAdapter, a failed NIC read here only skips the candidate and never ends
        // the search.
        if (library_->GetPhyNic(candidate, *nic) != bmapi_status::kSuccess ||
            nic->nicType() != BmapiNicInfo::kUsableNicType) {
            continue;
        }
        table->SetVersion(BmapiAsfTable::kReadVersion);
        if (library_->GetAsfTable(candidate, *table) == bmapi_status::kSuccess) {
            *handle = candidate;
            return bmapi_status::kSuccess;
        }
    }
    return bmapi_status::kNoAdapter;
}

BmapiStatus BMApi::EnumerateAsfAdapters(BmapiNicInfo& nic, BmapiAsfTable& table) {
    // Starts the library directly, without touching the process count or the started flag, so no
    // destructor ever uninitialises this start.
    BmapiStatus status = library_->InitializeEx(0);
    if (status != bmapi_status::kSuccess) {
        Trace(kTraceFailure, u"Error on BmapiInitializeEx: %d", status);
        return status;
    }
    uint32_t count = 0;
    status = library_->GetNumPhyNicEx(&count);
    if (status != bmapi_status::kSuccess) {
        Trace(kTraceFailure, u"Error on BmapiGetNumPhyNicEx: %d", status);
        return status;
    }
    if (count == 0) {
        Trace(kTraceProgress, u"No network adapters found");
        return bmapi_status::kNoAdapter;
    }
    Trace(kTraceProgress, u"Found %d network adapters", count);
    std::vector<uint32_t> handles(count, 0);
    status = library_->GetAllPhyNicHandles(handles.data(), count);
    if (status != bmapi_status::kSuccess) {
        Trace(kTraceFailure, u"Error on BmapiGetAllPhyNicHandles: %d", status);
        return status;
    }
    for (uint32_t i = 0; i < count; ++i) {
        nic.SetVersion(BmapiNicInfo::kAsfVersion);
        status = library_->GetPhyNic(handles[i], nic);
        // Inside the loop a failure is traced and skips the adapter; before the loop it is traced
        // and returned.
        if (status != bmapi_status::kSuccess) {
            Trace(kTraceFailure, u"Error on BmapiGetPhyNic: %d", status);
            continue;
        }
        Trace(kTraceProgress, u"adapter[%u] NIC type: %d", i, nic.nicType());
        Trace(kTraceProgress, u"adapter[%u] flags: %#08x", i, nic.flags());
        if (nic.nicType() != BmapiNicInfo::kUsableNicType) {
            continue;
        }
        table.SetVersion(BmapiAsfTable::kReadVersion);
        status = library_->GetAsfTable(handles[i], table);
        if (status != bmapi_status::kSuccess) {
            Trace(kTraceFailure, u"Error on BmapiGetASFTable: %d", status);
            continue;
        }
        Trace(kTraceProgress, u"Asf.flags: %#08x", table.flags());
        Trace(kTraceProgress, u"Asf.AsfGui.cfg: %#08x", table.guiConfig());
        return bmapi_status::kSuccess;
    }
    return bmapi_status::kNoAdapter;
}

BmapiStatus BMApi::FlushAsfTable() {
    // With no chosen adapter or no change there is nothing to write, and the result is success.
    if (adapterHandle_ == 0 || !modified_) {
        return bmapi_status::kSuccess;
    }
    BmapiStatus status = library_->SetAsfTable(adapterHandle_, asfTable_);
    if (status == bmapi_status::kSuccess) {
        // Only a successful write clears the mark, so after a failed write the next flush tries
        // again.
        modified_ = false;
        Trace(kTraceProgress, u"BMApi::FlushAsfTable(): ASF table written");
    } else {
        Trace(kTraceFailure, u"BMApi::FlushAsfTable(): ASF table not written, status %u", status);
    }
    return status;
}

BmapiStatus BMApi::GetMgmtConfigLength(uint32_t handle, uint32_t* length) {
    return library_->GetMgmtConfigLength(handle, length);
}

BmapiStatus BMApi::ReadMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    return library_->GetMgmtConfig(handle, buffer, length);
}

BmapiStatus BMApi::WriteMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    return library_->SetMgmtConfig(handle, buffer, length);
}

BmapiStatus BMApi::FindDashAdapter(uint32_t* handle, BmapiNicInfo* nic, uint32_t capabilityMask,
                                   uint32_t firmwareRequirement) {
    if (handle == nullptr) {
        return bmapi_status::kNoResultPlace;
    }
    BmapiNicInfo scratchNic;
    nic = nic != nullptr ? nic : &scratchNic;
    std::vector<uint32_t> handles;
    if (BmapiStatus status = AdapterHandles(handles); status != bmapi_status::kSuccess) {
        return status;
    }
    for (uint32_t candidate : handles) {
        nic->SetVersion(BmapiNicInfo::kDashVersion);
        if (BmapiStatus status = library_->GetPhyNic(candidate, *nic);
            status != bmapi_status::kSuccess) {
            return status;
        }
        // Adapters of another NIC type, and those with flag bit 0 set, are passed over.
        if (nic->nicType() != BmapiNicInfo::kUsableNicType || (nic->flags() & 1) != 0) {
            continue;
        }
        uint32_t firmware = 0;
        // An adapter whose firmware state cannot be read is skipped; with a requirement, so is one
        // reporting state 0.
        if (library_->GetFirmwareState(candidate, &firmware) != bmapi_status::kSuccess ||
            (firmwareRequirement != 0 && firmware == 0)) {
            continue;
        }
        uint32_t capabilities = 0;
        if (library_->GetCapabilities(candidate, &capabilities) != bmapi_status::kSuccess ||
            !CarriesCapabilities(capabilities, capabilityMask)) {
            continue;
        }
        BmapiStatus status = bmapi_status::kSuccess;
        // The DASH bit is checked before the ASF bit, so an adapter carrying both is probed only
        // by its configuration length.
        if ((capabilities & bmapi_capability::kDashConfig) != 0) {
            uint32_t length = 0;
            status = library_->GetMgmtConfigLength(candidate, &length);
        } else if ((capabilities & bmapi_capability::kAsf) != 0) {
            // A scratch table: only whether it reads matters here.
            BmapiAsfTable scratchTable;
            scratchTable.SetVersion(BmapiAsfTable::kReadVersion);
            status = library_->GetAsfTable(candidate, scratchTable);
        } else {
            continue;
        }
        if (status == bmapi_status::kSuccess) {
            *handle = candidate;
            return bmapi_status::kSuccess;
        }
        if (!TriesNextAdapter(status)) {
            return status;
        }
    }
    return bmapi_status::kNoAdapter;
}

BmapiStatus BMApi::EnableFirmware(uint32_t handle) {
    // The agent is signalled only after the switch succeeded. A missing event does not change the
    // result, which is always the switch's status.
    BmapiStatus status = library_->SetFirmwareState(handle, 1);
    if (status == bmapi_status::kSuccess) {
        std::unique_ptr<platform::NamedEvent> agent;
        if (platform::syncObjects().OpenEvent(platform::event_access::kModifyState, false,
                                              kManagementAgentEvent, agent) == error::kSuccess) {
            agent->Set();
        }
    }
    return status;
}

BmapiStatus BMApi::DisableFirmware(uint32_t handle) {
    return library_->SetFirmwareState(handle, 0);
}

BmapiStatus BMApi::GetFirmwareState(uint32_t handle, uint32_t* state) {
    return library_->GetFirmwareState(handle, state);
}

BmapiStatus BMApi::NotifyConfigWritten(uint32_t handle) {
    // Control code 3 through ordinal 120; ResetAdapter below sends code 2 the same way.
    return library_->Control(handle, bmapi_control::kConfigWritten);
}

BmapiStatus BMApi::ResetAdapter(uint32_t handle) {
    return library_->Control(handle, bmapi_control::kResetAdapter);
}

}  // namespace orbhelm
