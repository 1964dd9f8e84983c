// Named synchronisation objects on the simulated PC: the ones its other programs hold open.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/sync_objects.h"

namespace orbhelm::platform::host {

class HostSyncObjects : public SyncObjects {
public:
    explicit HostSyncObjects(Machine& machine) : machine_(machine) {}

    Status OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                     std::unique_ptr<NamedEvent>& event) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
