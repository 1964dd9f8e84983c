// agent.json: the local agent's event object on the simulated PC.
#pragma once

#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

void LoadAgentFile(const JsonField& root, Agent& agent);

}  // namespace orbhelm::platform::host
