/*
 * Detects the ASF capabilities and prints them, returning 1 when detection fails; otherwise it
 * sends the discovery inventory through the agent event sender and returns that call's result.
 */
#include "app/mode.h"
#include "detect/asf_detector.h"
#include "events/agent_event_sender.h"
#include "events/discovery_inventory.h"
#include "support/trace.h"

namespace orbhelm {

int32_t RunDiscoveryMode(const ModeRequest& request) {
    AsfDetector detector;
    if (!DetectAndPrintCapabilities(detector)) {
        return 1;
    }
    Trace(kTraceProgress, u"Sending ASF discovery inventory");
    AgentEventSender sender = AgentEventSender::Obtain();
    return SendDiscoveryInventory(sender, detector, request.options);
}

}  // namespace orbhelm
