// Libraries on the simulated PC: built-in stand-in modules with the C signatures of the real
// exports. A name or a path is matched by its file name, with or without ".dll"; a module that
// lies in the program's folder (bmapi.dll) is found there only, and only when the PC has it.
#pragma once

#include <cstdint>

#include "platform/libraries.h"

namespace orbhelm::platform::host {

struct StandInExport {
    const char* name;  // null: by ordinal only
    uint16_t ordinal;  // 0: by name only
    void* address;
};

class HostLibraries : public Libraries {
public:
    Status LoadLibrary(std::u16string_view nameOrPath, std::unique_ptr<Module>& module) override;
};

}  // namespace orbhelm::platform::host
