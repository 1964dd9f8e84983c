// AsfDetector: finds out which out-of-band management technology the PC carries and in which
// state. The detector object is the capability record: a mode constructs one, runs Detect and
// reads the answers through the accessors.
#pragma once

#include <cstdint>
#include <string>

#include "heci/pthi_client.h"

namespace orbhelm {

// Which vendor's technology the other parts drive (a plain number in the record).
enum AsfVendor : uint32_t {
    kVendorNone = 0,
    kVendorBroadcomAsf = 1,
    kVendorIntel = 2,
    kVendorBroadcomDash = 3,
    kVendorNvidia = 4,
};

class SmBios;

class AsfDetector {
public:
    AsfDetector() { Reset(); }

    // Runs the detection passes on a reset record. True when the Intel pass ran, which it
    // always does: the absence of hardware shows only in the record.
    bool Detect();

    bool IsAsfCapable() const { return asfCapable; }
    bool IsAsfEnabled() const { return asfEnabled; }
    uint32_t GetAsfLevel() const { return asfLevel; }
    uint32_t GetVendor() const { return vendor; }
    std::u16string GetAdapterDescription() const { return adapterDescription; }
    bool IsDashCapable() const { return dashCapable; }
    bool IsDashFirmwareEnabled() const { return dashFirmwareEnabled; }
    bool IsDashDriverLoaded() const { return dashDriverLoaded; }
    bool IsHeciPresent() const { return heciPresent; }
    std::u16string GetHeciDriverVersion() const { return heciDriverVersion; }
    std::u16string GetDashDriverVersion() const { return dashDriverVersion; }
    uint32_t GetProvisioningState() const { return provisioningState; }
    bool IsAmtCapable() const { return amtCapable; }
    bool IsAmtEnabled() const { return amtEnabled; }
    bool IsAmtConfigured() const { return amtConfigured; }
    const SetupAuditRecord& GetSetupAuditRecord() const { return setupAuditRecord; }

    // The version text of the first code-versions entry described "AMT" (any case), or empty.
    std::u16string GetAmtVersion() const;

    // Broadcom ASF through the management library: the first ASF adapter makes the vendor 1.
    // Not part of Detect. True when an adapter was found or the PC has no network adapters;
    // false, with the record untouched, when the library reports an error or cannot be used.
    bool DetectBroadcomAsf();

    // Live queries: they read WMI at the time of the call and leave the record alone.
    std::u16string GetSystemUUID() const;
    bool IsDashConfigured() const;
    bool IsAmtWmiProviderAvailable() const;
    bool IsDashWmiProviderAvailable() const;
    std::u16string IsBrcWmiProviderAvailable() const;

private:
    void Reset();

    // The Intel pass: SMBIOS tables, Intel ASF, AMT presence.
    bool DetectIntel();
    void DetectIntelAsf(const SmBios& smbios);
    bool HasSystemAMTDevices() const;
    void CheckAmtTable(const SmBios& smbios);

    // Broadcom DASH through the configuration helper: the first DASH adapter (or the
    // emulation file) makes the vendor 3. True when the helper initialised.
    bool DetectBroadcomDash();

    // The management engine: its driver, then the AMT firmware through PTHI.
    void DetectHECI();
    void DetectAMT();

    // The capability record, in its order. Booleans are 0 or 1.
    bool asfCapable;
    bool asfEnabled;
    uint32_t asfLevel;
    uint32_t vendor;
    std::u16string adapterDescription;
    bool dashCapable;
    bool dashFirmwareEnabled;
    bool dashDriverLoaded = false;  // not reset: kept from the last pass that set it
    bool heciPresent;
    std::u16string heciDriverVersion;  // not reset
    std::u16string dashDriverVersion;  // not reset
    CodeVersions amtCodeVersions;
    uint32_t provisioningState;
    uint32_t legacy;  // never filled by detection: printed as 0
    uint32_t ztcEnabled;
    uint32_t tlsMode;
    SetupAuditRecord setupAuditRecord;
    bool amtCapable;
    bool amtEnabled;
    bool amtConfigured;
    bool ideREnabled;
    bool solEnabled;
    bool networkEnabled;
};

// Runs Detect and, when it succeeds, traces the eight capability lines. Returns Detect's
// result.
bool DetectAndPrintCapabilities(AsfDetector& detector);

}  // namespace orbhelm
