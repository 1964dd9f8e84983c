/*
 * Loads the agent's extension library once, in the constructor, and keeps the status of that load.
 * Each storage operation answers that status first, so after a failed load the library is never
 * called. Load stops at the first step that fails: registry, path, module, start ordinal, entry
 * table. The storage methods then call the table's entries with the item name as a terminated
 * UTF-16 string.
 */
#include "task/agent_extension_library.h"

#include <new>

#include "common/format.h"
#include "platform/platform.h"

namespace orbhelm {

namespace {

// Paths of this length or more are refused, so the longest path accepted has 259 characters.
constexpr size_t kPathBuffer = 260;  // characters, terminator included

}  // namespace

AgentExtensionLibrary::AgentExtensionLibrary(bool wow64) { status_ = Load(wow64); }

// Without the install folder nothing is loaded: a bare name would be looked for wherever the
// platform searches.
Status AgentExtensionLibrary::Load(bool wow64) {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    std::u16string installDir;
    if (Status status =
            registry().OpenKey(RootKey::LocalMachine, kAgentKey, key_access::kRead, key);
        status != error::kSuccess) {
        return status;
    }
    if (Status status = ReadString(*key, kAgentInstallDirValue, installDir);
        status != error::kSuccess) {
        return status;
    }
    if (installDir.empty()) {
        return error::kFileNotFound;
    }
    // A path cut to its buffer would name another file: it is not loaded.
    std::u16string path =
        Format(wow64 ? u"%s\\x86\\ZovAgentExt.dll" : u"%s\\ZovAgentExt.dll", installDir);
    // With a 240-character install folder, the x86 path adds 20 characters and reaches 260, so it
    // is refused.
    if (path.size() >= kPathBuffer) {
        return error::kFilenameExcedRange;
    }
    if (Status status = libraries().LoadLibrary(path, module_); status != error::kSuccess) {
        return status;
    }
    auto* start = Bind<AgentExtensionStartFunction>(*module_, kAgentExtensionStartOrdinal);
    if (start == nullptr) {
        return error::kProcNotFound;
    }
    // Zeroed before start, so an entry the library leaves unset stays null and fails the check
    // below.
    table_ = AgentExtensionTable{};
    if (Status status{start(&table_)}; status != error::kSuccess) {
        return status;
    }
    // A library that leaves an entry empty cannot serve that operation.
    if (table_.releaseItem == nullptr || table_.readItem == nullptr ||
        table_.writeItem == nullptr) {
        return error::kProcNotFound;
    }
    return error::kSuccess;
}

Status AgentExtensionLibrary::ReadStorageItem(std::u16string_view name, std::u16string& text) {
    // Cleared first, so every failing return leaves the text empty.
    text.clear();
    if (status_ != error::kSuccess) {
        return status_;
    }
    const std::u16string itemName(name);
    platform::StorageItemData item;
    Status status{table_.readItem(0, itemName.c_str(), &item, 0)};
    if (status != error::kSuccess) {
        return status;
    }
    // A byte count without data is refused; an odd count loses its last byte, so 7 bytes give 3
    // characters.
    if (item.byteCount > 0 && item.data == nullptr) {
        status = error::kInvalidData;
    } else if (item.byteCount > 0) {
        try {
            text.assign(static_cast<const char16_t*>(item.data), item.byteCount / 2);
        } catch (const std::bad_alloc&) {
            text.clear();
            status = error::kOutOfMemory;
        }
    }
    // Reached on every path once readItem succeeded, so the library's item is released even when
    // the copy fails.
    table_.releaseItem(&item);
    return status;
}

Status AgentExtensionLibrary::WriteStorageItem(std::u16string_view name, std::u16string_view text) {
    if (status_ != error::kSuccess) {
        return status_;
    }
    // The byte count is 32-bit: more characters than this would wrap when doubled.
    if (text.size() > UINT32_MAX / sizeof(char16_t)) {
        return error::kInvalidParameter;
    }
    const std::u16string itemName(name);
    platform::StorageItemData item;
    item.byteCount = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    // An empty text goes out as a null pointer with a count of 0.
    item.data = text.empty() ? nullptr : const_cast<char16_t*>(text.data());
    return Status{table_.writeItem(0, itemName.c_str(), &item, 0)};
}

}  // namespace orbhelm
