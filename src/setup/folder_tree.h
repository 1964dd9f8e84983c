// Creating and removing the agent's folder tree.
#pragma once

#include <string>

#include "common/status.h"

namespace orbhelm {

// Creates each folder along the path in turn (after its drive, or its server and share); one
// that exists already is no failure. 0 or the first other error; 206 for a path of more than
// 259 characters.
Status CreateDirectoryTree(const std::u16string& path);

// Whether a folder may be removed: a full path with at least two names below its root, none
// of them "." or "..", and not the Windows or system folder, a Program Files folder or a
// profile's root.
bool IsRemovableFolder(const std::u16string& folder);
// 0 for a folder that may be removed; otherwise traces why not and gives 161
// (ERROR_BAD_PATHNAME).
Status CheckRemovableFolder(const std::u16string& folder);

// Removes the folder and everything below it; links inside are removed, never followed. What
// another program holds open is deleted when Windows next starts, and so is the folder then.
// 161 (ERROR_BAD_PATHNAME) without removing anything when the folder may not be removed.
Status RemoveFolder(const std::u16string& folder);

}  // namespace orbhelm
