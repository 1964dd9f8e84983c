// bmapi.dll on the simulated PC: stand-in functions for its exports, answering from the
// machine's Broadcom library and adapters as the real library answers the program.
#pragma once

#include <vector>

#include "platform/host/host_libraries.h"

namespace orbhelm::platform::host {

// The exports by ordinal, with the names the library gives them.
const std::vector<StandInExport>& BmapiExports();

}  // namespace orbhelm::platform::host
