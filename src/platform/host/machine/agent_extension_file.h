// agent-extension.json and storage/: the local agent's extension library on the simulated PC
// and the storage items it serves, one file each in storage/.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

inline constexpr char kStorageFolder[] = "storage";
// The most bytes of one storage item's file.
inline constexpr size_t kStorageItemLimit = 64 * kMiB;

void LoadAgentExtensionFile(const JsonField& root, AgentExtension& extension);

// The file name of a storage item: its name in UTF-8, every byte other than a letter, a digit,
// '-', '_', a blank and a '.' that does not begin the name written %XX (upper-case hex), so
// that every name is one plain file of the folder: "C:\Tasks\get.xml" is
// "C%3A%5CTasks%5Cget.xml".
std::string StorageItemFileName(std::u16string_view name);

// An item's text from its file's bytes: UTF-16LE after a byte order mark FF FE, else UTF-8
// (a UTF-8 byte order mark skipped).
std::u16string StorageItemText(std::string_view bytes);
// The bytes of a file for an item's text: UTF-8, or UTF-16LE with its byte order mark when
// the text holds a lone surrogate, which UTF-8 cannot carry, or begins with U+FEFF, which
// UTF-8 would read back as its mark.
std::string StorageItemBytes(std::u16string_view text);

}  // namespace orbhelm::platform::host
