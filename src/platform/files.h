// Files and folders by their Windows paths.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

class Files {
public:
    virtual ~Files() = default;
    // SHGetFolderPathW(CSIDL_COMMON_APPDATA): the folder for data of all users.
    virtual Status GetCommonAppDataFolder(std::u16string& path) = 0;
    // CreateDirectoryW; with a security descriptor (SDDL) the folder gets exactly that
    // security. ERROR_ALREADY_EXISTS (183) when it is there.
    virtual Status CreateDirectory(std::u16string_view path, const std::u16string* sddl) = 0;
    // SetNamedSecurityInfoW of the owner and a protected DACL, given as SDDL.
    virtual Status SetSecurity(std::u16string_view path, std::u16string_view sddl) = 0;
    // CreateFileW with CREATE_NEW, WriteFile, CloseHandle. ERROR_FILE_EXISTS (80) when a file
    // of that name is there.
    virtual Status WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) = 0;
};

}  // namespace orbhelm::platform
