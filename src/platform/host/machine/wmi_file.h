// wmi.json of a machine folder: the WMI repository (docs/machine-folder.md).
#pragma once

#include <filesystem>

#include "platform/host/machine/machine_wmi.h"

namespace orbhelm::platform::host {

// Adds the namespaces, classes and instances of the file to `wmi`. Files named by a byte array
// are read from the file's folder.
void LoadWmiFile(const std::filesystem::path& file, MachineWmi& wmi);

// Writes the instances changed since the load into the file, leaving everything else as it
// was written.
void SaveWmiFile(const std::filesystem::path& file, const MachineWmi& wmi);

}  // namespace orbhelm::platform::host
