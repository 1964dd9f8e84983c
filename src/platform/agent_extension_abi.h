// The local agent's extension library (a component of the agent, outside the program): the
// binary interface through which the program reads its task documents and writes its result
// documents as named storage items. The program binds it at run time by ordinal 100, which
// fills a function table; items cross as {byte count, data} pairs of UTF-16 text.
#pragma once

#include <cstdint>

#include "platform/libraries.h"

namespace orbhelm::platform {

inline constexpr uint16_t kAgentExtensionStartOrdinal = 100;
// The first field of the table handed to ordinal 100: the version of the table that the
// caller expects.
inline constexpr uint32_t kAgentExtensionTableSignature = 0xE591BF03;

// One storage item's bytes. Items the library hands out are released through table entry 1.
struct StorageItemData {
    uint32_t byteCount = 0;
    void* data = nullptr;
};

extern "C" {
// Entry 1: frees the bytes of an item the library read.
using ReleaseStorageItemFunction = void ORBHELM_WINAPI(StorageItemData* item);
// Entry 2: reads the named item; 0 or an error code.
using ReadStorageItemFunction = uint32_t ORBHELM_WINAPI(uint32_t reserved, const char16_t* name,
                                                        StorageItemData* item, uint32_t flags);
// Entry 3: stores the bytes under the name, replacing an item of that name; 0 or an error.
using WriteStorageItemFunction = uint32_t ORBHELM_WINAPI(uint32_t reserved, const char16_t* name,
                                                         const StorageItemData* item,
                                                         uint32_t flags);
}

// The function table: the caller sets the signature, ordinal 100 fills entries 1 to 3.
struct AgentExtensionTable {
    uint32_t signature = kAgentExtensionTableSignature;
    ReleaseStorageItemFunction* releaseItem = nullptr;
    ReadStorageItemFunction* readItem = nullptr;
    WriteStorageItemFunction* writeItem = nullptr;
};

extern "C" {
// Ordinal 100: fills the table; 0 or an error code.
using AgentExtensionStartFunction = uint32_t ORBHELM_WINAPI(AgentExtensionTable* table);
}

}  // namespace orbhelm::platform
