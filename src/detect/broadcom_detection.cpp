// The Broadcom passes: DASH through the configuration helper, and ASF through the management
// library's adapter search.
#include "broadcom/bm_cfg_helper.h"
#include "broadcom/bmapi.h"
#include "common/format.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "support/trace.h"

namespace orbhelm {

bool AsfDetector::DetectBroadcomDash() {
    // Cleared first, so a failed Initialize or an exception before the helper answers returns
    // false. An exception after that point returns true with the fields filled so far.
    dashCapable = false;
    try {
        BMCfgHelper helper;
        if (!helper.Initialize()) {
            return false;
        }
        Trace(kTraceProgress, u"DetectBroadcomDash(): Initialize ok");
        asfCapable = true;
        dashCapable = true;
        adapterDescription = helper.GetAdapterName();
        vendor = kVendorBroadcomDash;
        dashFirmwareEnabled = helper.IsFirmwareEnabled();

        BmapiNicInfo nic = helper.GetNicInfo();
        dashDriverLoaded = nic.Word(BmapiNicInfo::kDriverLoaded) != 0;
        Trace(kTraceProgress, u"DetectBroadcomDash(): driver is %sloaded.",
              dashDriverLoaded ? u"" : u"not ");
        // The four words of the NIC information are printed as a dotted version of four unsigned
        // numbers.
        dashDriverVersion =
            Format(u"%u.%u.%u.%u", nic.Word(BmapiNicInfo::kDriverVersionA),
                   nic.Word(BmapiNicInfo::kDriverVersionB), nic.Word(BmapiNicInfo::kVersion),
                   nic.Word(BmapiNicInfo::kDriverVersionD));
        Trace(kTraceProgress, u"DetectBroadcomDash(): driver version: %s", dashDriverVersion);

        // When the settings cannot be read, asfEnabled keeps what the Intel pass set.
        if (helper.ReadSettings()) {
            Trace(kTraceProgress, u"DetectBroadcomDash(): settings readed");
            asfEnabled = helper.IsAsfEnabled();
        }
    } catch (...) {
        Trace(kTraceProgress, u"DetectBroadcomDash(): exception on getting DASH info");
    }
    return dashCapable;
}

bool AsfDetector::DetectBroadcomAsf() {
    Trace(kTraceProgress, u"DetectBroadcomAsf()");
    BmapiNicInfo nic;
    BmapiAsfTable table;
    // Starts at success. Any exception from Initialize or the search returns false before status
    // is looked at, leaving the record untouched.
    BmapiStatus status = bmapi_status::kSuccess;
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
    // No adapter counts as success with nothing to record.
    if (status == bmapi_status::kNoAdapter) {
        Trace(kTraceProgress, u"DetectBroadcomAsf(): 6_1 (rc=%d)", status);
        return true;
    }
    try {
        // The description is widened before any field is set, so a throw there leaves the record
        // unchanged. A later throw keeps the fields already set and still returns true.
        std::u16string description = WidenAnsi(nic.AsfText());
        asfCapable = true;
        vendor = kVendorBroadcomAsf;
        adapterDescription = std::move(description);
        asfEnabled = (table.guiConfig() & asf_config::kAsfEnabled) != 0;
        Trace(kTraceProgress, u"DetectBroadcomAsf(): asfEnabled=%d", asfEnabled ? 1 : 0);
        // Level 2 when the table's level-2 flag is set, otherwise level 1.
        asfLevel = (table.flags() & asf_table_flags::kLevel2) != 0 ? 2 : 1;
    } catch (...) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: exception on getting ASF Support info");
    }
    return true;
}

}  // namespace orbhelm
