// WMI content for unit tests, built in code on a simulated PC.
#pragma once

#include <string>
#include <vector>

#include "common/variant.h"
#include "platform/host/machine/machine.h"
#include "platform/wmi.h"

namespace orbhelm::test {

inline platform::host::WmiInstance Instance(std::vector<Variant> values) {
    return {std::move(values), {}, {}};
}

inline Variant ByteArray(const std::vector<uint8_t>& bytes) {
    std::vector<Variant> elements;
    for (uint8_t byte : bytes) {
        elements.push_back(Variant::Ui1(byte));
    }
    return Variant::Array(vt::kUi1, std::move(elements));
}

inline Variant StringArray(const std::vector<std::u16string>& texts) {
    std::vector<Variant> elements;
    for (const std::u16string& text : texts) {
        elements.push_back(Variant::Bstr(text));
    }
    return Variant::Array(vt::kBstr, std::move(elements));
}

// Puts the class into the namespace, which is made when the PC lacks it.
inline void AddWmiClass(platform::host::Machine& machine, std::u16string_view namespaceName,
                        platform::host::WmiClass wmiClass) {
    platform::host::WmiNamespace* found = machine.wmi.FindNamespace(namespaceName);
    if (found == nullptr) {
        machine.wmi.namespaces.push_back({std::u16string(namespaceName), {}});
        found = &machine.wmi.namespaces.back();
    }
    found->classes.push_back(std::move(wmiClass));
}

// The SMBIOS table of a PC's WMI repository (root\WMI), with SMBiosData of this type.
inline void AddRawSmbiosClass(platform::host::Machine& machine, int32_t dataType,
                              std::vector<platform::host::WmiInstance> instances) {
    using namespace platform;
    AddWmiClass(
        machine, u"root\\WMI",
        {u"MSSmBios_RawSMBiosTables",
         {{u"InstanceName", cim_type::kString, true, {}}, {u"SMBiosData", dataType, false, {}}},
         {},
         std::move(instances)});
}

inline platform::host::WmiInstance RawTables(Variant data) {
    return Instance({Variant::Bstr(u"SMBiosData"), std::move(data)});
}

// The PC's SMBIOS table, as WMI hands it out.
inline void SetSmbiosTable(platform::host::Machine& machine, const std::vector<uint8_t>& bytes) {
    AddRawSmbiosClass(machine, platform::cim_type::kUint8 | platform::cim_type::kFlagArray,
                      {RawTables(ByteArray(bytes))});
}

}  // namespace orbhelm::test
