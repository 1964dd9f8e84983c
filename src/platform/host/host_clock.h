// The clock of the simulated PC: its time zone is a fixed offset from UTC; its tick count
// starts where the machine says.
#pragma once

#include <chrono>

#include "platform/clock.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostClock : public Clock {
public:
    explicit HostClock(Machine& machine)
        : machine_(machine), started_(std::chrono::steady_clock::now()) {}
    Status SystemTimeToTzSpecificLocalTime(const SystemTime& universal, SystemTime& local) override;
    SystemTime GetSystemTime() override;
    // The machine's tick count at the start of the run, counting on in real time.
    uint32_t GetTickCount() override;
    // No real time passes: the tick count moves on by the time slept.
    void Sleep(uint32_t milliseconds) override;

private:
    Machine& machine_;
    uint32_t slept_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace orbhelm::platform::host
