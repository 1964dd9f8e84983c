// A simulated PC: the state that the host backend serves to the program in place of Windows.
// A machine folder holds it in files (machine_folder.h); tests build one in code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"
#include "platform/host/machine/broadcom_library.h"
#include "platform/host/machine/fault_plan.h"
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

// The environment of the program's process as Windows sets it up on C:; names ignore case.
std::vector<std::pair<std::u16string, std::u16string>> DefaultEnvironment();

// The memory figures the PC reports.
struct MemoryFacts {
    uint32_t loadPercent = 42;
    uint64_t totalPhysical = uint64_t{8192} * 1024 * 1024;
    uint64_t workingSet = uint64_t{14} * 1024 * 1024;  // of the program's process
};

struct Identity {
    std::u16string computerName = u"ORBHELM-PC";
    std::u16string programPath = u"C:\\Program Files\\Brenlow\\Brenlow Agent\\Orbhelm64.exe";
    bool wow64 = false;      // the program runs as a 32-bit process on 64-bit Windows
    bool windows32 = false;  // the PC runs 32-bit Windows, where only the 32-bit build runs
    std::vector<TokenPrivilege> privileges = AdministratorPrivileges();
    std::vector<std::pair<std::u16string, std::u16string>> environment = DefaultEnvironment();
    MemoryFacts memory;

    // The program is the 32-bit build: under WOW64, or on 32-bit Windows.
    bool Runs32BitProgram() const { return wow64 || windows32; }
};

// A change that running a program makes to the PC. In `name` and `value`, "{folder}" stands
// for the started program's folder (ending in a backslash).
struct ProgramEffect {
    enum class Kind {
        RegisterService,   // name: the service; value: its image path
        RemoveService,     // name: the service
        InstallProduct,    // name: the product code; value: its VersionString
        UninstallProduct,  // name: the product code
        CreateFile,        // name: the Windows path; value: the file's text
        DeleteFile,        // name: the Windows path
    } kind = Kind::CreateFile;
    std::u16string name;
    std::u16string value;
};

// What running a program does. The image is a full path, or a file name that matches the
// started program's file name in any folder; without "arguments" any arguments match.
struct ProgramEntry {
    std::u16string image;
    std::optional<std::u16string> arguments;
    uint32_t exitCode = 0;
    Status startError = error::kSuccess;      // CreateProcessW fails with this error
    std::vector<ProgramEffect> effects = {};  // in order, when the program runs
};

// A Windows service as the service control manager keeps it. A start either runs the service
// at once, passes through `startPendingPolls` status queries in START_PENDING (its checkpoint
// rising by one at each), stays in START_PENDING without progress (`startHangs`), or fails.
struct MachineService {
    std::u16string name;  // letter case ignored
    std::u16string imagePath;
    std::u16string displayName;
    uint32_t state = 1;  // SERVICE_STOPPED
    uint32_t startPendingPolls = 0;
    bool startHangs = false;
    uint32_t waitHint = 0;                // milliseconds, reported while START_PENDING
    Status startError = error::kSuccess;  // StartServiceW fails with this error
    uint32_t checkPoint = 0;
};

struct ServiceControlManager {
    Status openError = error::kSuccess;  // OpenSCManagerW fails with this error
    std::vector<MachineService> services;
    bool changed = false;  // since the last write-back

    MachineService* Find(std::u16string_view name);
};

// A product the Windows Installer has installed, by its product code.
struct InstalledProduct {
    std::u16string productCode;  // a GUID in braces, letter case ignored
    std::u16string versionString;
};

struct InstalledProducts {
    std::vector<InstalledProduct> products;
    bool changed = false;  // since the last write-back

    InstalledProduct* Find(std::u16string_view productCode);
};

// The local agent's event object (AgentEventClient) as the PC has it.
struct Agent {
    bool eventObjectRegistered = false;  // the agent is installed
    bool clientInterface = true;         // the object answers IAgentEventClient
    bool senderInterface = true;         // ...and IAgentEventSender
    HResult sendEventResult = hresult::kOk;
};

// A fault of the agent's extension library: a read or a write of an item (of any item when
// `item` is none) fails with `status`.
struct StorageFault {
    enum class Operation { Read, Write } operation = Operation::Read;
    std::optional<std::u16string> item;
    Status status = error::kAccessDenied;
};

// The agent's extension library (ZovAgentExt.dll) and the storage items it serves, each a file
// of the folder `folder` in `files` (docs/machine-folder.md).
struct AgentExtension {
    bool installed = false;                // the library can be loaded
    Status startStatus = error::kSuccess;  // what its ordinal 100 answers
    std::vector<StorageFault> faults;
    std::shared_ptr<const FolderFiles> files;  // none: no item can be reached
    std::string folder;
};

// A key set of the cryptographic provider and the security it was given.
struct CryptoKeySet {
    std::u16string sddl;
};

struct CryptoFacts {
    std::map<std::u16string, CryptoKeySet> machineKeySets;  // by container name
    Status createKeySetError = error::kSuccess;  // a new key set cannot be made: this error
};

// The C: drive: a folder of the host holds its files (<tree>/C), reached only inside `files`;
// the security that the program gave its folders is kept beside it, by Windows path.
struct Drive {
    std::shared_ptr<const FolderFiles> files;  // none: the PC has no drive the program can reach
    std::string tree;                          // where the drive's letters lie in `files`
    std::map<std::u16string, std::u16string> security;  // SDDL by Windows path
    std::vector<std::u16string> filesInUse;             // Windows paths other programs hold open
    std::u16string currentDirectory = u"C:\\Windows\\System32";
};

// The files of a machine folder besides machine.json, each holding a part of the PC.
enum class MachineFile : uint32_t {
    Registry,        // registry.json
    Programs,        // programs.json
    Agent,           // agent.json
    DriveSecurity,   // drive-security.json
    AgentExtension,  // agent-extension.json
    Heci,            // heci.json
    Wmi,             // wmi.json
    Clock,           // clock.json
    Bmapi,           // bmapi.json
    NamedObjects,    // named-objects.json
    Services,        // services.json
    Products,        // products.json
    FilesInUse,      // files-in-use.json
};

struct Machine;

// The files of a run's machine folder that it has not read yet: each is read when the run first
// uses its part of the PC (OpenMachineFolder).
struct UnreadFiles {
    uint32_t files = 0;  // a bit for each MachineFile
    void (*read)(Machine& machine, MachineFile file) = nullptr;
};

struct Machine {
    // Reads the file of this part of the PC if the run has not read it yet: the host backend
    // asks before it touches the part. A machine built in code has every part already.
    void Use(MachineFile file) {
        if (unread.files & (uint32_t{1} << static_cast<uint32_t>(file))) {
            unread.read(*this, file);
        }
    }

    Identity identity;
    MachineRegistry registry;
    std::vector<ProgramEntry> programs;
    Agent agent;
    Drive drive;
    ManagementEngine managementEngine;
    MachineWmi wmi;
    MachineClock clock;
    AgentExtension agentExtension;
    CryptoFacts crypto;
    BroadcomLibrary bmapi;
    NamedObjects namedObjects;
    ServiceControlManager serviceManager;
    InstalledProducts products;
    Outbox outbox;
    FaultPlan faults;
    std::shared_ptr<const FolderFiles> folder;  // the machine folder it was loaded from, if any
    UnreadFiles unread;
};

}  // namespace orbhelm::platform::host
