// Files and folders by their Windows paths.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace orbhelm::platform {

namespace file_attribute {
inline constexpr uint32_t kReadOnly = 0x0001;
inline constexpr uint32_t kDirectory = 0x0010;
inline constexpr uint32_t kArchive = 0x0020;
inline constexpr uint32_t kReparsePoint = 0x0400;
}  // namespace file_attribute

namespace move_file {
inline constexpr uint32_t kReplaceExisting = 0x0001;
inline constexpr uint32_t kDelayUntilReboot = 0x0004;
}  // namespace move_file

// One entry of a folder listing (WIN32_FIND_DATAW): its name, attributes and last write time.
struct FindData {
    std::u16string fileName;
    uint32_t attributes = 0;
    uint64_t lastWriteTime = 0;  // FILETIME: 100 ns units since 1601, UTC
};

// An open search (FindFirstFileW); the destructor closes it (FindClose).
class FindHandle {
public:
    virtual ~FindHandle() = default;
    // FindNextFileW: ERROR_NO_MORE_FILES (18) after the last entry.
    [[nodiscard]] virtual Status FindNext(FindData& data) = 0;
};

class Files {
public:
    virtual ~Files() = default;
    // SHGetFolderPathW(CSIDL_COMMON_APPDATA): the folder for data of all users.
    [[nodiscard]] virtual Status GetCommonAppDataFolder(std::u16string& path) = 0;
    // CreateDirectoryW; with a security descriptor (SDDL) the folder gets exactly that
    // security. ERROR_ALREADY_EXISTS (183) when it is there.
    [[nodiscard]] virtual Status CreateDirectory(std::u16string_view path,
                                                 const std::u16string* sddl) = 0;
    // SetNamedSecurityInfoW of the owner and a protected DACL, given as SDDL.
    [[nodiscard]] virtual Status SetSecurity(std::u16string_view path,
                                             std::u16string_view sddl) = 0;
    // CreateFileW with CREATE_NEW, WriteFile, CloseHandle. ERROR_FILE_EXISTS (80) when a file
    // of that name is there.
    [[nodiscard]] virtual Status WriteNewFile(std::u16string_view path,
                                              std::span<const uint8_t> data) = 0;
    // DeleteFileW.
    virtual Status DeleteFile(std::u16string_view path) = 0;
    // FindFirstFileW of a pattern (a folder followed by a name that may hold * and ?). A
    // pattern that matches nothing gives ERROR_FILE_NOT_FOUND (2).
    [[nodiscard]] virtual Status FindFirstFile(std::u16string_view pattern, FindData& first,
                                               std::unique_ptr<FindHandle>& search) = 0;
    // MoveFileExW; a null `target` deletes. Without MOVEFILE_REPLACE_EXISTING an existing
    // target gives ERROR_ALREADY_EXISTS (183). With MOVEFILE_DELAY_UNTIL_REBOOT the move (or
    // deletion) is only recorded, to be done when Windows next starts.
    [[nodiscard]] virtual Status MoveFileEx(std::u16string_view existing,
                                            const std::u16string* target, uint32_t flags) = 0;
    // CreateFileW without access rights (OPEN_ALWAYS: created when missing, shared for
    // reading, writing and deleting) and GetFileSizeEx.
    [[nodiscard]] virtual Status CreateFileAndGetSize(std::u16string_view path, uint64_t& size) = 0;
    // CreateFileW for appending (OPEN_ALWAYS, shared for reading and writing) and WriteFile
    // of `data` at the end.
    virtual Status AppendToFile(std::u16string_view path, std::span<const uint8_t> data) = 0;
    // GetFileAttributesW of a file or folder (a link itself, not what it points to).
    [[nodiscard]] virtual Status GetFileAttributes(std::u16string_view path,
                                                   uint32_t& attributes) = 0;
    // CreateFileW of a file or folder with links followed (FILE_FLAG_BACKUP_SEMANTICS) and
    // GetFinalPathNameByHandleW (VOLUME_NAME_DOS): where it really lies, links and junctions
    // resolved and short names expanded, as "\\?\C:\..." or "\\?\UNC\server\share\...".
    [[nodiscard]] virtual Status GetFinalPathName(std::u16string_view path,
                                                  std::u16string& finalPath) = 0;
    // GetNamedSecurityInfoW of the owner and the DACL, as SDDL.
    [[nodiscard]] virtual Status GetSecurity(std::u16string_view path, std::u16string& sddl) = 0;
    // CreateFileW for reading (OPEN_EXISTING, others may read too), GetFileSizeEx and ReadFile:
    // `size` is the file's size, `data` its first bytes, at most `maximum` of them.
    [[nodiscard]] virtual Status ReadFile(std::u16string_view path, size_t maximum,
                                          std::vector<uint8_t>& data, uint64_t& size) = 0;
    // CreateFileW for writing (CREATE_ALWAYS) and WriteFile: the file then holds exactly
    // `data`; a file that was there keeps its security.
    virtual Status WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) = 0;
    // CopyFileW: the copy keeps the source's attributes; with `failIfExists` an existing target
    // gives ERROR_FILE_EXISTS (80), else it is overwritten.
    [[nodiscard]] virtual Status CopyFile(std::u16string_view existing, std::u16string_view target,
                                          bool failIfExists) = 0;
    // RemoveDirectoryW of an empty folder, or of a link (reparse point) itself, never of what
    // it points to. ERROR_DIR_NOT_EMPTY (145) while anything is inside.
    [[nodiscard]] virtual Status RemoveDirectory(std::u16string_view path) = 0;
    // SetFileAttributesW.
    virtual Status SetFileAttributes(std::u16string_view path, uint32_t attributes) = 0;
    // GetCurrentDirectoryW / SetCurrentDirectoryW of the process.
    virtual Status GetCurrentDirectory(std::u16string& path) = 0;
    virtual Status SetCurrentDirectory(std::u16string_view path) = 0;
    // GetWindowsDirectoryW and GetSystemDirectoryW, without a trailing backslash.
    virtual Status GetWindowsDirectory(std::u16string& path) = 0;
    virtual Status GetSystemDirectory(std::u16string& path) = 0;
};

}  // namespace orbhelm::platform
