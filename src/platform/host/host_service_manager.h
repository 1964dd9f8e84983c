// The service control manager of the simulated PC: the services of services.json, which the
// programs of the program table register and remove. A started service runs, or stays a while
// in START_PENDING as the machine says; no real time passes.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/service_manager.h"

namespace orbhelm::platform::host {

class HostServiceManager : public ServiceManager {
public:
    explicit HostServiceManager(Machine& machine) : machine_(machine) {}
    Status OpenSCManager(uint32_t access, std::unique_ptr<ServiceDatabase>& database) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
