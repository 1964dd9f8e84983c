#include "platform/host/machine/machine_registry.h"

#include <array>
#include <set>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

struct RootNameEntry {
    RootKey root;
    const char16_t* name;
    const char16_t* abbreviation;
};

constexpr std::array<RootNameEntry, 4> kRoots = {{
    {RootKey::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {RootKey::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {RootKey::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {RootKey::Users, u"HKEY_USERS", u"HKU"},
}};

std::u16string TrimSeparators(std::u16string_view path) {
    size_t first = path.find_first_not_of(u'\\');
    if (first == std::u16string_view::npos) {
        return {};
    }
    return std::u16string(path.substr(first, path.find_last_not_of(u'\\') - first + 1));
}

bool StartsWithComponent(std::u16string_view path, std::u16string_view prefix) {
    return path.size() >= prefix.size() &&
           EqualsIgnoreCase(path.substr(0, prefix.size()), prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == u'\\');
}

}  // namespace

std::u16string MachineRegistry::RootName(RootKey root) {
    for (const RootNameEntry& entry : kRoots) {
        if (entry.root == root) {
            return entry.name;
        }
    }
    return u"HKEY_UNKNOWN";
}

std::optional<RootKey> MachineRegistry::ParseRoot(std::u16string_view name) {
    for (const RootNameEntry& entry : kRoots) {
        if (EqualsIgnoreCase(name, entry.name) || EqualsIgnoreCase(name, entry.abbreviation)) {
            return entry.root;
        }
    }
    return std::nullopt;
}

std::u16string MachineRegistry::FullPath(RootKey root, std::u16string_view path,
                                         RegistryView view) {
    std::u16string relative = TrimSeparators(path);
    if (view == RegistryView::Wow32 && root == RootKey::LocalMachine &&
        StartsWithComponent(relative, u"SOFTWARE") &&
        !StartsWithComponent(relative, u"SOFTWARE\\WOW6432Node")) {
        relative.insert(8, u"\\WOW6432Node");
    }
    std::u16string full = RootName(root);
    if (!relative.empty()) {
        full += u"\\" + relative;
    }
    return full;
}

void MachineRegistry::CreateKey(RootKey root, std::u16string_view path) {
    std::u16string full = FullPath(root, path, RegistryView::Native64);
    Key& key = keys_[ToUpper(full)];
    if (key.path.empty()) {
        key.path = full;
    }
}

void MachineRegistry::SetValue(RootKey root, std::u16string_view path, std::u16string_view name,
                               RegistryValue value) {
    std::u16string full = FullPath(root, path, RegistryView::Native64);
    Key& key = keys_[ToUpper(full)];
    if (key.path.empty()) {
        key.path = full;
    }
    key.values[ToUpper(name)] = {std::u16string(name), std::move(value)};
}

const MachineRegistry::Key* MachineRegistry::FindKey(RootKey root, std::u16string_view path,
                                                     RegistryView view) const {
    auto found = keys_.find(ToUpper(FullPath(root, path, view)));
    return found == keys_.end() ? nullptr : &found->second;
}

bool MachineRegistry::KeyExists(RootKey root, std::u16string_view path, RegistryView view) const {
    std::u16string upper = ToUpper(FullPath(root, path, view));
    if (keys_.contains(upper) || upper.find(u'\\') == std::u16string::npos) {
        return true;  // stored, or a root key
    }
    std::u16string parent = upper + u"\\";
    auto child = keys_.lower_bound(parent);
    return child != keys_.end() && child->first.compare(0, parent.size(), parent) == 0;
}

std::vector<std::u16string> MachineRegistry::SubKeys(RootKey root, std::u16string_view path,
                                                     RegistryView view) const {
    std::u16string upper = ToUpper(FullPath(root, path, view)) + u"\\";
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    for (auto it = keys_.lower_bound(upper);
         it != keys_.end() && it->first.compare(0, upper.size(), upper) == 0; ++it) {
        std::u16string_view rest = std::u16string_view(it->second.path).substr(upper.size());
        std::u16string name(rest.substr(0, rest.find(u'\\')));
        if (seen.insert(ToUpper(name)).second) {
            names.push_back(name);
        }
    }
    return names;
}

RegistryValue DwordValue(uint32_t value) {
    return {value_type::kDword,
            {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

RegistryValue StringValue(std::u16string_view text, uint32_t type) {
    RegistryValue value{type, {}};
    for (char16_t c : text) {
        value.data.push_back(static_cast<uint8_t>(c));
        value.data.push_back(static_cast<uint8_t>(c >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

}  // namespace orbhelm::platform::host
