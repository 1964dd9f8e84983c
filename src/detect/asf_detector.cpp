/*
 * Resets and runs the detection passes and reports their results. Detect clears the record, then
 * runs the Intel pass, the Broadcom DASH pass and the management engine probe in that order. The
 * order matters: DetectAMT reads amtCapable and amtEnabled from the Intel pass, and the DASH pass
 * overwrites vendor and adapter description when its helper initialises. GetAmtVersion reads the
 * code versions that DetectAMT stored.
 */
#include "detect/asf_detector.h"

#include <algorithm>

#include "common/text.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// A single-byte text of a fixed-size firmware field: up to its length and its first NUL.
std::string_view FieldText(const std::array<char, 20>& field, uint16_t length) {
    // The length is clipped to the 20-byte field and then cut at the first NUL. A length of 6 over
    // "AMT\0.." gives "AMT", and a length of 30 reads no further than 20 bytes.
    std::string_view text(field.data(), std::min<size_t>(length, field.size()));
    return text.substr(0, text.find('\0'));
}

const char16_t* TrueOrFalse(bool value) { return value ? u"TRUE" : u"FALSE"; }

}  // namespace

// Leaves dashDriverLoaded and the two driver-version texts alone, so they keep the values from an
// earlier Detect.
void AsfDetector::Reset() {
    vendor = kVendorNone;
    asfCapable = false;
    asfEnabled = false;
    adapterDescription.clear();
    asfLevel = 0;
    dashCapable = false;
    dashFirmwareEnabled = false;
    amtCapable = false;
    amtEnabled = false;
    amtConfigured = false;
    ideREnabled = false;
    solEnabled = false;
    networkEnabled = false;
    heciPresent = false;
    amtCodeVersions = {};
    provisioningState = 0;
    legacy = 0;
    ztcEnabled = 0;
    tlsMode = 0;
    setupAuditRecord = {};
}

bool AsfDetector::Detect() {
    Reset();
    Trace(kTraceProgress, u"Start detection process...");
    bool result = true;
    if (!asfCapable) {
        Trace(kTraceProgress, u"Detection: Intel technology ...");
        result = DetectIntel();
    }
    if (!dashCapable) {
        Trace(kTraceProgress, u"Detection: Broadcom DASH ...");
        bool dash = DetectBroadcomDash();
        result = result || dash;
    }
    if (!heciPresent) {
        Trace(kTraceProgress, u"Detection:DetectHECI ...");
        DetectHECI();
        if (heciPresent) {
            DetectAMT();
        }
    }
    return result;
}

std::u16string AsfDetector::GetAmtVersion() const {
    // The count reported by the firmware is clamped, so entries beyond the array are never read.
    uint32_t count = std::min<uint32_t>(amtCodeVersions.count, kMaxCodeVersionEntries);
    for (uint32_t i = 0; i < count; ++i) {
        const CodeVersionEntry& entry = amtCodeVersions.entries[i];
        if (EqualsIgnoreCase(WidenAnsi(FieldText(entry.description, entry.descriptionLength)),
                             u"AMT")) {
            return WidenAnsi(FieldText(entry.version, entry.versionLength));
        }
    }
    return {};
}

bool DetectAndPrintCapabilities(AsfDetector& detector) {
    if (!detector.Detect()) {
        return false;
    }
    // The last three lines run live WMI queries at the time of printing.
    Trace(kTraceProgress, u"AMT capable: %s\n", TrueOrFalse(detector.IsAmtCapable()));
    Trace(kTraceProgress, u"AMT enabled: %s\n", TrueOrFalse(detector.IsAmtEnabled()));
    Trace(kTraceProgress, u"AMT configured: %s\n", TrueOrFalse(detector.IsAmtConfigured()));
    Trace(kTraceProgress, u"Dash capable: %s\n", TrueOrFalse(detector.IsDashCapable()));
    Trace(kTraceProgress, u"Dash firmware enabled: %s\n",
          TrueOrFalse(detector.IsDashFirmwareEnabled()));
    Trace(kTraceProgress, u"Dash configured: %s\n", TrueOrFalse(detector.IsDashConfigured()));
    Trace(kTraceProgress, u"AMT WMI provider available: %s\n",
          TrueOrFalse(detector.IsAmtWmiProviderAvailable()));
    Trace(kTraceProgress, u"Broadcom DASH WMI provider available: %s\n",
          TrueOrFalse(detector.IsDashWmiProviderAvailable()));
    return true;
}

}  // namespace orbhelm
