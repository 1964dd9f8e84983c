#include "platform/host/host_registry.h"

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// An open key reads the machine's registry live, as a real handle does.
class HostKey : public RegistryKey {
public:
    HostKey(Machine& machine, RootKey root, std::u16string path, RegistryView view)
        : machine_(machine), root_(root), path_(std::move(path)), view_(view) {}

    Status QueryValue(std::u16string_view name, RegistryValue& value) override {
        if (machine_.faults.Fails("RegQueryValueExW")) {
            return error::kAccessDenied;
        }
        const MachineRegistry::Key* key = machine_.registry.FindKey(root_, path_, view_);
        if (key == nullptr) {
            return error::kFileNotFound;
        }
        auto found = key->values.find(ToUpper(name));
        if (found == key->values.end()) {
            return error::kFileNotFound;
        }
        value = found->second.second;
        return error::kSuccess;
    }

    Status EnumKey(uint32_t index, std::u16string& name) override {
        if (machine_.faults.Fails("RegEnumKeyExW")) {
            return error::kAccessDenied;
        }
        std::vector<std::u16string> names = machine_.registry.SubKeys(root_, path_, view_);
        if (index >= names.size()) {
            return error::kNoMoreItems;
        }
        name = names[index];
        return error::kSuccess;
    }

private:
    Machine& machine_;
    RootKey root_;
    std::u16string path_;
    RegistryView view_;
};

}  // namespace

Status HostRegistry::OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                             std::unique_ptr<RegistryKey>& key) {
    if (machine_.faults.Fails("RegOpenKeyExW")) {
        return error::kAccessDenied;
    }
    RegistryView view = machine_.identity.wow64 ? RegistryView::Wow32 : RegistryView::Native64;
    if (machine_.identity.windows32) {
        view = RegistryView::Native64;  // its one view; the view flags are ignored
    } else if (access & key_access::kWow64_64Key) {
        view = RegistryView::Native64;
    } else if (access & key_access::kWow64_32Key) {
        view = RegistryView::Wow32;
    }
    if (!machine_.registry.KeyExists(root, subKey, view)) {
        return error::kFileNotFound;
    }
    key = std::make_unique<HostKey>(machine_, root, std::u16string(subKey), view);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
