// Live checks of the management WMI providers: they read WMI at the time of the call and
// leave the capability record alone.
#include "common/text.h"
#include "detect/asf_detector.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {

namespace {

bool CanConnect(std::u16string_view namespaceName) {
    WmiConnection wmi;
    if (!wmi.Connect(namespaceName)) {
        Trace(kTraceProgress, u"IsAmtWmiProviderAvailable(): Failed to connect to namespace '%s'.",
              namespaceName);
        return false;
    }
    return true;
}

constexpr uint32_t kAccountEnabledButOffline = 6;

// The account state as a number: "6" is the state, "16" or "32768" are others.
bool IsState(std::u16string_view text, uint32_t state) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(c - u'0');
    }
    return number == state;
}

}  // namespace

bool AsfDetector::IsAmtWmiProviderAvailable() const { return CanConnect(u"root\\Intel_ME"); }

bool AsfDetector::IsDashWmiProviderAvailable() const { return CanConnect(u"root\\BrcmBnxNS"); }

std::u16string AsfDetector::IsBrcWmiProviderAvailable() const {
    WmiConnection wmi;
    if (!wmi.Enumerate(u"root\\BrcmBnxNS", u"CIM_SoftwareIdentity")) {
        Trace(kTraceProgress,
              u"IsBrcWmiProviderAvailable: Unable to connect to namespace 'rootBrcmBnxNS'.");
    }
    std::u16string version =
        ToUpper(WmiConnection::VariantToText(wmi.GetProperty(u"VersionString")));
    Trace(kTraceProgress, u"IsBrcWmiProviderAvailable: %d", version.size());
    return version;
}

bool AsfDetector::IsDashConfigured() const {
    try {
        WmiConnection wmi;
        if (!wmi.Enumerate(u"root\\BrcmBnxNS", u"CIM_Account")) {
            Trace(kTraceFailure,
                  u"AsfDetector::IsDashConfigured: unable to get instsance(s) for %s wmi class.\n",
                  u"CIM_Account");
            return false;
        }
        do {
            std::u16string state =
                ToUpper(WmiConnection::VariantToText(wmi.GetProperty(u"EnabledState")));
            if (IsState(state, kAccountEnabledButOffline)) {
                Trace(
                    kTraceFailure,
                    u"AsfDetector::IsDashConfigured: at least one offline user account is found.\n");
                return true;
            }
        } while (wmi.Enumerate());
        return false;
    } catch (...) {
        Trace(kTraceFailure,
              u"AsfDetector::IsDashConfigured: unexpected error trying to get CIM_Account.\n");
        return false;
    }
}

}  // namespace orbhelm
