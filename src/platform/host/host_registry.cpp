/*
 * Opens keys of the machine's registry. OpenKey picks a view from the identity and the access
 * flags and normalises the path, reusing the last normalised path when root, view and subkey
 * repeat. The key it hands out shares that path. The key reads values from the stored key found at
 * open, or looks that key up again on each query, and it lists subkeys from the path on every
 * call, so registry changes made after the open are seen.
 */
#include "platform/host/host_registry.h"

#include <cstring>

namespace orbhelm::platform::host {

namespace {

// An open key reads the machine's registry live, as a real handle does: its values as they
// are at each read (a stored key stays where it is, found once), and its subkeys by its path,
// kept normalised.
class HostKey : public RegistryKey {
public:
    HostKey(Machine& machine, std::shared_ptr<const std::u16string> normalisedPath,
            const MachineRegistry::Key* stored)
        : machine_(machine), path_(std::move(normalisedPath)), stored_(stored) {}

    Status QueryValue(std::u16string_view name, RegistryValue& value) override {
        if (machine_.faults.Fails("RegQueryValueExW")) {
            return error::kAccessDenied;
        }
        // Only a key not found at open is looked up here; once found, the pointer is kept for
        // later queries.
        if (stored_ == nullptr) {
            stored_ = machine_.registry.FindNormalised(*path_);
        }
        const MachineRegistry::Key* key = stored_;
        if (key == nullptr) {
            return error::kFileNotFound;
        }
        auto found = key->values.find(name);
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
        // Subkeys are listed afresh for each index, so indices shift when the registry changes
        // between calls; an index past the end gives kNoMoreItems.
        std::vector<std::u16string> names = machine_.registry.SubKeysNormalised(*path_);
        if (index >= names.size()) {
            return error::kNoMoreItems;
        }
        name = names[index];
        return error::kSuccess;
    }

private:
    Machine& machine_;
    std::shared_ptr<const std::u16string> path_;
    const MachineRegistry::Key* stored_;
};

}  // namespace

Status HostRegistry::OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                             std::unique_ptr<RegistryKey>& key) {
    if (machine_.faults.Fails("RegOpenKeyExW")) {
        return error::kAccessDenied;
    }
    machine_.Use(MachineFile::Registry);
    // A WOW64 program starts in the 32-bit view, and a 32-bit Windows ignores the flags; otherwise
    // the 64-bit flag wins when both flags are set.
    RegistryView view = machine_.identity.wow64 ? RegistryView::Wow32 : RegistryView::Native64;
    if (machine_.identity.windows32) {
        view = RegistryView::Native64;  // its one view; the view flags are ignored
    } else if (access & key_access::kWow64_64Key) {
        view = RegistryView::Native64;
    } else if (access & key_access::kWow64_32Key) {
        view = RegistryView::Wow32;
    }
    // The subkey is compared character for character, so the cached path is reused only for
    // identical text; a change of case builds a new path.
    if (!lastOpened_ || lastOpened_->root != root || lastOpened_->view != view ||
        lastOpened_->subKey.size() != subKey.size() ||
        std::memcmp(lastOpened_->subKey.data(), subKey.data(), subKey.size() * sizeof(char16_t)) !=
            0) {
        lastOpened_ = OpenedPath{root, view, std::u16string(subKey),
                                 std::make_shared<const std::u16string>(
                                     MachineRegistry::NormalisedPath(root, subKey, view))};
    }
    const std::u16string& path = *lastOpened_->normalised;
    const MachineRegistry::Key* stored = machine_.registry.FindNormalised(path);
    // A path without a stored key may still exist according to ExistsNormalised; the key is then
    // opened without a stored key and looks it up on each query.
    if (stored == nullptr && !machine_.registry.ExistsNormalised(path)) {
        return error::kFileNotFound;
    }
    key = std::make_unique<HostKey>(machine_, lastOpened_->normalised, stored);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
