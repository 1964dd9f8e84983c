#include "platform/host/host_files.h"

#include <fstream>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// Where a Windows path lies in the drive tree, and whether it exists there.
struct HostPath {
    Status status = error::kSuccess;  // ERROR_PATH_NOT_FOUND off C:, ERROR_INVALID_NAME
    std::filesystem::path path;
    bool exists = false;
    bool parentExists = false;
};

// Each name is matched against the names already there ignoring case, as Windows matches
// them; "." and ".." are refused so that no path can leave the drive.
HostPath Resolve(const Drive& drive, std::u16string_view windowsPath) {
    if (drive.root.empty() || windowsPath.size() < 3 ||
        !EqualsIgnoreCase(windowsPath.substr(0, 3), u"C:\\")) {
        return {error::kPathNotFound, {}, false, false};
    }
    HostPath result{error::kSuccess, drive.root / "C", true, true};
    std::filesystem::create_directories(result.path);
    std::u16string_view rest = windowsPath.substr(3);
    while (!rest.empty()) {
        size_t end = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (name.empty()) {
            continue;
        }
        if (name == u"." || name == u".." || name.find_first_of(u"/:*?\"<>|") != name.npos) {
            return {error::kInvalidName, {}, false, false};
        }
        result.parentExists = result.exists;
        std::filesystem::path next = result.path / ToUtf8(name);
        if (result.exists) {
            result.exists = false;
            for (const auto& entry : std::filesystem::directory_iterator(result.path)) {
                if (EqualsIgnoreCase(FromUtf8(entry.path().filename().string()), name)) {
                    next = entry.path();
                    result.exists = true;
                    break;
                }
            }
        }
        result.path = next;
    }
    return result;
}

}  // namespace

Status HostFiles::GetCommonAppDataFolder(std::u16string& path) {
    path = u"C:\\ProgramData";
    // Windows always has it.
    HostPath folder = Resolve(machine_.drive, path);
    if (folder.status == error::kSuccess && !folder.exists) {
        std::filesystem::create_directories(folder.path);
    }
    return error::kSuccess;
}

Status HostFiles::CreateDirectory(std::u16string_view path, const std::u16string* sddl) {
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
    std::filesystem::create_directory(target.path);
    if (sddl != nullptr) {
        RecordSecurity(path, *sddl);
    }
    return error::kSuccess;
}

Status HostFiles::SetSecurity(std::u16string_view path, std::u16string_view sddl) {
    HostPath target = Resolve(machine_.drive, path);
    if (target.status != error::kSuccess) {
        return target.status;
    }
    if (!target.exists) {
        return error::kFileNotFound;
    }
    RecordSecurity(path, sddl);
    return error::kSuccess;
}

Status HostFiles::WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) {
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
    std::ofstream file(target.path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return file ? error::kSuccess : error::kAccessDenied;
}

void HostFiles::RecordSecurity(std::u16string_view path, std::u16string_view sddl) {
    machine_.drive.security[std::u16string(path)] = std::u16string(sddl);
    if (!machine_.folder) {
        return;
    }
    std::ofstream file(*machine_.folder / "drive-security.json");
    file << "{";
    const char* separator = "\n";
    for (const auto& [folder, descriptor] : machine_.drive.security) {
        file << separator << "  " << JsonString(folder) << ": " << JsonString(descriptor);
        separator = ",\n";
    }
    file << "\n}\n";
}

}  // namespace orbhelm::platform::host
