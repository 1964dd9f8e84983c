// The discovery inventory: one row telling the management server what out-of-band management
// hardware the PC carries and in which state, taken from a detector that has run.
#pragma once

#include <cstdint>

#include "common/run_options.h"

namespace orbhelm {

class AgentEventSender;
class AsfDetector;

inline constexpr char16_t kDiscoveryDataClass[] = u"BD10D58F-72BE-4e2e-83BF-192B0E175B57";

// 0 when the agent took the event; -1 otherwise, and when the inventory was held back on the
// agent's request ("-holdqueue") or could not be built.
int32_t SendDiscoveryInventory(AgentEventSender& sender, AsfDetector& detector,
                               const RunOptions& options);

// The same through a sender of its own.
int32_t SendAsfDiscoveryInventory(AsfDetector& detector, const RunOptions& options);

}  // namespace orbhelm
