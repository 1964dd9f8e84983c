#include "platform/host/host_libraries.h"

#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/agent_extension.h"
#include "platform/host/host_agent_extension.h"
#include "platform/host/host_services.h"

namespace orbhelm::platform::host {

namespace {

struct Export {
    const char* name;  // null: by ordinal only
    uint16_t ordinal;
    void* address;
};

struct StandInModule {
    const char16_t* fileName;  // upper case, without ".DLL"
    std::vector<Export> exports;
    bool (*installed)() = nullptr;  // none: every PC has it
};

extern "C" int IsWow64ProcessStandIn(void* /*process*/, int* wow64) {
    *wow64 = ActiveMachine().identity.wow64 ? 1 : 0;
    return 1;
}

const std::vector<StandInModule>& StandIns() {
    static const std::vector<StandInModule> modules = {
        {u"KERNEL32", {{"IsWow64Process", 0, reinterpret_cast<void*>(&IsWow64ProcessStandIn)}}},
        {u"ZOVAGENTEXT",
         {{nullptr, kAgentExtensionStartOrdinal,
           reinterpret_cast<void*>(&AgentExtensionStartStandIn)}},
         [] { return ActiveMachine().agentExtension.installed; }},
    };
    return modules;
}

class StandIn : public Module {
public:
    explicit StandIn(const StandInModule& module) : module_(module) {}

    void* GetProcAddress(const char* name) override {
        for (const Export& entry : module_.exports) {
            if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) {
                return entry.address;
            }
        }
        return nullptr;
    }

    void* GetProcAddress(uint16_t ordinal) override {
        for (const Export& entry : module_.exports) {
            if (entry.ordinal != 0 && entry.ordinal == ordinal) {
                return entry.address;
            }
        }
        return nullptr;
    }

private:
    const StandInModule& module_;
};

std::u16string ModuleName(std::u16string_view nameOrPath) {
    std::u16string name = ToUpper(nameOrPath.substr(nameOrPath.find_last_of(u"\\/") + 1));
    if (name.size() > 4 && name.ends_with(u".DLL")) {
        name.resize(name.size() - 4);
    }
    return name;
}

}  // namespace

Status HostLibraries::LoadLibrary(std::u16string_view nameOrPath, std::unique_ptr<Module>& module) {
    std::u16string name = ModuleName(nameOrPath);
    for (const StandInModule& candidate : StandIns()) {
        if (name == candidate.fileName &&
            (candidate.installed == nullptr || candidate.installed())) {
            module = std::make_unique<StandIn>(candidate);
            return error::kSuccess;
        }
    }
    return error::kModNotFound;
}

}  // namespace orbhelm::platform::host
