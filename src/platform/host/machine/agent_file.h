// agent.json: the local agent's event object on the simulated PC.
#pragma once

#include <filesystem>

#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

void LoadAgentFile(const std::filesystem::path& file, Agent& agent);

}  // namespace orbhelm::platform::host
