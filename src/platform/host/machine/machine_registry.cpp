/*
 * Keeps the simulated registry as a sorted map of keys by upper-case full path, with a hash index
 * over the same nodes for single lookups. Each public lookup first builds a path with FullPath,
 * which redirects HKLM\SOFTWARE to WOW6432Node for the 32-bit view, and then upper-cases it. The
 * sorted map answers questions about parents and subkeys by prefix range. Writes always use the
 * 64-bit path and add the key to the map and the index together. Copying rebuilds the index,
 * because its views and pointers point into the nodes of the source.
 */
#include "platform/host/machine/machine_registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

struct RootNameEntry {
    RootKey root;
    const char16_t* name;
    const char16_t* abbreviation;
};

// A root is accepted by its full name or its abbreviation, in any letter case; a RootKey that is
// not listed here prints as HKEY_UNKNOWN.
constexpr std::array<RootNameEntry, 4> kRoots = {{
    {RootKey::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {RootKey::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {RootKey::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {RootKey::Users, u"HKEY_USERS", u"HKU"},
}};
// The length of HKEY_LOCAL_MACHINE, the longest name above; it only sizes the reservation in
// FullPath.
constexpr size_t kLongestRootName = 18;
constexpr std::u16string_view kWow64Node = u"\\WOW6432Node";

// Drops only leading and trailing backslashes: "\\Software\\" becomes "Software". An empty path,
// or one made only of separators, becomes empty, which FullPath takes as the root itself.
std::u16string_view TrimSeparators(std::u16string_view path) {
    size_t first = path.find_first_not_of(u'\\');
    if (first == std::u16string_view::npos) {
        return {};
    }
    return path.substr(first, path.find_last_not_of(u'\\') - first + 1);
}

// ToUpper, without the call for the ASCII characters that names are nearly always made of.
char16_t UpperUnit(char16_t c) {
    if (c < 0x80) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    }
    return ToUpper(c);
}

std::u16string_view RootNameOf(RootKey root) {
    for (const RootNameEntry& entry : kRoots) {
        if (entry.root == root) {
            return entry.name;
        }
    }
    return u"HKEY_UNKNOWN";
}

// True when prefix is a whole leading component: "SOFTWARE\\X" and "software" match SOFTWARE, but
// "SOFTWAREX" does not.
bool StartsWithComponent(std::u16string_view path, std::u16string_view prefix) {
    return path.size() >= prefix.size() &&
           EqualsIgnoreCase(path.substr(0, prefix.size()), prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == u'\\');
}

}  // namespace

// Compares unit by unit after upper-casing; when one text is a prefix of the other, the shorter
// one sorts first.
bool IgnoreCaseLess::operator()(std::u16string_view a, std::u16string_view b) const {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t upperA = UpperUnit(a[i]);
        char16_t upperB = UpperUnit(b[i]);
        if (upperA != upperB) {
            return upperA < upperB;
        }
    }
    return a.size() < b.size();
}

std::u16string MachineRegistry::RootName(RootKey root) { return std::u16string(RootNameOf(root)); }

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
    std::u16string_view relative = TrimSeparators(path);
    constexpr std::u16string_view kSoftware = u"SOFTWARE";
    // Only the 32-bit view under HKLM\SOFTWARE is redirected, and not a path that already names
    // WOW6432Node. With Wow32, "Software\\Foo" becomes
    // HKEY_LOCAL_MACHINE\Software\WOW6432Node\Foo, keeping the caller's letter case of Software.
    bool wow32 = view == RegistryView::Wow32 && root == RootKey::LocalMachine &&
                 StartsWithComponent(relative, kSoftware) &&
                 !StartsWithComponent(relative, u"SOFTWARE\\WOW6432Node");
    std::u16string full;
    full.reserve(kLongestRootName + 1 + relative.size() + kWow64Node.size());
    full = RootNameOf(root);
    if (!relative.empty()) {
        full += u'\\';
        if (wow32) {
            full.append(relative.substr(0, kSoftware.size())).append(kWow64Node);
            relative.remove_prefix(kSoftware.size());
        }
        full += relative;
    }
    return full;
}

bool MachineRegistry::SameUnits::operator()(std::u16string_view a, std::u16string_view b) const {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The copied map has new nodes, so the index is rebuilt rather than copied; the old index would
// point into the keys of other.
MachineRegistry& MachineRegistry::operator=(const MachineRegistry& other) {
    if (this != &other) {
        keys_ = other.keys_;
        Reindex();
    }
    return *this;
}

void MachineRegistry::Reindex() {
    index_.clear();
    for (const auto& [path, key] : keys_) {
        index_.emplace(path, &key);
    }
}

MachineRegistry::Key& MachineRegistry::StoredKey(RootKey root, std::u16string_view path) {
    // The key is stored under the upper-case 64-bit path and keeps the path as written. The index
    // view borrows the map's own key string, which stays put for as long as the node does.
    auto [stored, added] = keys_.try_emplace(NormalisedPath(root, path, RegistryView::Native64));
    Key& key = stored->second;
    if (added) {
        key.path = FullPath(root, path, RegistryView::Native64);
        index_.emplace(stored->first, &key);
    }
    return key;
}

void MachineRegistry::CreateKey(RootKey root, std::u16string_view path) { StoredKey(root, path); }

void MachineRegistry::SetValue(RootKey root, std::u16string_view path, std::u16string_view name,
                               RegistryValue value) {
    Key& key = StoredKey(root, path);
    // Value names match ignoring case; a second write under a different case replaces both the
    // value and the name that is shown.
    key.values.insert_or_assign(ToUpper(name), std::pair(std::u16string(name), std::move(value)));
}

std::u16string MachineRegistry::NormalisedPath(RootKey root, std::u16string_view path,
                                               RegistryView view) {
    std::u16string normalised = FullPath(root, path, view);
    for (char16_t& c : normalised) {
        c = UpperUnit(c);
    }
    return normalised;
}

const MachineRegistry::Key* MachineRegistry::FindNormalised(std::u16string_view normalised) const {
    auto found = index_.find(normalised);
    return found == index_.end() ? nullptr : found->second;
}

bool MachineRegistry::ExistsNormalised(std::u16string_view normalised) const {
    // A path without a backslash is a bare root, which always exists. Otherwise a key exists when
    // it is stored, or when some stored key lies below it; the first map entry at or after
    // "PATH\\" settles this, because all keys with that prefix sort together.
    if (index_.contains(normalised) || normalised.find(u'\\') == std::u16string_view::npos) {
        return true;  // stored, or a root key
    }
    std::u16string parent = std::u16string(normalised) + u"\\";
    auto child = keys_.lower_bound(parent);
    return child != keys_.end() && child->first.starts_with(parent);
}

std::vector<std::u16string> MachineRegistry::SubKeysNormalised(
    std::u16string_view normalised) const {
    // Walks the stored keys under the prefix and takes, from the path as written, the first
    // component after the prefix, so deeper keys also yield their child's name. With only A\B\C
    // stored, SubKeys of A gives B once. Names that differ only in case count once, and the first
    // one met in sort order is kept.
    std::u16string upper = std::u16string(normalised) + u"\\";
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    for (auto it = keys_.lower_bound(upper); it != keys_.end() && it->first.starts_with(upper);
         ++it) {
        std::u16string_view rest = std::u16string_view(it->second.path).substr(upper.size());
        std::u16string name(rest.substr(0, rest.find(u'\\')));
        if (seen.insert(ToUpper(name)).second) {
            names.push_back(name);
        }
    }
    return names;
}

const MachineRegistry::Key* MachineRegistry::FindKey(RootKey root, std::u16string_view path,
                                                     RegistryView view) const {
    return FindNormalised(NormalisedPath(root, path, view));
}

bool MachineRegistry::KeyExists(RootKey root, std::u16string_view path, RegistryView view) const {
    return ExistsNormalised(NormalisedPath(root, path, view));
}

std::vector<std::u16string> MachineRegistry::SubKeys(RootKey root, std::u16string_view path,
                                                     RegistryView view) const {
    return SubKeysNormalised(NormalisedPath(root, path, view));
}

// Four little-endian bytes: 0x12345678 gives 78 56 34 12.
RegistryValue DwordValue(uint32_t value) {
    return {value_type::kDword,
            {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

// UTF-16LE units followed by a two-byte terminator: u"Hi" gives 48 00 69 00 00 00.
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
