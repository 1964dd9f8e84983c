// The registry of a simulated PC: keys by full path, values with their Windows type and bytes.
// Paths are kept as a 64-bit process sees them; the 32-bit view of HKLM\SOFTWARE is the
// WOW6432Node key below it, as on 64-bit Windows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace orbhelm::platform::host {

enum class RegistryView { Native64, Wow32 };

class MachineRegistry {
public:
    struct Key {
        std::u16string path;                                                        // as written
        std::map<std::u16string, std::pair<std::u16string, RegistryValue>> values;  // by upper name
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

    const std::map<std::u16string, Key>& keys() const { return keys_; }

    static std::u16string RootName(RootKey root);
    static std::optional<RootKey> ParseRoot(std::u16string_view name);

private:
    static std::u16string FullPath(RootKey root, std::u16string_view path, RegistryView view);

    std::map<std::u16string, Key> keys_;  // by upper-case full path
};

// Value constructors for tests and the machine folder.
RegistryValue DwordValue(uint32_t value);
RegistryValue StringValue(std::u16string_view text, uint32_t type = value_type::kSz);

}  // namespace orbhelm::platform::host
