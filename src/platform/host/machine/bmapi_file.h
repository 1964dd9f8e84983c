// bmapi.json of a machine folder: Broadcom's management library and the adapters behind it
// (docs/machine-folder.md); named-objects.json: the named objects other programs hold open.
#pragma once

#include <filesystem>

#include "platform/host/machine/broadcom_library.h"
#include "platform/host/machine/named_objects.h"

namespace orbhelm::platform::host {

// Adapter tables and configurations named as files are read from the file's folder.
void LoadBmapiFile(const std::filesystem::path& file, BroadcomLibrary& library);
// Writes what the program wrote to the adapters (tables, configurations, firmware state) into
// the file, or into the files it names, leaving everything else as it was written.
void SaveBmapiFile(const std::filesystem::path& file, const BroadcomLibrary& library);

void LoadNamedObjectsFile(const std::filesystem::path& file, NamedObjects& objects);
// Writes the state the program left the events in.
void SaveNamedObjectsFile(const std::filesystem::path& file, const NamedObjects& objects);

}  // namespace orbhelm::platform::host
