// COM on the simulated PC: apartment bookkeeping, and the one foreign class the program
// creates, the local agent's event object, stood in for as the machine describes it.
#pragma once

#include "platform/com.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostCom : public Com {
public:
    explicit HostCom(Machine& machine) : machine_(machine) {}

    HResult CoInitialize() override;
    void CoUninitialize() override;
    HResult CoCreateInstance(const Guid& clsid, uint32_t context, const Guid& iid,
                             std::unique_ptr<ComInterface>& object) override;
    HResult OleRun(ComInterface& object) override;

private:
    Machine& machine_;
    int initializations_ = 0;
};

}  // namespace orbhelm::platform::host
