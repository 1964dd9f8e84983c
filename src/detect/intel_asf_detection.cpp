// The Intel pass: the SMBIOS tables, Intel ASF (SMBIOS type 129 and the Intel ASF WMI
// provider) and the AMT presence check.
#include "common/text.h"
#include "common/variant.h"
#include "detect/asf_detector.h"
#include "support/smbios.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {

namespace {

// Offsets in the SMBIOS ASF structure passed to SmBios: the two names are read as strings and the
// enabled flag as one byte.
constexpr uint8_t kAsfStructure = 129;
constexpr uint32_t kFirstNameString = 4;
constexpr uint32_t kSecondNameString = 6;
constexpr uint32_t kAsfEnabledByte = 7;

// Case-sensitive: only "ASF" and "asf" match, so "Asf" does not; NamesNvidia likewise matches only
// its two spellings.
bool NamesAsf(std::string_view text) {
    return text.find("ASF") != std::string_view::npos || text.find("asf") != std::string_view::npos;
}

bool NamesNvidia(std::string_view text) {
    return text.find("Nvidia") != std::string_view::npos ||
           text.find("NVIDIA") != std::string_view::npos;
}

}  // namespace

bool AsfDetector::DetectIntel() {
    Trace(kTraceProgress, u"Start Intel AMT detection...");
    SmBios smbios;
    // When the tables cannot be loaded, both checks are skipped and amtCapable stays as it was, so
    // the vendor is not set here.
    if (smbios.Load()) {
        if (!asfCapable) {
            DetectIntelAsf(smbios);
        }
        CheckAmtTable(smbios);
    }
    // AMT overrides the vendor the ASF check chose, Nvidia included, and fixes the level at 2.
    if (amtCapable) {
        Trace(kTraceProgress, u"AMT capable & vendor settled as Intel\n");
        vendor = kVendorIntel;
        asfLevel = 2;
    }
    return true;
}

void AsfDetector::DetectIntelAsf(const SmBios& smbios) {
    std::string_view first;
    std::string_view second;
    bool hasFirst = smbios.GetString(kAsfStructure, kFirstNameString, first);
    bool hasSecond = smbios.GetString(kAsfStructure, kSecondNameString, second);
    uint8_t enabled = 0;
    smbios.GetByte(kAsfStructure, kAsfEnabledByte, enabled);

    // Either name string is enough for capability, while the trace shows only the second.
    if ((hasSecond && NamesAsf(second)) || (hasFirst && NamesAsf(first))) {
        Trace(kTraceProgress, u"Detected that comptuer is ASF capable %s",
              WidenAnsi(hasSecond ? second : ""));
        asfCapable = true;
        asfLevel = 2;
    }
    // The enabled byte is taken on its own, even for a platform not found capable; the WMI checks
    // below can clear it again.
    if (enabled != 0) {
        Trace(kTraceProgress, u"Detected that ASF is enabled");
        asfEnabled = true;
    }
    if (!asfCapable || !hasSecond) {
        return;
    }
    // Only the second string decides the vendor; an Nvidia platform stops here without the WMI
    // checks.
    vendor = NamesNvidia(second) ? kVendorNvidia : kVendorIntel;
    if (vendor != kVendorIntel) {
        return;
    }

    // The Intel ASF WMI provider decides whether alerting is on.
    WmiConnection wmi;
    if (!wmi.ConnectAndSelect(u"root/CIMV2", u"IA_ASF_OOBAlertService")) {
        return;
    }
    Trace(kTraceProgress, u"IA_ASF_OOBAlertService instance exists.");
    Variant supported = wmi.GetProperty(u"SupportedAdapters");
    // Each of the following gates clears asfEnabled and stops: no adapter list, an empty list, or
    // no selected adapter.
    if (supported.IsEmptyOrNull()) {
        Trace(
            0,
            u"SupportedAdapters is NULL or empty in IA_ASF_OOBAlertService instance. ASF is not enabled then!");
        asfEnabled = false;
        return;
    }
    uint32_t count = WmiConnection::GetArrayCount(supported);
    if (count == 0) {
        Trace(
            0,
            u"IA_ASF_OOBAlertService.SupportedAdapters is not NULL but does not contain any adapter. ASF is not enabled.");
        asfEnabled = false;
        return;
    }
    Trace(
        0,
        u"OK - we've got some adapter in IA_ASF_OOBAlertService.SupportedAdapters. Let's there is one selected - if there is then it measn ASF enabled");
    asfCapable = true;

    Variant selected = wmi.GetProperty(u"SelectedAdapter");
    if (selected.IsEmptyOrNull()) {
        Trace(kTraceProgress,
              u"IA_ASF_OOBAlertService.SelectedAdapter is null or empty. ASF is not enabled then.");
        asfEnabled = false;
        return;
    }
    std::u16string selectedAdapter = WmiConnection::VariantToText(selected);
    Trace(kTraceProgress, u"IA_ASF_OOBAlertService.SelectedAdapter: '%s'", selectedAdapter);
    asfEnabled = !selectedAdapter.empty();
    if (asfEnabled) {
        Variant enable = wmi.GetProperty(u"Enable");
        // Enable counts only as a VT_BOOL holding VARIANT_TRUE (-1); any other type, a string
        // "true" included, means disabled.
        asfEnabled = enable.type() == vt::kBool && enable.integer() == kVariantTrue;
        Trace(kTraceProgress, u"IA_ASF_OOBAlertService.Enable: %d", asfEnabled);
    }

    // The description sits at the same index in a parallel array. With SupportedAdapters {"A","B"}
    // and SelectedAdapter "b", the match is at 1, and description 1 is taken if that array has
    // more than one element. Without a match, adapterDescription keeps its earlier value.
    for (uint32_t i = 0; i < count; ++i) {
        Variant adapter;
        WmiConnection::GetArrayElement(supported, i, adapter);
        if (EqualsIgnoreCase(WmiConnection::VariantToText(adapter), selectedAdapter)) {
            Variant descriptions = wmi.GetProperty(u"SupportedAdaptersDescription");
            if (!descriptions.IsEmptyOrNull() && WmiConnection::GetArrayCount(descriptions) > i) {
                Variant description;
                WmiConnection::GetArrayElement(descriptions, i, description);
                adapterDescription = WmiConnection::VariantToText(description);
            }
            break;
        }
    }
    Trace(kTraceProgress, u"Adapter: '%s'", adapterDescription);
}

}  // namespace orbhelm
