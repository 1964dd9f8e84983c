// Broadcom adapters for unit tests, built in code behind the bmapi.dll stand-in.
#pragma once

#include <string>

#include "platform/host/machine/broadcom_library.h"

namespace orbhelm::test {

using platform::host::BmapiCall;
using platform::host::BroadcomAdapter;

// A DASH adapter (NIC type 2, capabilities ASF and DASH configuration) with its driver loaded,
// firmware enabled and a configuration area of `configLength` erased bytes.
inline BroadcomAdapter DashAdapter(uint32_t handle, uint32_t configLength = 1024) {
    BroadcomAdapter adapter;
    adapter.handle = handle;
    adapter.nicType = 2;
    adapter.name = "Broadcom NetXtreme Gigabit Ethernet #" + std::to_string(handle);
    adapter.asfText = "BCM5761 ASF " + std::to_string(handle);
    adapter.driverVersion = {{12, 4, 14, 3}};
    adapter.capabilities = 0x5;
    adapter.firmwareEnabled = true;
    adapter.config.assign(configLength, 0xFF);
    return adapter;
}

inline BroadcomAdapter WithStatus(BroadcomAdapter adapter, BmapiCall call, uint32_t status) {
    adapter.statuses.Set(call, status);
    return adapter;
}

}  // namespace orbhelm::test
