// bmapi.json of a machine folder: Broadcom's management library and the adapters behind it
// (docs/machine-folder.md); named-objects.json: the named objects other programs hold open.
#pragma once

#include "platform/host/machine/broadcom_library.h"
#include "platform/host/machine/folder_files.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/named_objects.h"

namespace orbhelm::platform::host {

// Adapter tables and configurations named as files are read from `folder`.
void LoadBmapiFile(const JsonField& root, const FolderFiles& folder, BroadcomLibrary& library);
// Writes what the program wrote to the adapters (tables, configurations, firmware state) into
// the folder's bmapi.json, or into the files it names, leaving everything else as it was.
void SaveBmapiFile(const FolderFiles& folder, const BroadcomLibrary& library);

void LoadNamedObjectsFile(const JsonField& root, NamedObjects& objects);
// Writes the state the program left the events in.
void SaveNamedObjectsFile(const FolderFiles& folder, const NamedObjects& objects);

}  // namespace orbhelm::platform::host
