// The registry of a simulated PC: keys by full path, values with their Windows type and bytes.
// Paths are kept as a 64-bit process sees them; the 32-bit view of HKLM\SOFTWARE is the
// WOW6432Node key below it, as on 64-bit Windows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace orbhelm::platform::host {

enum class RegistryView { Native64, Wow32 };

// Orders texts as their upper-case forms (ToUpper) order, so that a lookup by a name in any
// letter case needs no upper-case copy of it.
struct IgnoreCaseLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
};

class MachineRegistry {
public:
    MachineRegistry() = default;
    MachineRegistry(const MachineRegistry& other) : keys_(other.keys_) { Reindex(); }
    MachineRegistry& operator=(const MachineRegistry& other);
    // A moved map keeps its nodes, which the index names.
    MachineRegistry(MachineRegistry&&) noexcept = default;
    MachineRegistry& operator=(MachineRegistry&&) noexcept = default;

    struct Key {
        std::u16string path;  // as written
        // By upper-case name: the name as last written, and the value.
        std::map<std::u16string, std::pair<std::u16string, RegistryValue>, IgnoreCaseLess> values;
    };

    // Creates the key and its parents as needed.
    void SetValue(RootKey root, std::u16string_view path, std::u16string_view name,
                  RegistryValue value);
    void CreateKey(RootKey root, std::u16string_view path);

    // The key as the view sees it, or null. Parent keys of a stored key exist too.
    const Key* FindKey(RootKey root, std::u16string_view path, RegistryView view) const;
    bool KeyExists(RootKey root, std::u16string_view path, RegistryView view) const;
    std::vector<std::u16string> SubKeys(RootKey root, std::u16string_view path,
                                        RegistryView view) const;

    // The same by a key's normalised path, as an open key keeps it: an upper-case full path of
    // the view, without separators at its ends.
    static std::u16string NormalisedPath(RootKey root, std::u16string_view path, RegistryView view);
    const Key* FindNormalised(std::u16string_view normalised) const;
    bool ExistsNormalised(std::u16string_view normalised) const;
    std::vector<std::u16string> SubKeysNormalised(std::u16string_view normalised) const;

    const std::map<std::u16string, Key, std::less<>>& keys() const { return keys_; }

    static std::u16string RootName(RootKey root);
    static std::optional<RootKey> ParseRoot(std::u16string_view name);

private:
    Key& StoredKey(RootKey root, std::u16string_view path);  // made with its parents as needed
    static std::u16string FullPath(RootKey root, std::u16string_view path, RegistryView view);

    void Reindex();

    std::map<std::u16string, Key, std::less<>> keys_;  // by upper-case full path
    // The same keys by hash, for the lookups of every read: a trace line reads a value.
    struct SameUnits {
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };
    std::unordered_map<std::u16string_view, const Key*, std::hash<std::u16string_view>, SameUnits>
        index_;
};

// Value constructors for tests and the machine folder.
RegistryValue DwordValue(uint32_t value);
RegistryValue StringValue(std::u16string_view text, uint32_t type = value_type::kSz);

}  // namespace orbhelm::platform::host
