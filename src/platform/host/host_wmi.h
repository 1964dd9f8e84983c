// WMI on the simulated PC: the machine's repository served through the WMI interfaces, with
// the results Windows gives (a missing namespace 0x8004100E, a missing class 0x80041010, a
// missing property or instance 0x80041002). Objects are copies; PutInstance writes them back
// into the repository.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/wmi.h"

namespace orbhelm::platform::host {

class HostWmi : public Wmi {
public:
    explicit HostWmi(Machine& machine) : machine_(machine) {}
    HResult CreateLocator(uint32_t context, std::unique_ptr<WbemLocator>& locator) override;
    HResult CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
