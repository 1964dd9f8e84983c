// A simulated PC for detection tests: its SMBIOS table, PnP devices, the Intel ASF provider
// and the management engine, set up in a few calls.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/management_engine.h"
#include "support/smbios_table.h"
#include "support/test_pc.h"
#include "support/test_wmi.h"

namespace orbhelm::test {

class DetectorTestPc : public TestPc {
public:
    DetectorTestPc() { SetTraceLevel(4); }

    void SetTable(const SmbiosTable& table) { SetSmbiosTable(machine, table.Bytes()); }

    void AddPnpDevices(const std::vector<std::u16string>& descriptions) {
        using namespace platform;
        host::WmiClass devices{u"Win32_PnPEntity",
                               {{u"DeviceID", cim_type::kString, true, {}},
                                {u"Description", cim_type::kString, false, {}}},
                               {},
                               {}};
        int id = 0;
        for (const std::u16string& description : descriptions) {
            devices.instances.push_back(
                Instance({Variant::Bstr(u"DEVICE\\" + std::u16string(1, u'A' + id++)),
                          Variant::Bstr(description)}));
        }
        AddWmiClass(machine, u"root\\CIMV2", std::move(devices));
    }

    // The Intel ASF provider's class; without values it has no instance.
    void AddAsfService(std::optional<std::vector<Variant>> values = std::nullopt) {
        using namespace platform;
        host::WmiClass service{
            u"IA_ASF_OOBAlertService",
            {{u"Name", cim_type::kString, true, {}},
             {u"SupportedAdapters", cim_type::kString | cim_type::kFlagArray, false, {}},
             {u"SupportedAdaptersDescription", cim_type::kString | cim_type::kFlagArray, false, {}},
             {u"SelectedAdapter", cim_type::kString, false, {}},
             {u"Enable", cim_type::kBoolean, false, {}}},
            {},
            {}};
        if (values) {
            values->insert(values->begin(), Variant::Bstr(u"ASF"));
            service.instances.push_back(Instance(*values));
        }
        AddWmiClass(machine, u"root/CIMV2", std::move(service));
    }

    void UseEngine(platform::host::ManagementEngine engine) {
        machine.managementEngine = std::move(engine);
    }
};

// A type-129 structure: first name string number, a reserved byte, second name string number,
// the enabled byte.
inline SmbiosTable AsfTable(uint8_t first, uint8_t second, uint8_t enabled,
                            std::vector<std::string> strings) {
    SmbiosTable table;
    table.Add(0, {1, 2, 0, 0xf0}, {"Vendor", "1.0"});
    table.Add(129, {first, 1, second, enabled}, std::move(strings));
    return table.End();
}

// A type-130 "$AMT" structure with the capable byte and the four flag bytes.
inline SmbiosTable AmtTable(uint8_t capable, uint8_t enabled = 1, uint8_t ideR = 1, uint8_t sol = 1,
                            uint8_t network = 1) {
    SmbiosTable table;
    table.Add(
        130, {'$', 'A', 'M', 'T', capable, enabled, ideR, sol, network, 0xA5, 0x0B, 4, 0, 0, 0, 0});
    return table.End();
}

}  // namespace orbhelm::test
