// Management engines for unit tests, built in code.
#pragma once

#include "platform/host/machine/management_engine.h"

namespace orbhelm::test {

inline constexpr char16_t kHeciPath[] =
    u"\\\\?\\pci#ven_8086&dev_3b64&subsys_02501028&rev_06#3&11583659&0&b0#"
    u"{e2d1ff34-3458-49a9-88da-8e6915ce9be5}";

// The driver 6.0.0.1179 with one interface, both firmware clients (PTHI with 5,120-byte
// messages), and AMT 6 firmware, provisioned through "prov.example.com".
inline platform::host::ManagementEngine AmtEngine() {
    using namespace platform::host;
    ManagementEngine engine;
    engine.driverInstalled = true;
    engine.interfaces = {{kHeciPath}};
    engine.driverVersion = {6, 0, 0, 1179};
    engine.clients = {{kWatchdogClient, 16}, {kPthiClient, 5120}};
    AmtFacts amt;
    amt.biosVersion = "7LETC1WW (2.21 )";
    amt.codeVersions = {{"Flash", "6.0.30.1203"}, {"AMT", "6.0.30.1203"}, {"Sku", "24584"}};
    amt.provisioningState = 2;
    amt.auditRecordFixedPart[0] = 0x5A;
    amt.auditRecordFixedPart[154] = 0xA5;
    amt.provisioningServer = "prov.example.com";
    engine.amt = amt;
    return engine;
}

inline platform::host::HeciFault Fault(platform::host::HeciFault::Kind kind) {
    platform::host::HeciFault fault;
    fault.kind = kind;
    return fault;
}

}  // namespace orbhelm::test
