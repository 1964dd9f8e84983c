// The Broadcom passes: DASH through the configuration helper, and ASF through the management
// library's adapter search.
#include "broadcom/bmapi.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "support/trace.h"

namespace orbhelm {

bool AsfDetector::DetectBroadcomAsf() {
    Trace(kTraceProgress, u"DetectBroadcomAsf()");
    BmapiNicInfo nic;
    BmapiAsfTable table;
    uint32_t status = 0;
    try {
        BMApi api;
        api.Initialize();
        status = api.EnumerateAsfAdapters(nic, table);
    } catch (...) {
        Trace(kTraceProgress, u"DetectBroadcomAsf(): exception on initializing BMAPI");
        return false;
    }
    if (status != bmapi_status::kSuccess && status != bmapi_status::kNoAdapter) {
        Trace(kTraceProgress, u"Broadcom ASF NIC found...");
        return false;
    }
    if (status == bmapi_status::kNoAdapter) {
        Trace(kTraceProgress, u"DetectBroadcomAsf(): 6_1 (rc=%d)", status);
        return true;
    }
    try {
        std::u16string description = WidenAnsi(nic.AsfText());
        asfCapable = true;
        vendor = kVendorBroadcomAsf;
        adapterDescription = std::move(description);
        asfEnabled = (table.guiConfig() & asf_config::kAsfEnabled) != 0;
        Trace(kTraceProgress, u"DetectBroadcomAsf(): asfEnabled=%d", asfEnabled ? 1 : 0);
        asfLevel = (table.flags() & asf_table_flags::kLevel2) != 0 ? 2 : 1;
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: exception on getting ASF Support info");
    }
    return true;
}

}  // namespace orbhelm
