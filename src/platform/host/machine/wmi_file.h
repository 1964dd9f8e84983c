// wmi.json of a machine folder: the WMI repository (docs/machine-folder.md).
#pragma once

#include "platform/host/machine/folder_files.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/machine_wmi.h"

namespace orbhelm::platform::host {

// Adds the namespaces, classes and instances of wmi.json to `wmi`, in time linear in the
// file's size. Files named by a byte array are read from `folder`.
void LoadWmiFile(const JsonField& root, const FolderFiles& folder, MachineWmi& wmi);

// Writes the instances changed since the last write-back into the folder's wmi.json, leaving
// everything else as it was written; they then count as written (an added instance has its
// place in the file).
void SaveWmiFile(const FolderFiles& folder, MachineWmi& wmi);

}  // namespace orbhelm::platform::host
