// A simulated PC: the state that the host backend serves to the program in place of Windows.
// A machine folder holds it in files (machine_folder.h); tests build one in code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/host/machine/broadcom_library.h"
#include "platform/host/machine/folder_files.h"
#include "platform/host/machine/machine_clock.h"
#include "platform/host/machine/machine_registry.h"
#include "platform/host/machine/machine_wmi.h"
#include "platform/host/machine/management_engine.h"
#include "platform/host/machine/named_objects.h"
#include "platform/host/machine/outbox.h"

namespace orbhelm::platform::host {

struct TokenPrivilege {
    std::u16string name;  // as Windows names it, for example SeShutdownPrivilege
    bool enabled = false;
};

// The locally unique ids that Windows gives its privileges.
std::optional<uint64_t> PrivilegeLuid(std::u16string_view name);
std::optional<std::u16string> PrivilegeName(uint64_t luid);

// The privileges of an elevated administrator's token, all disabled.
std::vector<TokenPrivilege> AdministratorPrivileges();

struct Identity {
    std::u16string computerName = u"ORBHELM-PC";
    std::u16string programPath = u"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe";
    bool wow64 = false;  // the program runs as a 32-bit process on 64-bit Windows
    std::vector<TokenPrivilege> privileges = AdministratorPrivileges();
};

// What running a program does. The image is a full path, or a file name that matches the
// started program's file name in any folder; without "arguments" any arguments match.
struct ProgramEntry {
    std::u16string image;
    std::optional<std::u16string> arguments;
    uint32_t exitCode = 0;
    Status startError = error::kSuccess;  // CreateProcessW fails with this error
};

// The local agent's event object (AgentEventClient) as the PC has it.
struct Agent {
    bool eventObjectRegistered = false;  // the agent is installed
    bool clientInterface = true;         // the object answers IAgentEventClient
    bool senderInterface = true;         // ...and IAgentEventSender
    HResult sendEventResult = hresult::kOk;
};

// The C: drive: a folder of the host holds its files (<tree>/C), reached only inside `files`;
// the security that the program gave its folders is kept beside it, by Windows path.
struct Drive {
    std::shared_ptr<const FolderFiles> files;  // none: the PC has no drive the program can reach
    std::string tree;                          // where the drive's letters lie in `files`
    std::map<std::u16string, std::u16string> security;  // SDDL by Windows path
};

struct Machine {
    Identity identity;
    MachineRegistry registry;
    std::vector<ProgramEntry> programs;
    Agent agent;
    Drive drive;
    ManagementEngine managementEngine;
    MachineWmi wmi;
    MachineClock clock;
    BroadcomLibrary bmapi;
    NamedObjects namedObjects;
    Outbox outbox;
    std::shared_ptr<const FolderFiles> folder;  // the machine folder it was loaded from, if any
};

}  // namespace orbhelm::platform::host
