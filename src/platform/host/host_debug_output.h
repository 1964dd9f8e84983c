// Debugger output into the machine's outbox, and to standard error when asked.
#pragma once

#include "platform/debug_output.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostDebugOutput : public DebugOutput {
public:
    HostDebugOutput(Machine& machine, bool echo) : machine_(machine), echo_(echo) {}
    void OutputDebugString(std::u16string_view text) override;

private:
    Machine& machine_;
    bool echo_;
};

}  // namespace orbhelm::platform::host
