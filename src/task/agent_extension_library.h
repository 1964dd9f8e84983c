// The local agent's extension library, bound at run time: the task document is read from it
// and the result document written to it as named storage items (platform/agent_extension_abi.h
// holds its binary interface). The library is loaded once, from the agent's install folder;
// a load or a start that failed is kept, and every later operation answers its status
// without calling the library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"
#include "platform/agent_extension_abi.h"

namespace orbhelm {

inline constexpr char16_t kAgentKey[] = u"Software\\Brenlow\\Brenlow Agent";
inline constexpr char16_t kAgentInstallDirValue[] = u"InstallDir";

class AgentExtensionLibrary {
public:
    // `wow64`: the process runs as 32-bit on 64-bit Windows, where the agent keeps a 32-bit
    // build of the library in its x86 folder.
    explicit AgentExtensionLibrary(bool wow64);

    // The item's text (UTF-16, byte count / 2 characters). ERROR_OUTOFMEMORY (14) when the
    // text cannot be copied.
    Status ReadStorageItem(std::u16string_view name, std::u16string& text);
    Status WriteStorageItem(std::u16string_view name, std::u16string_view text);

    // 0 when the library was loaded and started.
    Status status() const { return status_; }

private:
    Status Load(bool wow64);

    std::unique_ptr<platform::Module> module_;
    platform::AgentExtensionTable table_;
    Status status_ = error::kSuccess;
};

}  // namespace orbhelm
