// Named synchronisation objects on the simulated PC (Machine::namedObjects): the events that
// its other programs hold open, and mutexes. Runs on one machine folder never overlap (they
// hold its lock in turn), so a mutex the program creates lives for its run; one that another
// program of the PC holds is one the machine marks so.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/sync_objects.h"

namespace orbhelm::platform::host {

class HostSyncObjects : public SyncObjects {
public:
    explicit HostSyncObjects(Machine& machine) : machine_(machine) {}

    Status OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                     std::unique_ptr<NamedEvent>& event) override;
    Status CreateMutex(std::u16string_view sddl, std::u16string_view name, uint32_t access,
                       std::unique_ptr<NamedMutex>& mutex) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
