// The clock of the simulated PC: its time zone is a fixed offset from UTC.
#pragma once

#include "platform/clock.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostClock : public Clock {
public:
    explicit HostClock(Machine& machine) : machine_(machine) {}
    Status SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) override;
    SystemTime GetSystemTime() override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
