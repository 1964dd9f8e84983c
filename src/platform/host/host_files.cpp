#include "platform/host/host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// Where a Windows path lies in the drive tree, and whether it exists there.
struct HostPath {
    Status status = error::kSuccess;  // ERROR_PATH_NOT_FOUND off C:, ERROR_INVALID_NAME
    std::string relative;             // inside the drive's folder, names as found there
    bool exists = false;
    bool parentExists = false;
};

// Characters Windows refuses in a name; "." and ".." are refused too, so that no path can
// leave the drive by its names.
bool IsValidName(std::u16string_view name) {
    if (name == u"." || name == u"..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || std::u16string_view(u"/:*?\"<>|").find(c) != std::u16string_view::npos;
    });
}

// Each name is matched against the names already there ignoring case, as Windows matches
// them. The drive's files resolve every path inside the machine folder.
HostPath Resolve(const Drive& drive, std::u16string_view windowsPath) {
    if (!drive.files || windowsPath.size() < 3 ||
        !EqualsIgnoreCase(windowsPath.substr(0, 3), u"C:\\")) {
        return {error::kPathNotFound, {}, false, false};
    }
    HostPath result{error::kSuccess, drive.tree.empty() ? "C" : drive.tree + "/C", true, true};
    drive.files->MakeFolders(result.relative);
    std::u16string_view rest = windowsPath.substr(3);
    while (!rest.empty()) {
        size_t end = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (name.empty()) {
            continue;
        }
        if (!IsValidName(name)) {
            return {error::kInvalidName, {}, false, false};
        }
        result.parentExists = result.exists;
        std::string next = ToUtf8(name);
        if (result.exists) {
            result.exists = false;
            for (const std::string& entry :
                 drive.files->List(result.relative).value_or(std::vector<std::string>())) {
                if (EqualsIgnoreCase(FromUtf8(entry), name)) {
                    next = entry;
                    result.exists = true;
                    break;
                }
            }
        }
        result.relative += "/" + next;
    }
    return result;
}

// A path that cannot be reached inside the machine folder (a link leading out of it, put there
// during the run) is denied, and the administrator is told why.
template <typename Operation>
Status InsideTheFolder(Operation operation) {
    try {
        return operation();
    } catch (const MachineFolderError& e) {
        std::fprintf(stderr, "orbhelm: access denied: %s\n", e.what());
        return error::kAccessDenied;
    }
}

}  // namespace

Status HostFiles::GetCommonAppDataFolder(std::u16string& path) {
    path = u"C:\\ProgramData";
    // Windows always has it.
    return InsideTheFolder([&] {
        HostPath folder = Resolve(machine_.drive, path);
        if (folder.status == error::kSuccess && !folder.exists) {
            machine_.drive.files->MakeFolders(folder.relative);
        }
        return error::kSuccess;
    });
}

Status HostFiles::CreateDirectory(std::u16string_view path, const std::u16string* sddl) {
    return InsideTheFolder([&] {
        HostPath target = Resolve(machine_.drive, path);
        if (target.status != error::kSuccess) {
            return target.status;
        }
        if (target.exists) {
            return error::kAlreadyExists;
        }
        if (!target.parentExists) {
            return error::kPathNotFound;
        }
        int failure = machine_.drive.files->MakeFolder(target.relative);
        if (failure != 0) {
            return failure == EEXIST ? error::kAlreadyExists : error::kAccessDenied;
        }
        if (sddl != nullptr) {
            RecordSecurity(path, *sddl);
        }
        return error::kSuccess;
    });
}

Status HostFiles::SetSecurity(std::u16string_view path, std::u16string_view sddl) {
    return InsideTheFolder([&] {
        HostPath target = Resolve(machine_.drive, path);
        if (target.status != error::kSuccess) {
            return target.status;
        }
        if (!target.exists) {
            return error::kFileNotFound;
        }
        RecordSecurity(path, sddl);
        return error::kSuccess;
    });
}

Status HostFiles::WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) {
    return InsideTheFolder([&] {
        HostPath target = Resolve(machine_.drive, path);
        if (target.status != error::kSuccess) {
            return target.status;
        }
        if (target.exists) {
            return error::kFileExists;
        }
        if (!target.parentExists) {
            return error::kPathNotFound;
        }
        int failure = machine_.drive.files->WriteNewFile(target.relative, data);
        return failure == 0        ? error::kSuccess
               : failure == EEXIST ? error::kFileExists
                                   : error::kAccessDenied;
    });
}

void HostFiles::RecordSecurity(std::u16string_view path, std::u16string_view sddl) {
    machine_.drive.security[std::u16string(path)] = std::u16string(sddl);
    if (!machine_.folder) {
        return;
    }
    std::string text = "{";
    const char* separator = "\n";
    for (const auto& [folder, descriptor] : machine_.drive.security) {
        text += separator + ("  " + JsonString(folder)) + ": " + JsonString(descriptor);
        separator = ",\n";
    }
    machine_.folder->Replace("drive-security.json", text + "\n}\n");
}

}  // namespace orbhelm::platform::host
