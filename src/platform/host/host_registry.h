// Registry family over the machine's registry, with the views of 64-bit Windows.
#pragma once

#include "platform/host/machine/machine.h"
#include "platform/registry.h"

namespace orbhelm::platform::host {

class HostRegistry : public Registry {
public:
    explicit HostRegistry(Machine& machine) : machine_(machine) {}
    Status OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                   std::unique_ptr<RegistryKey>& key) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
