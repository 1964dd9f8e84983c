// Libraries on the simulated PC: built-in stand-in modules with the C signatures of the real
// exports. A name or a path is matched by its file name, with or without ".dll".
#pragma once

#include "platform/libraries.h"

namespace orbhelm::platform::host {

class HostLibraries : public Libraries {
public:
    Status LoadLibrary(std::u16string_view nameOrPath, std::unique_ptr<Module>& module) override;
};

}  // namespace orbhelm::platform::host
