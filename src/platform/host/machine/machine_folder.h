// The machine folder: a simulated PC kept in readable files (docs/machine-folder.md).
//
//   machine.json    identity: format version, computer name, program path, WOW64, privileges
//   registry.json   registry keys and typed values (optional)
//   programs.json   the program table: what running a command line does (optional)
//   agent.json      the local agent's event object (optional: without it no agent)
//   heci.json       the management engine: driver, firmware clients, AMT facts, faults
//                   (optional; without it the PC has no management engine driver)
//   drive/          the C: drive; drive-security.json, the security given to its folders
//   outbox/         written by runs: debug.jsonl, stdout.jsonl, commands.jsonl, events.jsonl,
//                   runs.jsonl
//   wmi.json        the WMI repository, SMBIOS table included (optional; written back)
//   clock.json      the time zone (optional)
//   bmapi.json      Broadcom's management library and its adapters (optional; written back)
//   named-objects.json  named events other programs hold open (optional; written back)
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

inline constexpr int kMachineFormat = 1;

// A folder that cannot be read as a machine; what() names the file and the fault.
class MachineFolderError : public std::runtime_error {
public:
    MachineFolderError(const std::filesystem::path& file, const std::string& fault)
        : std::runtime_error(file.string() + ": " + fault) {}
};

// Reads the folder into `machine`; its outbox then writes to <folder>/outbox.
void LoadMachineFolder(const std::filesystem::path& folder, Machine& machine);

// The files of the families, each read by its own loader.
void LoadManagementEngine(const std::filesystem::path& file, ManagementEngine& engine);
// Writes back what the run changed (the WMI instances put, what was written to the Broadcom
// adapters, the events signalled), so that the next run sees it.
void SaveMachineFolder(const std::filesystem::path& folder, const Machine& machine);

}  // namespace orbhelm::platform::host
