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

constexpr char16_t kAccountEnabledButOffline = u'6';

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
            if (state.find(kAccountEnabledButOffline) != std::u16string::npos) {
                Trace(
                    3,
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
