#include "platform/host/host_files.h"

#include <fstream>
#include <iterator>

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

// The security of what an administrator makes on C: without giving it one: the folders and
// files inherit from C:\, where Authenticated Users may change what lies below.
constexpr char16_t kDefaultFolderSecurity[] =
    u"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)"
    u"(A;OICIID;0x1200a9;;;BU)";
constexpr char16_t kDefaultFileSecurity[] =
    u"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)";

bool HasAceFlag(std::u16string_view flags, std::u16string_view flag) {
    for (size_t i = 0; i + 1 < flags.size(); i += 2) {
        if (flags.substr(i, 2) == flag) {
            return true;
        }
    }
    return false;
}

// What a folder's security passes on to a file (entries marked OI) or a folder (CI) below it.
std::u16string Inherited(std::u16string_view parent, bool folder) {
    std::u16string sddl = u"O:BAD:AI";
    size_t dacl = parent.find(u"D:");
    size_t start = dacl == std::u16string_view::npos ? dacl : parent.find(u'(', dacl);
    while (start != std::u16string_view::npos) {
        size_t end = parent.find(u')', start);
        if (end == std::u16string_view::npos) {
            break;
        }
        std::u16string_view ace = parent.substr(start + 1, end - start - 1);
        size_t first = ace.find(u';');
        size_t second = ace.find(u';', first + 1);
        if (first != std::u16string_view::npos && second != std::u16string_view::npos) {
            std::u16string_view flags = ace.substr(first + 1, second - first - 1);
            if (HasAceFlag(flags, folder ? u"CI" : u"OI")) {
                std::u16string passed = folder ? u"OICIID" : u"ID";
                if (folder && !HasAceFlag(flags, u"OI")) {
                    passed = u"CIID";
                }
                sddl += u"(" + std::u16string(ace.substr(0, first)) + u";" + passed +
                        std::u16string(ace.substr(second)) + u")";
            }
        }
        start = parent.find(u'(', end);
    }
    return sddl;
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

Status HostFiles::GetFileAttributes(std::u16string_view path, uint32_t& attributes) {
    HostPath target = Resolve(machine_.drive, path);
    if (target.status != error::kSuccess) {
        return target.status;
    }
    if (!target.exists) {
        return target.parentExists ? error::kFileNotFound : error::kPathNotFound;
    }
    std::filesystem::file_status link = std::filesystem::symlink_status(target.path);
    attributes = std::filesystem::is_directory(target.path) ? file_attribute::kDirectory
                                                            : file_attribute::kArchive;
    if (std::filesystem::is_symlink(link)) {
        attributes |= file_attribute::kReparsePoint;
    }
    return error::kSuccess;
}

Status HostFiles::GetSecurity(std::u16string_view path, std::u16string& sddl) {
    HostPath target = Resolve(machine_.drive, path);
    if (target.status != error::kSuccess) {
        return target.status;
    }
    if (!target.exists) {
        return target.parentExists ? error::kFileNotFound : error::kPathNotFound;
    }
    bool folder = std::filesystem::is_directory(target.path);
    std::u16string_view above = path;
    while (!above.empty() && above.back() == u'\\') {
        above.remove_suffix(1);
    }
    for (bool own = true;; own = false) {
        for (const auto& [recorded, descriptor] : machine_.drive.security) {
            std::u16string_view name = recorded;
            while (!name.empty() && name.back() == u'\\') {
                name.remove_suffix(1);
            }
            if (EqualsIgnoreCase(name, above)) {
                sddl = own ? descriptor : Inherited(descriptor, folder);
                return error::kSuccess;
            }
        }
        size_t separator = above.find_last_of(u'\\');
        if (separator == std::u16string_view::npos) {
            sddl = folder ? kDefaultFolderSecurity : kDefaultFileSecurity;
            return error::kSuccess;
        }
        above = above.substr(0, separator);
    }
}

Status HostFiles::ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                           uint64_t& size) {
    HostPath target = Resolve(machine_.drive, path);
    if (target.status != error::kSuccess) {
        return target.status;
    }
    if (!target.exists) {
        return target.parentExists ? error::kFileNotFound : error::kPathNotFound;
    }
    if (std::filesystem::is_directory(target.path)) {
        return error::kAccessDenied;
    }
    std::ifstream file(target.path, std::ios::binary);
    if (!file) {
        return error::kAccessDenied;
    }
    size = std::filesystem::file_size(target.path);
    data.assign(static_cast<size_t>(std::min<uint64_t>(size, maximum)), 0);
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(file.gcount()));
    return error::kSuccess;
}

Status HostFiles::WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) {
    HostPath target = Resolve(machine_.drive, path);
    if (target.status != error::kSuccess) {
        return target.status;
    }
    if (!target.exists && !target.parentExists) {
        return error::kPathNotFound;
    }
    if (target.exists && std::filesystem::is_directory(target.path)) {
        return error::kAccessDenied;
    }
    std::ofstream file(target.path, std::ios::binary | std::ios::trunc);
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
