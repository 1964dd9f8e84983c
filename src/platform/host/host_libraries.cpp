#include "platform/host/host_libraries.h"

#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/host/host_agent_extension.h"
#include "platform/host/host_bmapi.h"
#include "platform/host/host_msi.h"
#include "platform/host/host_services.h"

namespace orbhelm::platform::host {

namespace {

// Under an injected fault it returns 0 and leaves *wow64 unwritten; otherwise it writes the
// machine's wow64 flag and returns 1, ignoring the process argument.
extern "C" int IsWow64ProcessStandIn(void* /*process*/, int* wow64) {
    if (ActiveMachine().faults.Fails("IsWow64Process")) {
        return 0;
    }
    *wow64 = ActiveMachine().identity.wow64 ? 1 : 0;
    return 1;
}

// StandIn keeps a reference to this static vector, which lives for the whole program.
const std::vector<StandInExport>& Kernel32Exports() {
    static const std::vector<StandInExport> exports = {
        {"IsWow64Process", 0, reinterpret_cast<void*>(&IsWow64ProcessStandIn)}};
    return exports;
}

// The folder part of a Windows path, without its last backslash; empty for a bare name.
std::u16string_view FolderOf(std::u16string_view path) {
    size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? std::u16string_view()
                                                  : path.substr(0, separator);
}

// System libraries are always there; bmapi.dll lies in the program's folder when the PC has
// it, so that a bare name (searched for in the program's folder first) finds it too.
bool SystemLibrary(std::u16string_view) { return true; }

bool InProgramFolder(std::u16string_view nameOrPath) {
    Machine& machine = ActiveMachine();
    machine.Use(MachineFile::Bmapi);
    // A bare name counts as being in the program's folder; a path counts only when its folder
    // equals the program path's folder, ignoring case, so "c:\app\BMAPI.DLL" matches a program at
    // "C:\App\x.exe".
    std::u16string_view folder = FolderOf(nameOrPath);
    return machine.bmapi.present &&
           (folder.empty() || EqualsIgnoreCase(folder, FolderOf(machine.identity.programPath)));
}

// The agent's extension library lies in the agent's folder when the agent has it.
bool AgentExtensionInstalled(std::u16string_view) {
    Machine& machine = ActiveMachine();
    machine.Use(MachineFile::AgentExtension);
    return machine.agentExtension.installed;
}

struct StandInModule {
    const char16_t* fileName;  // upper case, without ".DLL"
    const std::vector<StandInExport>& (*exports)();
    bool (*available)(std::u16string_view nameOrPath);
};

const StandInModule kStandIns[] = {
    {u"KERNEL32", &Kernel32Exports, &SystemLibrary},
    {u"BMAPI", &BmapiExports, &InProgramFolder},
    {u"ZOVAGENTEXT", &AgentExtensionExports, &AgentExtensionInstalled},
    {u"MSI", &MsiExports, &MsiInstalled},
};

class StandIn : public Module {
public:
    explicit StandIn(const std::vector<StandInExport>& exports) : exports_(exports) {}

    void* GetProcAddress(const char* name) override {
        if (ActiveMachine().faults.Fails("GetProcAddress")) {
            return nullptr;
        }
        for (const StandInExport& entry : exports_) {
            // Names compare case-sensitively; an entry with a null name is reachable only by
            // ordinal.
            if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) {
                return entry.address;
            }
        }
        return nullptr;
    }

    void* GetProcAddress(uint16_t ordinal) override {
        if (ActiveMachine().faults.Fails("GetProcAddress")) {
            return nullptr;
        }
        for (const StandInExport& entry : exports_) {
            // Ordinal 0 marks a by-name-only entry, so asking for ordinal 0 returns null.
            if (entry.ordinal != 0 && entry.ordinal == ordinal) {
                return entry.address;
            }
        }
        return nullptr;
    }

private:
    const std::vector<StandInExport>& exports_;
};

std::u16string ModuleName(std::u16string_view nameOrPath) {
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // text: "C:\App\bmapi.dll" becomes "BMAPI", and "msi" becomes "MSI".
    std::u16string name = ToUpper(nameOrPath.substr(nameOrPath.find_last_of(u"\\/") + 1));
    if (name.size() > 4 && name.ends_with(u".DLL")) {
        name.resize(name.size() - 4);
    }
    return name;
}

}  // namespace

Status HostLibraries::LoadLibrary(std::u16string_view nameOrPath, std::unique_ptr<Module>& module) {
    // The fault check comes before any lookup, so it reports access denied even for a module the
    // PC has.
    if (ActiveMachine().faults.Fails("LoadLibraryW")) {
        return error::kAccessDenied;
    }
    std::u16string name = ModuleName(nameOrPath);
    for (const StandInModule& candidate : kStandIns) {
        if (name == candidate.fileName && candidate.available(nameOrPath)) {
            module = std::make_unique<StandIn>(candidate.exports());
            return error::kSuccess;
        }
    }
    return error::kModNotFound;
}

}  // namespace orbhelm::platform::host
