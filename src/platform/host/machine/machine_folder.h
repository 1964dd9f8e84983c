// The machine folder: a simulated PC kept in readable files (docs/machine-folder.md).
//
//   machine.json    identity: format version, computer name, program path, WOW64, privileges
//   registry.json   registry keys and typed values (optional)
//   programs.json   the program table: what running a command line does (optional)
//   wmi.json        the WMI repository, SMBIOS table included (optional; written back)
//   clock.json      the time zone (optional)
//   outbox/         written by runs: debug.jsonl, commands.jsonl, runs.jsonl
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

// Writes back what the run changed (the WMI instances put), so that the next run sees it.
void SaveMachineFolder(const std::filesystem::path& folder, const Machine& machine);

}  // namespace orbhelm::platform::host
