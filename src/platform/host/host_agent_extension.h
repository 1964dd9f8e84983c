// The stand-in of the agent's extension library (ZovAgentExt.dll): ordinal 100 fills the
// function table with entries that serve the storage items of the active machine.
#pragma once

#include "platform/agent_extension.h"

namespace orbhelm::platform::host {

extern "C" uint32_t AgentExtensionStartStandIn(AgentExtensionTable* table);

}  // namespace orbhelm::platform::host
