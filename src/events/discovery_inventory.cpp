/*
 * Builds the discovery inventory document from an AsfDetector, then either sends it to the agent
 * or, with holdQueue set, saves it as a held event file. BuildDocument asks each detector question
 * while writing one row, so the order of the calls is the column order of the document.
 * SendDiscoveryInventory catches every exception and maps the outcome to 0 or -1.
 * SendAsfDiscoveryInventory obtains its own sender first, so failing to reach the agent's object
 * also ends in -1.
 */
#include "events/discovery_inventory.h"

#include "detect/asf_detector.h"
#include "events/agent_event_sender.h"
#include "events/data_class.h"
#include "events/held_events.h"
#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The row's columns in their order; the live queries run while it is built.
std::u16string BuildDocument(AsfDetector& detector) {
    DataClass inventory(kDiscoveryDataClass);
    inventory.BeginRow();
    inventory.Add(detector.GetSystemUUID());
    inventory.AddFlag(detector.IsDashWmiProviderAvailable());
    inventory.AddFlag(detector.IsAmtWmiProviderAvailable());
    inventory.AddFlag(detector.IsAmtCapable());
    inventory.AddFlag(detector.IsAmtEnabled());
    inventory.AddFlag(detector.IsAmtConfigured());
    inventory.Add(detector.GetAmtVersion());
    inventory.AddFlag(detector.IsHeciPresent());
    // Each version column follows its flag and is empty when the flag is false, so the row always
    // has 15 columns, c0 to c14.
    inventory.Add(detector.IsHeciPresent() ? detector.GetHeciDriverVersion() : u"");
    inventory.AddFlag(detector.IsDashCapable());
    inventory.AddFlag(detector.IsDashFirmwareEnabled());
    inventory.AddFlag(detector.IsDashConfigured());
    // IsDashConfigured queries WMI again here. The version column holds the upper-cased
    // VersionString read by IsBrcWmiProviderAvailable.
    inventory.Add(detector.IsDashConfigured() ? detector.IsBrcWmiProviderAvailable() : u"");
    inventory.AddFlag(detector.IsDashDriverLoaded());
    inventory.Add(detector.IsDashDriverLoaded() ? detector.GetDashDriverVersion() : u"");
    inventory.EndRow();
    // The body and inventory tags are added here, around the finished data class.
    return u"<body>\n<inventory>\n" + inventory.Finish() + u"</inventory>\n</body>";
}

void Hold(const std::u16string& document) {
    Trace(kTraceProgress,
          u"Dravik was launched with HoldQueue parameter is %s, saving event in file. \n",
          u"enabled");
    std::u16string path;
    // A failed save is only traced; the caller still sees -1, because nothing was sent.
    if (Status status = HoldEvent(kAgentEventClass, document, path); status != error::kSuccess) {
        Trace(kTraceFailure, u"SendDiscoveryInventory: the held event could not be saved: %d\n",
              status);
    } else {
        Trace(kTraceProgress, u"SendDiscoveryInventory: held event saved as %s\n", path);
    }
}

}  // namespace

int32_t SendDiscoveryInventory(AgentEventSender& sender, AsfDetector& detector,
                               const RunOptions& options) {
    try {
        // Starts as kFalse so that the held path, which never sends, returns -1.
        HResult result = hresult::kFalse;
        std::u16string document = BuildDocument(detector);
        if (options.holdQueue) {
            Hold(document);
        } else {
            Trace(kTraceProgress, u"Sending event on Carrowen.\n");
            result = sender.SendEvent(kAgentEventClass, document);
            if (result != hresult::kOk) {
                Trace(kTraceFailure, u"SendDiscoveryInventory: SendEvent failed: 0x%08X\n", result);
            }
        }
        return result == hresult::kOk ? 0 : -1;
    } catch (...) {
        // Exceptions thrown while building the document (the WMI reads) or by SendEvent end here
        // as -1.
        platform::debugOutput().OutputDebugString(u"SendDiscoveryInventory: exception");
        return -1;
    }
}

int32_t SendAsfDiscoveryInventory(AsfDetector& detector, const RunOptions& options) {
    int32_t result = -1;
    Trace(kTraceProgress, u"SendAsfDiscoveryInventory: Sending ASF discovery inventory");
    try {
        // Obtain throws when the agent's object cannot be created; the handler below turns that
        // into -1.
        AgentEventSender sender = AgentEventSender::Obtain();
        result = SendDiscoveryInventory(sender, detector, options);
        Trace(kTraceProgress, u"SendAsfDiscoveryInventory: Result is %d", result);
    } catch (...) {
        Trace(kTraceProgress, u"Exception on SendAsfDiscoveryInventory");
        result = -1;
    }
    return result;
}

}  // namespace orbhelm
