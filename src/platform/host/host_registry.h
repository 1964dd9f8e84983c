// Registry family over the machine's registry, with the views of 64-bit Windows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/host/machine/machine.h"
#include "platform/registry.h"

namespace orbhelm::platform::host {

class HostRegistry : public Registry {
public:
    explicit HostRegistry(Machine& machine) : machine_(machine) {}
    Status OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                   std::unique_ptr<RegistryKey>& key) override;

private:
    // The trace opens one key for every line: the last path opened is kept normalised.
    struct OpenedPath {
        RootKey root;
        RegistryView view;
        std::u16string subKey;
        std::shared_ptr<const std::u16string> normalised;  // shared with the keys opened
    };

    Machine& machine_;
    std::optional<OpenedPath> lastOpened_;
};

}  // namespace orbhelm::platform::host
