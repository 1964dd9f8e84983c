// A stand-in for Broadcom's management library (bmapi.dll) for the tests under Wine: the same
// ordinals and names, answering from the data file named by the environment variable
// ORBHELM_BMAPI_DATA (no file: a PC without network adapters). One setting a line, '#' starts
// a comment; "adapter <handle>" starts an adapter, and the lines after it describe it:
//
//   version <major> <minor> <build>
//   status <call> <status>          the call answers this status (library or adapter call)
//   adapter <handle>
//   type <n>  flags <n>  capabilities <n>  firmware <0|1>  driverLoaded <0|1>
//   name <text>  asfText <text>     the texts of the version-14 and version-16 NIC records
//   driverVersion <a> <b> <c> <d>   the NIC record words at 368, 372, 0 and 636
//   configLength <n>                the configuration area, 0xFF where config gives nothing
//   config <hex bytes>              appended to the configuration; may repeat
//   asfTable <hex bytes>            appended to the ASF table; may repeat
//
// Calls: BmapiGetVersion, BmapiInitializeEx, BmapiUninitialize, BmapiGetNumPhyNicEx,
// BmapiGetAllPhyNicHandles, BmapiGetPhyNic, BmapiGetASFTable, asfTableWrite, capabilities,
// firmwareState, firmwareSwitch, control, BmapiGetMgmtConfigLength, BmapiGetMgmtConfig,
// BmapiSetMgmtConfig. What the program writes is kept for the rest of the process; a
// configuration written is also saved whole, as raw bytes, into the file named by the
// environment variable ORBHELM_BMAPI_WRITTEN, for a test to read after the process ended.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBadRequest = 1;
constexpr size_t kNicRecordSize = 1288;
constexpr size_t kAsfTableSize = 1604;
constexpr size_t kDriverVersionWords[] = {368, 372, 0, 636};

struct Adapter {
    uint32_t handle = 0;
    uint32_t type = 2;
    uint32_t flags = 0;
    uint32_t capabilities = 0;
    uint32_t firmware = 0;
    uint32_t driverLoaded = 1;
    std::string name;
    std::string asfText;
    bool hasDriverVersion = false;
    uint32_t driverVersion[4] = {};
    std::vector<uint8_t> config;
    std::vector<uint8_t> asfTable = std::vector<uint8_t>(kAsfTableSize);
    size_t asfTableFilled = 0;
    std::map<std::string, uint32_t> statuses;
};

struct Library {
    uint32_t version[3] = {};
    std::map<std::string, uint32_t> statuses;
    std::vector<Adapter> adapters;
};

void AppendHex(std::istringstream& line, std::vector<uint8_t>& bytes, size_t* filled = nullptr) {
    std::string word;
    while (line >> word) {
        auto value = static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16));
        if (filled == nullptr) {
            bytes.push_back(value);
        } else if (*filled < bytes.size()) {
            bytes[(*filled)++] = value;
        }
    }
}

std::string Rest(std::istringstream& line) {
    std::string rest;
    std::getline(line >> std::ws, rest);
    if (!rest.empty() && rest.back() == '\r') {
        rest.pop_back();
    }
    return rest;
}

Library Load() {
    Library library;
    // The environment as the process has it now: the C library's copy is made at its start.
    char path[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("ORBHELM_BMAPI_DATA", path, MAX_PATH);
    std::ifstream file(length > 0 && length < MAX_PATH ? path : "");
    std::string text;
    std::vector<size_t> configLengths;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string key;
        if (!(line >> key) || key[0] == '#') {
            continue;
        }
        Adapter* adapter = library.adapters.empty() ? nullptr : &library.adapters.back();
        if (key == "version") {
            line >> library.version[0] >> library.version[1] >> library.version[2];
        } else if (key == "adapter") {
            library.adapters.emplace_back();
            line >> library.adapters.back().handle;
            configLengths.push_back(0);
        } else if (key == "status") {
            std::string call;
            uint32_t status = 0;
            line >> call >> status;
            (adapter != nullptr ? adapter->statuses : library.statuses)[call] = status;
        } else if (adapter == nullptr) {
            continue;
        } else if (key == "type") {
            line >> adapter->type;
        } else if (key == "flags") {
            line >> adapter->flags;
        } else if (key == "capabilities") {
            line >> adapter->capabilities;
        } else if (key == "firmware") {
            line >> adapter->firmware;
        } else if (key == "driverLoaded") {
            line >> adapter->driverLoaded;
        } else if (key == "name") {
            adapter->name = Rest(line).substr(0, 127);
        } else if (key == "asfText") {
            adapter->asfText = Rest(line).substr(0, 127);
        } else if (key == "driverVersion") {
            adapter->hasDriverVersion = true;
            for (uint32_t& part : adapter->driverVersion) {
                line >> part;
            }
        } else if (key == "configLength") {
            line >> configLengths.back();
        } else if (key == "config") {
            AppendHex(line, adapter->config);
        } else if (key == "asfTable") {
            AppendHex(line, adapter->asfTable, &adapter->asfTableFilled);
        }
    }
    for (size_t i = 0; i < library.adapters.size(); ++i) {
        std::vector<uint8_t>& config = library.adapters[i].config;
        if (configLengths[i] > config.size()) {
            config.resize(configLengths[i], 0xFF);
        }
    }
    return library;
}

Library& TheLibrary() {
    static Library library = Load();
    return library;
}

uint32_t StatusOf(const std::map<std::string, uint32_t>& statuses, const char* call) {
    auto found = statuses.find(call);
    return found == statuses.end() ? 0 : found->second;
}

// The adapter of the handle when the call is to succeed; else the status to answer.
uint32_t Find(uint32_t handle, const char* call, Adapter*& adapter) {
    for (Adapter& candidate : TheLibrary().adapters) {
        if (candidate.handle == handle) {
            adapter = &candidate;
            return StatusOf(candidate.statuses, call);
        }
    }
    return kBadRequest;
}

void SaveWrittenConfig(const Adapter& adapter) {
    char path[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("ORBHELM_BMAPI_WRITTEN", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(adapter.config.data()),
               static_cast<std::streamsize>(adapter.config.size()));
}

void PutWord(uint8_t* record, size_t offset, uint32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

}  // namespace

extern "C" {

uint32_t WINAPI BmapiGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
    Library& library = TheLibrary();
    if (uint32_t status = StatusOf(library.statuses, "BmapiGetVersion")) {
        return status;
    }
    *major = library.version[0];
    *minor = library.version[1];
    *build = library.version[2];
    return 0;
}

uint32_t WINAPI BmapiUninitialize() { return StatusOf(TheLibrary().statuses, "BmapiUninitialize"); }

uint32_t WINAPI BmapiInitializeEx(uint32_t) {
    return StatusOf(TheLibrary().statuses, "BmapiInitializeEx");
}

uint32_t WINAPI BmapiGetNumPhyNicEx(uint32_t* count) {
    Library& library = TheLibrary();
    if (uint32_t status = StatusOf(library.statuses, "BmapiGetNumPhyNicEx")) {
        return status;
    }
    *count = static_cast<uint32_t>(library.adapters.size());
    return 0;
}

uint32_t WINAPI BmapiGetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
    Library& library = TheLibrary();
    if (uint32_t status = StatusOf(library.statuses, "BmapiGetAllPhyNicHandles")) {
        return status;
    }
    for (size_t i = 0; i < count && i < library.adapters.size(); ++i) {
        handles[i] = library.adapters[i].handle;
    }
    return 0;
}

uint32_t WINAPI BmapiGetPhyNic(uint32_t handle, void* nic) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "BmapiGetPhyNic", adapter)) {
        return status;
    }
    auto* record = static_cast<uint8_t*>(nic);
    uint32_t version = 0;
    std::memcpy(&version, record, sizeof version);
    if (version != 14 && version != 16) {
        return kBadRequest;
    }
    std::memset(record + 4, 0, kNicRecordSize - 4);
    PutWord(record, 4, adapter->flags);
    PutWord(record, 8, adapter->type);
    if (version == 16) {
        std::memcpy(record + 180, adapter->asfText.data(), adapter->asfText.size());
        return 0;
    }
    std::memcpy(record + 16, adapter->name.data(), adapter->name.size());
    PutWord(record, 324, adapter->driverLoaded);
    if (adapter->hasDriverVersion) {
        for (size_t i = 0; i < 4; ++i) {
            PutWord(record, kDriverVersionWords[i], adapter->driverVersion[i]);
        }
    }
    return 0;
}

uint32_t WINAPI BmapiGetASFTable(uint32_t handle, void* table) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "BmapiGetASFTable", adapter)) {
        return status;
    }
    std::memcpy(static_cast<uint8_t*>(table) + 1, adapter->asfTable.data() + 1, kAsfTableSize - 1);
    return 0;
}

uint32_t WINAPI SetAsfTable(uint32_t handle, void* table) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "asfTableWrite", adapter)) {
        return status;
    }
    std::memcpy(adapter->asfTable.data(), table, kAsfTableSize);
    return 0;
}

uint32_t WINAPI GetCapabilities(uint32_t handle, uint32_t* mask) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "capabilities", adapter)) {
        return status;
    }
    *mask = adapter->capabilities;
    return 0;
}

uint32_t WINAPI GetFirmwareState(uint32_t handle, uint32_t* state) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "firmwareState", adapter)) {
        return status;
    }
    *state = adapter->firmware;
    return 0;
}

uint32_t WINAPI SetFirmwareState(uint32_t handle, uint32_t enable) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "firmwareSwitch", adapter)) {
        return status;
    }
    adapter->firmware = enable != 0 ? 1 : 0;
    return 0;
}

uint32_t WINAPI AdapterControl(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    Adapter* adapter = nullptr;
    return Find(handle, "control", adapter);
}

uint32_t WINAPI BmapiGetMgmtConfigLength(uint32_t handle, uint32_t* length) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "BmapiGetMgmtConfigLength", adapter)) {
        return status;
    }
    *length = static_cast<uint32_t>(adapter->config.size());
    return 0;
}

uint32_t WINAPI BmapiGetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "BmapiGetMgmtConfig", adapter)) {
        return status;
    }
    std::memcpy(buffer, adapter->config.data(), std::min<size_t>(length, adapter->config.size()));
    return 0;
}

uint32_t WINAPI BmapiSetMgmtConfig(uint32_t handle, uint8_t* buffer, uint32_t length) {
    Adapter* adapter = nullptr;
    if (uint32_t status = Find(handle, "BmapiSetMgmtConfig", adapter)) {
        return status;
    }
    if (length > adapter->config.size()) {
        return kBadRequest;
    }
    std::memcpy(adapter->config.data(), buffer, length);
    SaveWrittenConfig(*adapter);
    return 0;
}

}  // extern "C"
