/*
 * Serves named storage items to a caller that loads the agent's extension library by ordinal. A
 * call to Start checks the caller's table signature and the machine's start status, then fills the
 * table with release, read and write entries. Read and write each pass the same gates in order: a
 * scripted fault for the call, argument checks, faults configured for the item, and the rules on
 * the item's name, before any file in the machine folder is touched. Read hands back a UTF-16 copy
 * that only ReleaseItemStandIn frees; write keeps the change on the machine before putting the
 * file in place.
 */
#include "platform/host/host_agent_extension.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/text.h"
#include "platform/agent_extension_abi.h"
#include "platform/host/host_services.h"
#include "platform/host/machine/agent_extension_file.h"
#include "platform/host/machine/machine_folder.h"

namespace orbhelm::platform::host {

namespace {

constexpr size_t kMaxFileName = 255;  // bytes of one name on the host's file systems

// Copies characters up to the terminating NUL, so the pointer must be non-null; both callers check
// for null before calling.
std::u16string NameOf(const char16_t* name) {
    std::u16string text;
    for (; *name != 0; ++name) {
        text.push_back(*name);
    }
    return text;
}

// The first matching fault in list order wins; a fault with no item applies to every name for its
// operation.
std::optional<Status> FaultOf(const AgentExtension& extension, StorageFault::Operation operation,
                              std::u16string_view name) {
    for (const StorageFault& fault : extension.faults) {
        if (fault.operation == operation && (!fault.item || *fault.item == name)) {
            return fault.status;
        }
    }
    return std::nullopt;
}

// The item's file inside the machine's storage folder, or the status that refuses the name.
Status ItemPath(const AgentExtension& extension, std::u16string_view name, std::string& path) {
    // An empty name is refused before any file name is formed from it.
    if (name.empty()) {
        return error::kInvalidName;
    }
    std::string file = StorageItemFileName(name);
    // The limit applies to the converted file name in bytes, not to the item name's length in
    // characters.
    if (file.size() > kMaxFileName) {
        return error::kFilenameExcedRange;
    }
    // Checked after the name rules, so a bad name is reported ahead of a missing folder.
    if (!extension.files) {
        return error::kPathNotFound;
    }
    // With folder "store" and file "a", the path is "store/a"; with no folder it is just "a".
    path = extension.folder.empty() ? file : extension.folder + "/" + file;
    return error::kSuccess;
}

// A file that cannot be reached inside the machine folder is denied, and the administrator is
// told why.
template <typename Operation>
Status InsideTheFolder(Operation operation) {
    // Only MachineFolderError becomes access denied; any other exception passes on to the caller.
    try {
        return operation();
    } catch (const MachineFolderError& e) {
        std::fprintf(stderr, "orbhelm: storage item refused: %s\n", e.what());
        return error::kAccessDenied;
    }
}

// Clears both fields, so a second release of the same item deletes a null pointer, which does
// nothing.
extern "C" void ReleaseItemStandIn(StorageItemData* item) {
    if (item != nullptr) {
        delete[] static_cast<char16_t*>(item->data);
        item->data = nullptr;
        item->byteCount = 0;
    }
}

Status ReadItem(const char16_t* name, StorageItemData* item) {
    // The scripted fault is checked before the arguments, so it fires even on a call with null
    // pointers.
    if (ActiveMachine().faults.Fails("ZovAgentExt!ReadItem")) {
        return error::kAccessDenied;
    }
    if (name == nullptr || item == nullptr) {
        return error::kInvalidParameter;
    }
    ActiveMachine().Use(MachineFile::AgentExtension);
    const AgentExtension& extension = ActiveMachine().agentExtension;
    std::u16string itemName = NameOf(name);
    // A configured fault answers in place of the file, whether or not the file exists.
    if (std::optional<Status> fault = FaultOf(extension, StorageFault::Operation::Read, itemName)) {
        return *fault;
    }
    std::string path;
    if (Status refused = ItemPath(extension, itemName, path); refused != error::kSuccess) {
        return refused;
    }
    return InsideTheFolder([&] {
        std::optional<std::string> bytes = extension.files->ReadIfPresent(path, kStorageItemLimit);
        if (!bytes) {
            return error::kFileNotFound;
        }
        std::u16string text = StorageItemText(*bytes);
        // Cleared before the allocation, so a failed allocation leaves the caller with no data to
        // release.
        item->data = nullptr;
        item->byteCount = 0;
        // An empty item succeeds with a null pointer and a zero count.
        if (!text.empty()) {
            auto* data = new (std::nothrow) char16_t[text.size()];
            if (data == nullptr) {
                return error::kNotEnoughMemory;
            }
            std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
            item->data = data;
            // The count is in bytes: a text of 3 characters gives 6.
            item->byteCount = static_cast<uint32_t>(text.size() * sizeof(char16_t));
        }
        return error::kSuccess;
    });
}

Status WriteItem(const char16_t* name, const StorageItemData* item) {
    if (ActiveMachine().faults.Fails("ZovAgentExt!WriteItem")) {
        return error::kDiskFull;
    }
    // Data may be null only when the byte count is zero.
    if (name == nullptr || item == nullptr || (item->byteCount > 0 && item->data == nullptr)) {
        return error::kInvalidParameter;
    }
    ActiveMachine().Use(MachineFile::AgentExtension);
    const AgentExtension& extension = ActiveMachine().agentExtension;
    std::u16string itemName = NameOf(name);
    if (std::optional<Status> fault =
            FaultOf(extension, StorageFault::Operation::Write, itemName)) {
        return *fault;
    }
    std::string path;
    if (Status refused = ItemPath(extension, itemName, path); refused != error::kSuccess) {
        return refused;
    }
    // An odd byte count loses its last byte: 5 bytes become 2 characters, so 4 bytes are copied.
    std::u16string text(item->byteCount / sizeof(char16_t), u'\0');
    if (!text.empty()) {
        std::memcpy(text.data(), item->data, text.size() * sizeof(char16_t));
    }
    // A result document may report what the run changed: the change is kept first.
    if (!SaveBeforeReporting(ActiveMachine())) {
        return error::kAccessDenied;
    }
    return InsideTheFolder([&] {
        // The folder is made before Replace so the file has somewhere to go.
        if (!extension.folder.empty()) {
            extension.files->MakeFolders(extension.folder);
        }
        extension.files->Replace(path, StorageItemBytes(text));
        return error::kSuccess;
    });
}

extern "C" uint32_t ReadItemStandIn(uint32_t /*reserved*/, const char16_t* name,
                                    StorageItemData* item, uint32_t /*flags*/) {
    return ToCode(ReadItem(name, item));
}

extern "C" uint32_t WriteItemStandIn(uint32_t /*reserved*/, const char16_t* name,
                                     const StorageItemData* item, uint32_t /*flags*/) {
    return ToCode(WriteItem(name, item));
}

// Checks run in order: scripted fault, then the table and its signature, then the machine's
// configured start status.
Status Start(AgentExtensionTable* table) {
    if (ActiveMachine().faults.Fails("ZovAgentExt#100")) {
        return error::kNotEnoughMemory;
    }
    if (table == nullptr || table->signature != kAgentExtensionTableSignature) {
        return error::kInvalidParameter;
    }
    ActiveMachine().Use(MachineFile::AgentExtension);
    const AgentExtension& extension = ActiveMachine().agentExtension;
    if (extension.startStatus != error::kSuccess) {
        return extension.startStatus;
    }
    // The table is filled only after every check passes, so a failed start leaves it as the caller
    // gave it.
    table->releaseItem = &ReleaseItemStandIn;
    table->readItem = &ReadItemStandIn;
    table->writeItem = &WriteItemStandIn;
    return error::kSuccess;
}

extern "C" uint32_t StartStandIn(AgentExtensionTable* table) { return ToCode(Start(table)); }

}  // namespace

const std::vector<StandInExport>& AgentExtensionExports() {
    // The one export has no name and is reached by its ordinal alone.
    static const std::vector<StandInExport> exports = {
        {nullptr, kAgentExtensionStartOrdinal, reinterpret_cast<void*>(&StartStandIn)}};
    return exports;
}

}  // namespace orbhelm::platform::host
