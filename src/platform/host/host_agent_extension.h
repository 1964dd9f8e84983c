// The stand-in of the agent's extension library (ZovAgentExt.dll): ordinal 100 fills the
// function table with entries that serve the storage items of the active machine.
#pragma once

#include <vector>

#include "platform/host/host_libraries.h"

namespace orbhelm::platform::host {

// The exports by ordinal.
const std::vector<StandInExport>& AgentExtensionExports();

}  // namespace orbhelm::platform::host
