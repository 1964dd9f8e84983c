// The machine folder: a simulated PC kept in readable files (docs/machine-folder.md).
//
//   machine.json    identity: format version, computer name, program path, WOW64, privileges
//   registry.json   registry keys and typed values (optional)
//   programs.json   the program table: what running a command line does (optional)
//   agent.json      the local agent's event object (optional: without it no agent)
//   agent-extension.json  the agent's extension library (optional: without it no library);
//                   storage/ holds the items it serves
//   heci.json       the management engine: driver, firmware clients, AMT facts, faults
//                   (optional; without it the PC has no management engine driver)
//   drive/          the C: drive; drive-security.json, the security given to its folders
//   outbox/         written by runs: debug.jsonl, stdout.jsonl, commands.jsonl, events.jsonl,
//                   runs.jsonl, nt-event-log.jsonl
//   wmi.json        the WMI repository, SMBIOS table included (optional; written back)
//   clock.json      the time zone (optional)
//   bmapi.json      Broadcom's management library and its adapters (optional; written back)
//   named-objects.json  named events and mutexes other programs hold open (optional; the
//                   events written back)
//
// Every file is reached through FolderFiles: read only as a bounded regular file, resolved
// inside the folder, written back atomically.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host/machine/folder_files.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

inline constexpr int kMachineFormat = 1;

// The exit code of a run whose machine folder is refused.
inline constexpr int kMachineFolderRefused = 125;

// Reads the whole folder into `machine` at once; its outbox then writes to <folder>/outbox. The
// caller that runs the program on it holds the folder's lock first (FolderFiles::Lock): the
// temporary files of a run stopped half way are removed, and the drive and the storage are kept
// from the folder's own files. A fault is MachineFolderError.
void LoadMachineFolder(std::shared_ptr<FolderFiles> folder, Machine& machine);
void LoadMachineFolder(const std::filesystem::path& folder, Machine& machine);
// The same for a run of the program, which reads only what it uses: machine.json now (a fault
// is MachineFolderError), every other file when the run first uses its part of the PC
// (Machine::Use). A file refused then ends the process: the refusal on standard error and exit
// code kMachineFolderRefused, what the run reported before being in the folder already.
void OpenMachineFolder(std::shared_ptr<FolderFiles> folder, Machine& machine);

// The JSON files of a machine folder, by name, in the order they are read.
std::vector<std::string_view> MachineFileNames();
// Loads `text` as the folder's file `name` into `machine` as LoadMachineFolder would: false for
// a name that is not a machine file. Faults are MachineFolderError, whatever the text holds.
bool LoadMachineFile(const FolderFiles& folder, std::string_view name, std::string_view text,
                     Machine& machine);

// The files of the families, each read by its own loader.
void LoadManagementEngine(const JsonField& root, ManagementEngine& engine);
// Writes back what the run changed since the last write-back (the WMI instances put, what was
// written to the Broadcom adapters, the events signalled, the services and products changed),
// so that the next run sees it. Each file is written only when something in it changed.
void SaveMachineFolder(Machine& machine);
// The same before the program reports to the outside (an event posted, a storage item written,
// a program started), so that a run stopped right after never leaves the folder without what it
// reported. False, with the fault on standard error, when the folder cannot take it: the report
// must then fail.
bool SaveBeforeReporting(Machine& machine);

}  // namespace orbhelm::platform::host
