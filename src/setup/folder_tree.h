// Creating and removing the agent's folder tree.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm {

// Creates each folder along the path in turn (after its drive, or its server and share); one
// that exists already is no failure. 0 or the first other error; 206 for a path of more than
// 259 characters.
Status CreateDirectoryTree(const std::u16string& path);

// The path as the drive names it: "\\?\C:\..." and "\\.\C:\..." become "C:\...",
// "\\?\UNC\server\share\..." becomes "\\server\share\...", and a drive's share of this PC
// ("\\localhost\C$\...", "\\127.0.0.1\c$\...", "\\<computer name>\C$\...") the drive's
// path. Any other path stays as it is.
std::u16string DrivePathOf(std::u16string_view path);

// Whether a path (as the drive names it) is a full path with at least two names below its
// root (a drive, or a server and share), none of them empty, "." or "..", or ending in a dot
// or a blank.
bool IsFullFolderPath(std::u16string_view path);
// 0 for a full folder path; otherwise traces why not and gives 161 (ERROR_BAD_PATHNAME).
Status CheckFullFolderPath(const std::u16string& folder);

// Whether a folder may be removed: both its path and its final path (links and junctions
// followed, short names expanded) are full folder paths and neither is the Windows folder or
// one of its system folders, a Program Files or Common Files folder, or a profile's root. A
// share of this PC other than a drive's, and a folder whose final path cannot be told, may not.
bool IsRemovableFolder(const std::u16string& folder);
// 0 for a folder that may be removed; otherwise traces why not and gives 161
// (ERROR_BAD_PATHNAME).
Status CheckRemovableFolder(const std::u16string& folder);

// Removes the folder and everything below it; links inside are removed, never followed, and a
// folder that is a link itself goes as a link, its target untouched. What another program
// holds open is deleted when Windows next starts, and so is the folder then. 161
// (ERROR_BAD_PATHNAME) without removing anything when the folder may not be removed.
Status RemoveFolder(const std::u16string& folder);

}  // namespace orbhelm
