// Intel AMT: device descriptions in WMI, the SMBIOS AMT table (type 130), the management
// engine driver and the AMT firmware's answers over PTHI.
#include "common/errors.h"
#include "common/format.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "support/smbios.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {

namespace {

// Byte offsets within the SMBIOS AMT structure that CheckAmtTable reads; each flag byte counts as
// on when it is nonzero.
constexpr uint8_t kAmtStructure = 130;
constexpr uint32_t kAmtSignatureOffset = 4;
constexpr uint32_t kAmtSignature = 0x544D4124;  // "$AMT" read as a little-endian DWORD
constexpr uint32_t kAmtCapableByte = 8;
constexpr uint32_t kAmtEnabledByte = 9;
constexpr uint32_t kIdeRedirectionByte = 10;
constexpr uint32_t kSerialOverLanByte = 11;
constexpr uint32_t kNetworkInterfaceByte = 12;

// The provisioning state that DetectAMT treats as configured.
constexpr uint32_t kProvisioned = 2;

// The leading decimal digits of a text, as a C library conversion reads them; 0 without any.
int LeadingNumber(std::u16string_view text) {
    // Reading stops at the first non-digit, or once the number passes 100000 so it cannot overflow
    // int. "6.2.10" gives 6; "abc" and an empty text give 0.
    int number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || number > 100000) {
            break;
        }
        number = number * 10 + (c - u'0');
    }
    return number;
}

bool ByteFlag(const SmBios& smbios, uint32_t offset) {
    uint8_t value = 0;
    // The result of GetByte is not checked; the zero start value is what gets tested when nothing
    // is stored.
    smbios.GetByte(kAmtStructure, offset, value);
    return value != 0;
}

}  // namespace

bool AsfDetector::HasSystemAMTDevices() const {
    try {
        WmiConnection wmi;
        if (!wmi.Enumerate(u"root\\CIMV2", u"Win32_PnPEntity")) {
            Trace(
                3,
                u"AsfDetector::HasSystemAMTDevices: unable to get instsance(s) for Win32_PnPEntity wmi class \n");
            return false;
        }
        // Each Enumerate() moves to the next instance. The first upper-cased description that
        // contains any of the four names as a substring ends the search with true.
        do {
            std::u16string description =
                ToUpper(WmiConnection::VariantToText(wmi.GetProperty(u"Description")));
            for (const char16_t* name :
                 {u"BROADWATER", u"HECI", u"ACTIVE MANAGEMENT TECHNOLOGY", u"AMT"}) {
                if (description.find(name) != std::u16string::npos) {
                    Trace(
                        3,
                        u"AsfDetector::HasSystemAMTDevices: found broadwater or heci device: %s\n",
                        description);
                    return true;
                }
            }
        } while (wmi.Enumerate());
        return false;
    } catch (...) {
        Trace(
            3,
            u"AsfDetector::HasSystemAMTDevices: unexpected error trying to get Win32_PnPEntity description \n");
        return false;
    }
}

void AsfDetector::CheckAmtTable(const SmBios& smbios) {
    // The device list and the signature are consulted only while no earlier pass has marked AMT
    // capable.
    if (!amtCapable) {
        amtCapable = HasSystemAMTDevices();
        uint32_t signature = 0;
        smbios.GetDword(kAmtStructure, kAmtSignatureOffset, signature);
        // With the signature present, the SMBIOS capable byte replaces the device-list answer and
        // can turn it back to false; without the signature that answer stands.
        if (signature == kAmtSignature) {
            Trace(kTraceProgress, u"AMT signature found, read the AMT Capable flag\n");
            amtCapable = ByteFlag(smbios, kAmtCapableByte);
        } else {
            Trace(kTraceProgress, u"AMT signature not found\n");
        }
    }
    // The four feature flags are read only for a capable platform and otherwise keep their reset
    // values.
    if (amtCapable) {
        amtEnabled = ByteFlag(smbios, kAmtEnabledByte);
        ideREnabled = ByteFlag(smbios, kIdeRedirectionByte);
        solEnabled = ByteFlag(smbios, kSerialOverLanByte);
        networkEnabled = ByteFlag(smbios, kNetworkInterfaceByte);
        Trace(
            0,
            u"Intel(R) AMT detection results: enabled=%d, ideREnabled=%d, solEnabled=%d, networkEnabled=%d",
            amtEnabled, ideREnabled, solEnabled, networkEnabled);
    }
}

void AsfDetector::DetectHECI() {
    try {
        // Opening the watchdog client is only a probe. On success the driver version is kept as
        // major.minor.hotfix.build and Deinit is called. Any failure leaves heciPresent false, so
        // Detect skips DetectAMT.
        HECIWin heci(kWatchdogClientGuid, true);
        if (heci.Init()) {
            const HECIWin::DriverVersion& version = heci.driverVersion();
            heciDriverVersion =
                Format(u"%d.%d.%d.%d", version.major, version.minor, version.hotfix, version.build);
            heciPresent = true;
            heci.Deinit();
        }
    } catch (const TaskError& e) {
        Trace(kTraceProgress, u"DetectHECI: %s", e.message());
    } catch (...) {
        Trace(kTraceFailure, u"DetectHECI: Unexpected exception occured\n");
    }
}

void AsfDetector::DetectAMT() {
    PTHIClient client(true);
    if (!client.Init()) {
        Trace(kTraceFailure, u"DetectAMT(): command.PTHIClient.Init() failed, so AMT is disabled");
        amtEnabled = false;
        return;
    }
    if (PthiStatus result = client.GetCodeVersions(&amtCodeVersions);
        result != pthi_result::kSuccess) {
        Trace(kTraceFailure, u"DetectAMT(): GetCodeVersions() failed, %d", result);
    }
    if (client.GetProvisioningState(&provisioningState) == pthi_result::kSuccess) {
        // Configured needs a present driver, a capable SMBIOS record and the provisioned state; a
        // failed query leaves amtConfigured as reset.
        amtConfigured = heciPresent && amtCapable && provisioningState == kProvisioned;
        Trace(kTraceFailure, u"ProvState=%d, Legacy=%d, ZtcEnabled=%d, TlsMode=%d",
              provisioningState, legacy, ztcEnabled, tlsMode);
    }

    // The version text splits at its first two dots: major, then minor.
    std::u16string version = GetAmtVersion();
    // For "5.2.1" major is 5 and minor is 2. An empty version, as when no entry is described AMT,
    // gives 0 and 0 and changes none of the flags below.
    size_t firstDot = version.find(u'.');
    int major = LeadingNumber(version);
    int minor = firstDot == std::u16string::npos
                    ? 0
                    : LeadingNumber(std::u16string_view(version).substr(firstDot + 1));
    Trace(kTraceProgress, u"DetectAMT(): AMT vesion detetcted: '%s' (%d.%d)", version, major,
          minor);
    // From major 6 on, ASF is switched off again even when the Intel ASF pass set it. From 5.2 on,
    // DASH counts as capable, and its firmware state follows amtEnabled from the SMBIOS table.
    if (major >= 6) {
        asfCapable = false;
        asfEnabled = false;
    }
    if (major >= 6 || (major == 5 && minor >= 2)) {
        dashCapable = true;
        dashFirmwareEnabled = amtEnabled;
    }

    // The audit record query does not depend on the version; its failure is only traced.
    if (PthiStatus result = client.GetAMTSetupAuditRecord(&setupAuditRecord);
        result != pthi_result::kSuccess) {
        Trace(kTraceFailure, u"DetectAMT(): GetAMTSetupAuditRecord() failed, %d", result);
    }
    client.Deinit();
}

std::u16string AsfDetector::GetSystemUUID() const {
    try {
        WmiConnection wmi;
        // A failed connection, a missing instance or any exception gives the empty text.
        if (!wmi.Connect(u"root\\CIMV2") || !wmi.SelectInstance(u"Win32_ComputerSystemProduct")) {
            return {};
        }
        return WmiConnection::VariantToText(wmi.GetProperty(u"UUID"));
    } catch (...) {
        Trace(
            3,
            u"AsfDetector::GetSystemUUID: unexpected error trying to get UUID from Win32_ComputerSystemProduct \n");
        return {};
    }
}

}  // namespace orbhelm
