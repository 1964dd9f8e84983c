/*
 * Creates folder trees, rewrites device and administrative-share paths as drive paths, and removes
 * a folder only after it passes checks. Removal first proves the path full, not a share of this
 * PC, not a Windows, system or program-files folder, and not directly inside a profiles folder. It
 * checks this both as given and where the path finally lies. It then empties the folder depth
 * first, deferring to a restart whatever is in use. The current directory is moved into the
 * target, then to the Windows drive's root before the last removal, and restored afterwards unless
 * it lay inside the removed folder.
 */
#include "setup/folder_tree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "setup/setup_support.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The longest path CreateDirectoryTree accepts. A longer one gives ERROR_FILENAME_EXCED_RANGE
// before any folder is made.
constexpr size_t kTreePathSize = 260;

std::u16string_view WithoutTrailingBackslashes(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    return path;
}

// Always yields at least one name. An empty path gives one empty name, and a doubled backslash
// gives an empty name between, which callers use to refuse such paths.
std::vector<std::u16string_view> Split(std::u16string_view path) {
    std::vector<std::u16string_view> names;
    while (true) {
        size_t separator = path.find(u'\\');
        names.push_back(path.substr(0, separator));
        if (separator == std::u16string_view::npos) {
            return names;
        }
        path.remove_prefix(separator + 1);
    }
}

std::u16string Environment(std::u16string_view name) {
    std::u16string value;
    platform::process().GetEnvironmentVariable(name, value);
    return std::u16string(WithoutTrailingBackslashes(value));
}

// A path without a backslash has an empty parent, which matches no listed folder.
std::u16string ParentOf(std::u16string_view path) {
    size_t separator = path.find_last_of(u'\\');
    return std::u16string(separator == std::u16string_view::npos ? std::u16string_view()
                                                                 : path.substr(0, separator));
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool StartsWithDrive(std::u16string_view path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && path[2] == u'\\';
}

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view start) {
    return text.size() >= start.size() && EqualsIgnoreCase(text.substr(0, start.size()), start);
}

// The names below the root of a full path (a drive, or a server and share); none for any
// other path.
std::optional<std::vector<std::u16string_view>> NamesBelowRoot(std::u16string_view path) {
    if (StartsWithDrive(path)) {
        path.remove_prefix(3);
    } else if (path.starts_with(u"\\\\") && !path.starts_with(u"\\\\?\\") &&
               !path.starts_with(u"\\\\.\\")) {
        std::vector<std::u16string_view> names = Split(path.substr(2));
        if (names.size() < 2 || names[0].empty() || names[1].empty()) {
            return std::nullopt;
        }
        // The server, the share and their separators are dropped. The min keeps a path that ends
        // at the share, such as \\srv\share (10 characters against 12), from overrunning, leaving
        // no names.
        path.remove_prefix(std::min(path.size(), 2 + names[0].size() + 1 + names[1].size() + 1));
    } else {
        return std::nullopt;
    }
    return path.empty() ? std::vector<std::u16string_view>() : Split(path);
}

// The names by which a UNC path reaches this PC itself.
bool IsThisPc(std::u16string_view server) {
    std::u16string computerName;
    platform::process().GetComputerName(computerName);
    // Any 127.x address written with digits and dots alone counts as loopback. The computer name
    // is compared only when it could be read.
    bool loopback = server.starts_with(u"127.") &&
                    server.find_first_not_of(u"0123456789.") == std::u16string_view::npos;
    return loopback || EqualsIgnoreCase(server, u"localhost") ||
           EqualsIgnoreCase(server, u"0--1.ipv6-literal.net") ||
           (!computerName.empty() && EqualsIgnoreCase(server, computerName));
}

// A UNC path of a share of this PC.
bool IsShareOfThisPc(std::u16string_view path) {
    return path.starts_with(u"\\\\") && IsThisPc(Split(path.substr(2))[0]);
}

// Folders whose removal would break Windows or its users, in both forms: as named and where
// they really lie.
std::vector<std::u16string> ProtectedFolders() {
    std::vector<std::u16string> folders;
    std::u16string folder;
    platform::files().GetWindowsDirectory(folder);
    std::u16string windowsFolder(WithoutTrailingBackslashes(folder));
    folders.push_back(windowsFolder);
    // The Windows folder with its system subfolders, whether or not each exists on this
    // architecture. The system directory is added as Windows reports it.
    for (const char16_t* systemFolder :
         {u"System32", u"SysWOW64", u"SysArm32", u"Sysnative", u"System", u"WinSxS"}) {
        folders.push_back(windowsFolder + u"\\" + systemFolder);
    }
    platform::files().GetSystemDirectory(folder);
    folders.push_back(folder);
    for (const char16_t* variable :
         {u"ProgramFiles", u"ProgramFiles(x86)", u"ProgramW6432", u"CommonProgramFiles",
          u"CommonProgramFiles(x86)", u"CommonProgramW6432"}) {
        // Empty entries, as from a variable with no value, are skipped by IsAny and
        // WithFinalPaths.
        folders.push_back(Environment(variable));
    }
    return folders;
}

// The folders that hold the users' profiles.
std::vector<std::u16string> ProfileFolders() {
    // The parents are taken: with PUBLIC at C:\Users\Public this gives C:\Users.
    return {ParentOf(Environment(u"PUBLIC")), ParentOf(Environment(u"ALLUSERSPROFILE")),
            Environment(u"SystemDrive") + u"\\Users"};
}

// Where an existing path really lies, as the drive names it; the path itself when nothing
// stands there; none when that cannot be told.
std::optional<std::u16string> FinalPathOf(const std::u16string& path) {
    std::u16string finalPath;
    Status status = platform::files().GetFinalPathName(path, finalPath);
    // A path that does not exist yet is judged as written, so the checks still run on it.
    if (status == error::kFileNotFound || status == error::kPathNotFound) {
        return path;
    }
    if (status != error::kSuccess) {
        return std::nullopt;
    }
    return std::u16string(WithoutTrailingBackslashes(DrivePathOf(finalPath)));
}

// Each folder followed by its final path, when that differs.
std::vector<std::u16string> WithFinalPaths(std::vector<std::u16string> folders) {
    // Only the named entries are walked, so final paths appended here are not looked up again.
    size_t named = folders.size();
    for (size_t i = 0; i < named; ++i) {
        if (folders[i].empty()) {
            continue;
        }
        std::optional<std::u16string> finalPath = FinalPathOf(folders[i]);
        if (finalPath && !EqualsIgnoreCase(*finalPath, folders[i])) {
            folders.push_back(*finalPath);
        }
    }
    return folders;
}

bool IsAny(std::u16string_view path, const std::vector<std::u16string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::u16string& folder) {
        return !folder.empty() && EqualsIgnoreCase(path, folder);
    });
}

bool IsInUse(Status status) {
    return status == error::kSharingViolation || status == error::kAccessDenied;
}

Status DeleteAtRestart(const std::u16string& path) {
    return platform::files().MoveFileEx(
        path, nullptr,
        platform::move_file::kDelayUntilReboot | platform::move_file::kReplaceExisting);
}

// Deletes what lies below `folder` (ending in a backslash), depth first.
Status EmptyFolder(const std::u16string& folder, bool& restartNeeded) {
    platform::Files& files = platform::files();
    platform::FindData found;
    std::unique_ptr<platform::FindHandle> search;
    Status status = files.FindFirstFile(folder + u"*", found, search);
    // A search that finds nothing at all counts as an empty folder.
    if (status == error::kFileNotFound) {
        return error::kSuccess;
    }
    // Stops at the first failure that cannot wait for a restart. Children are scheduled for
    // deletion before their folder.
    for (; status == error::kSuccess; status = search->FindNext(found)) {
        if (found.fileName == u"." || found.fileName == u"..") {
            continue;
        }
        std::u16string path = folder + found.fileName;
        bool isFolder = (found.attributes & platform::file_attribute::kDirectory) != 0;
        bool isLink = (found.attributes & platform::file_attribute::kReparsePoint) != 0;
        bool heldBelow = false;
        Status removed = error::kSuccess;
        // A link to a folder is not descended into, so what it leads to stays. The link itself is
        // removed as a folder below.
        if (isFolder && !isLink) {
            if (Status emptied = EmptyFolder(path + u"\\", heldBelow); emptied != error::kSuccess) {
                return emptied;
            }
        }
        if (isFolder) {
            removed = files.RemoveDirectory(path);
        } else {
            // Setting the archive attribute alone clears a read-only attribute that would make
            // DeleteFile fail.
            files.SetFileAttributes(path, platform::file_attribute::kArchive);
            removed = files.DeleteFile(path);
        }
        // A folder still holding files that wait for the restart goes with them.
        bool waitsForRestart = IsInUse(removed) || (heldBelow && removed == error::kDirNotEmpty);
        if (waitsForRestart) {
            DeleteAtRestart(path);
            restartNeeded = true;
        } else if (removed != error::kSuccess) {
            return removed;
        }
    }
    // ERROR_NO_MORE_FILES is the normal end of the search.
    return status == error::kNoMoreFiles ? error::kSuccess : status;
}

// The previous current directory again, or the drive's root when it lay in the removed folder.
void RestoreCurrentDirectory(const std::u16string& previous, const std::u16string& removed) {
    std::u16string_view removedFolder = WithoutTrailingBackslashes(removed);
    std::u16string_view previousFolder = WithoutTrailingBackslashes(previous);
    // The check at the boundary keeps C:\Apple from counting as inside a removed C:\App.
    bool inside =
        EqualsIgnoreCase(previousFolder, removedFolder) ||
        (previousFolder.size() > removedFolder.size() &&
         EqualsIgnoreCase(previousFolder.substr(0, removedFolder.size()), removedFolder) &&
         previousFolder[removedFolder.size()] == u'\\');
    // Inside the removed folder, the current directory stays at the drive root that RemoveFolder
    // set.
    if (!inside) {
        platform::files().SetCurrentDirectory(previous);
    }
}

}  // namespace

Status CreateDirectoryTree(const std::u16string& path) {
    if (!FitsBuffer(u"Folder path", path, kTreePathSize)) {
        return error::kFilenameExcedRange;
    }
    platform::Files& files = platform::files();
    // A bare name is created as one folder relative to the current directory; an existing one
    // counts as success.
    if (path.find(u'\\') == std::u16string::npos) {
        Status status = files.CreateDirectory(path, nullptr);
        return status == error::kAlreadyExists ? error::kSuccess : status;
    }
    // The first name is the drive; a path of two leading backslashes starts with a server and
    // a share.
    size_t start =
        path.starts_with(u"\\\\") ? path.find(u'\\', path.find(u'\\', 2) + 1) : path.find(u'\\');
    // Each prefix ending at the next backslash is created in turn. C:\a\b makes C:\a, then C:\a\b.
    // For \\srv\share\a the walk starts after the share and makes only \\srv\share\a. A trailing
    // backslash ends the loop without an empty last step.
    while (start != std::u16string::npos && start + 1 < path.size()) {
        size_t end = path.find(u'\\', start + 1);
        std::u16string folder = path.substr(0, end);
        Status status = files.CreateDirectory(folder, nullptr);
        // Folders that already exist on the way are accepted. The first other failure stops the
        // walk and leaves the folders made so far.
        if (status != error::kSuccess && status != error::kAlreadyExists) {
            return status;
        }
        start = end;
    }
    return error::kSuccess;
}

std::u16string DrivePathOf(std::u16string_view path) {
    std::u16string result(path);
    // The device forms hand the rest of the path over as it stands.
    if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) {
        std::u16string_view rest = path.substr(4);
        // \\?\UNC\srv\share\x becomes \\srv\share\x and \\?\C:\x becomes C:\x; any other device
        // form is kept as it stands.
        if (StartsWithIgnoreCase(rest, u"UNC\\")) {
            result = u"\\\\" + std::u16string(rest.substr(4));
        } else if (StartsWithDrive(rest)) {
            result = rest;
        }
    }
    if (result.starts_with(u"\\\\")) {
        std::vector<std::u16string_view> names = Split(std::u16string_view(result).substr(2));
        if (names.size() >= 2 && names[1].size() == 2 && IsDriveLetter(names[1][0]) &&
            names[1][1] == u'$' && IsThisPc(names[0])) {
            size_t rest = 2 + names[0].size() + 1 + names[1].size();
            result = std::u16string{names[1][0], u':', u'\\'} +
                     result.substr(std::min(result.size(), rest + 1));
        }
    }
    return result;
}

bool IsFullFolderPath(std::u16string_view path) {
    path = WithoutTrailingBackslashes(path);
    std::optional<std::vector<std::u16string_view>> names = NamesBelowRoot(path);
    // At least two names below the root are needed: C:\App is refused, while C:\Apps\Agent passes.
    if (!names || names->size() < 2) {
        return false;
    }
    // Windows drops a trailing dot or blank: the name would be another.
    return std::none_of(names->begin(), names->end(), [](std::u16string_view name) {
        // Empty names come from doubled backslashes, and Windows reads a slash as another
        // separator.
        return name.empty() || name.find(u'/') != std::u16string_view::npos ||
               name.back() == u'.' || name.back() == u' ';
    });
}

Status CheckFullFolderPath(const std::u16string& folder) {
    // The check runs on the drive form, so \\?\C:\A\B passes as C:\A\B.
    if (IsFullFolderPath(DrivePathOf(folder))) {
        return error::kSuccess;
    }
    Trace(kTraceProgress, u"Destination folder is not a full path: %s", folder);
    return error::kBadPathname;
}

bool IsRemovableFolder(const std::u16string& folder) {
    std::vector<std::u16string> protectedFolders = WithFinalPaths(ProtectedFolders());
    std::vector<std::u16string> profileFolders = WithFinalPaths(ProfileFolders());
    // The last test refuses any folder directly inside a profiles folder, that is, a profile
    // itself.
    auto mayGo = [&](const std::u16string& path) {
        return IsFullFolderPath(path) && !IsShareOfThisPc(path) && !IsAny(path, protectedFolders) &&
               !IsAny(ParentOf(path), profileFolders);
    };
    std::u16string path(WithoutTrailingBackslashes(DrivePathOf(folder)));
    if (!mayGo(path)) {
        return false;
    }
    // Checking the final path as well refuses a junction or link whose target is protected. When
    // that target cannot be found out, the folder is refused.
    std::optional<std::u16string> finalPath = FinalPathOf(path);
    return finalPath && mayGo(*finalPath);
}

Status CheckRemovableFolder(const std::u16string& folder) {
    if (IsRemovableFolder(folder)) {
        return error::kSuccess;
    }
    Trace(kTraceProgress, u"Destination folder is not a full path: %s", folder);
    return error::kBadPathname;
}

Status RemoveFolder(const std::u16string& folder) {
    if (Status refused = CheckRemovableFolder(folder); refused != error::kSuccess) {
        return refused;
    }
    platform::Files& files = platform::files();
    std::u16string target = WithBackslash(DrivePathOf(folder));
    std::u16string targetItself(WithoutTrailingBackslashes(target));
    std::u16string previous;
    files.GetCurrentDirectory(previous);
    // A folder that cannot be entered is left untouched and its error is returned.
    if (Status status = files.SetCurrentDirectory(target); status != error::kSuccess) {
        return status;
    }
    // A folder that is a link goes as a link: what it leads to stays as it is.
    uint32_t attributes = 0;
    // A link is only removed: it is neither emptied nor followed.
    bool isLink = files.GetFileAttributes(targetItself, attributes) == error::kSuccess &&
                  (attributes & platform::file_attribute::kReparsePoint) != 0;
    bool restartNeeded = false;
    if (Status status = isLink ? error::kSuccess : EmptyFolder(target, restartNeeded);
        status != error::kSuccess) {
        return status;
    }
    // Anything waiting for the restart makes the folder itself wait too, scheduled after its
    // contents.
    if (restartNeeded) {
        DeleteAtRestart(target);
        files.SetCurrentDirectory(previous);
        return error::kSuccess;
    }
    std::u16string windowsFolder;
    files.GetWindowsDirectory(windowsFolder);
    // The current directory moves to the Windows drive's root (C:\Windows gives C:\), so the
    // process no longer stands in the folder it removes.
    std::u16string driveRoot = windowsFolder.substr(0, windowsFolder.find(u'\\') + 1);
    if (Status status = files.SetCurrentDirectory(driveRoot); status != error::kSuccess) {
        return status;
    }
    if (Status status = files.RemoveDirectory(targetItself); status != error::kSuccess) {
        return status;
    }
    RestoreCurrentDirectory(previous, target);
    return error::kSuccess;
}

}  // namespace orbhelm
