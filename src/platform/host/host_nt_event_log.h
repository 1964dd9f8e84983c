// The Windows event log of the simulated PC: every event reported goes to the outbox.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/nt_event_log.h"

namespace orbhelm::platform::host {

class HostNtEventLog : public NtEventLog {
public:
    explicit HostNtEventLog(Machine& machine) : machine_(machine) {}

    Status RegisterEventSource(std::u16string_view sourceName,
                               std::unique_ptr<EventSource>& source) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
