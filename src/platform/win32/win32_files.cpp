/*
 * Implements the platform's file services on Win32 file, directory, security and path calls. Each
 * method copies its string_view arguments into owned strings so the wide pointers given to Windows
 * are terminated, and maps a failure to a Status from LastError, or from the returned code for the
 * security and shell functions. FileHandle and Win32FindHandle hold open handles so early returns
 * close them, while WriteNewFile and WriteWholeFile close by hand so a failed CloseHandle can
 * still be reported. QueryPath serves the calls whose output length is not known in advance.
 */
#include <algorithm>

#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

// An open file, closed with the object.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    // Closes only a valid handle, so a CreateFileW result can be wrapped directly and then checked
    // with valid().
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// FILETIME splits a 64-bit count of 100-nanosecond ticks into two halves; e.g. high 1 and low 5
// give 4294967301.
uint64_t FileTimeOf(const FILETIME& time) {
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Keeps only the name, attributes and last write time of a find result.
FindData FindDataOf(const WIN32_FIND_DATAW& found) {
    return {FromWide(found.cFileName), found.dwFileAttributes, FileTimeOf(found.ftLastWriteTime)};
}

// Owns a search handle from FindFirstFileW, which is released with FindClose rather than
// CloseHandle.
class Win32FindHandle : public FindHandle {
public:
    explicit Win32FindHandle(HANDLE search) : search_(search) {}
    ~Win32FindHandle() override { FindClose(search_); }
    Win32FindHandle(const Win32FindHandle&) = delete;
    Win32FindHandle& operator=(const Win32FindHandle&) = delete;

    Status FindNext(FindData& data) override {
        WIN32_FIND_DATAW found{};
        // The end of the listing is also a failure here: callers get the status for
        // ERROR_NO_MORE_FILES and must treat it as the normal end.
        if (!FindNextFileW(search_, &found)) {
            return LastError();
        }
        data = FindDataOf(found);
        return error::kSuccess;
    }

private:
    HANDLE search_;
};

}  // namespace

// folder holds at most MAX_PATH characters, which SHGetFolderPathW never exceeds.
Status Win32Files::GetCommonAppDataFolder(std::u16string& path) {
    wchar_t folder[MAX_PATH];
    HRESULT hr =
        SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (FAILED(hr)) {
        // The shell call returns an HRESULT instead of setting the last error, so that value is
        // passed back as the Status.
        return static_cast<Status>(hr);
    }
    path = FromWide(folder);
    return error::kSuccess;
}

// A null sddl creates the folder with inherited security; otherwise the SDDL text is parsed first,
// and a bad string fails before anything is created.
Status Win32Files::CreateDirectory(std::u16string_view path, const std::u16string* sddl) {
    std::u16string folder(path);
    if (sddl == nullptr) {
        return CreateDirectoryW(Wide(folder), nullptr) ? error::kSuccess : LastError();
    }
    SecurityDescriptor descriptor(*sddl);
    if (descriptor.error() != error::kSuccess) {
        return descriptor.error();
    }
    // The handle is not inheritable; descriptor lives until the end of the method, so it outlives
    // the CreateDirectoryW call that reads it.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    return CreateDirectoryW(Wide(folder), &attributes) ? error::kSuccess : LastError();
}

// Applies only the owner and DACL parsed from sddl; PROTECTED_DACL_SECURITY_INFORMATION stops the
// DACL from inheriting entries from the parent folder.
Status Win32Files::SetSecurity(std::u16string_view path, std::u16string_view sddl) {
    SecurityDescriptor descriptor{std::u16string(sddl)};
    if (descriptor.error() != error::kSuccess) {
        return descriptor.error();
    }
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    PACL dacl = nullptr;
    BOOL daclPresent = FALSE;
    BOOL daclDefaulted = FALSE;
    // owner and dacl point into descriptor, so it must stay alive until SetNamedSecurityInfoW
    // returns; both stay null if the text did not set them.
    GetSecurityDescriptorOwner(descriptor.get(), &owner, &ownerDefaulted);
    GetSecurityDescriptorDacl(descriptor.get(), &daclPresent, &dacl, &daclDefaulted);
    std::u16string target(path);
    // SetNamedSecurityInfoW returns its error code directly instead of setting the last error, and
    // it takes a non-const path.
    return Status{SetNamedSecurityInfoW(const_cast<wchar_t*>(Wide(target)), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                            PROTECTED_DACL_SECURITY_INFORMATION,
                                        owner, nullptr, dacl, nullptr)};
}

// CREATE_NEW fails when the file already exists, so this never overwrites; share mode 0 keeps
// other openers out while writing.
Status Win32Files::WriteNewFile(std::u16string_view path, std::span<const uint8_t> data) {
    std::u16string name(path);
    HANDLE file = CreateFileW(Wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    DWORD written = 0;
    Status status = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)
                        ? error::kSuccess
                        : LastError();
    // The handle is closed even after a failed write, and a close error replaces the status only
    // when the write succeeded, so the first failure is the one reported.
    if (!CloseHandle(file) && status == error::kSuccess) {
        status = LastError();
    }
    return status;
}

Status Win32Files::DeleteFile(std::u16string_view path) {
    std::u16string name(path);
    return DeleteFileW(Wide(name)) ? error::kSuccess : LastError();
}

// The first match comes from this call and FindNext on the returned handle yields the rest; with
// no match at all the call fails and search is left unset.
Status Win32Files::FindFirstFile(std::u16string_view pattern, FindData& first,
                                 std::unique_ptr<FindHandle>& search) {
    std::u16string wanted(pattern);
    WIN32_FIND_DATAW found{};
    HANDLE handle = FindFirstFileW(Wide(wanted), &found);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    first = FindDataOf(found);
    search = std::make_unique<Win32FindHandle>(handle);
    return error::kSuccess;
}

// A null target passes NULL to MoveFileExW, which with MOVEFILE_DELAY_UNTIL_REBOOT marks the file
// for deletion at the next restart.
Status Win32Files::MoveFileEx(std::u16string_view existing, const std::u16string* target,
                              uint32_t flags) {
    std::u16string from(existing);
    return MoveFileExW(Wide(from), target != nullptr ? Wide(*target) : nullptr, flags)
               ? error::kSuccess
               : LastError();
}

// Access 0 opens for metadata only, and OPEN_ALWAYS creates an empty file when none exists, so a
// new file reports size 0; full sharing lets other openers keep the file open.
Status Win32Files::CreateFileAndGetSize(std::u16string_view path, uint64_t& size) {
    std::u16string name(path);
    FileHandle file(CreateFileW(Wide(name), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return LastError();
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.get(), &length)) {
        return LastError();
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return error::kSuccess;
}

// FILE_APPEND_DATA without general write access sends every write to the current end of file, so
// separate appenders do not overwrite each other.
Status Win32Files::AppendToFile(std::u16string_view path, std::span<const uint8_t> data) {
    std::u16string name(path);
    FileHandle file(CreateFileW(Wide(name), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return LastError();
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        return LastError();
    }
    // A short write counts as kWriteFault even though WriteFile reported success.
    return written == data.size() ? error::kSuccess : error::kWriteFault;
}

Status Win32Files::GetFileAttributes(std::u16string_view path, uint32_t& attributes) {
    std::u16string name(path);
    DWORD found = GetFileAttributesW(Wide(name));
    // GetFileAttributesW signals failure with INVALID_FILE_ATTRIBUTES and leaves the reason in the
    // last error.
    if (found == INVALID_FILE_ATTRIBUTES) {
        return LastError();
    }
    attributes = found;
    return error::kSuccess;
}

Status Win32Files::GetSecurity(std::u16string_view path, std::u16string& sddl) {
    std::u16string name(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // GetNamedSecurityInfoW returns its error code and allocates descriptor with LocalAlloc; both
    // paths below free it.
    Status status{GetNamedSecurityInfoW(Wide(name), SE_FILE_OBJECT, kParts, nullptr, nullptr,
                                        nullptr, nullptr, &descriptor)};
    if (status != error::kSuccess) {
        return status;
    }
    wchar_t* text = nullptr;
    // The SDDL text is a separate local allocation, freed right after it is copied.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kParts,
                                                             &text, nullptr)) {
        sddl = FromWide(text);
        LocalFree(text);
    } else {
        status = LastError();
    }
    LocalFree(descriptor);
    return status;
}

// Reads at most maximum bytes but always reports the full file size, so a caller can tell the read
// was cut short by comparing data.size() with size.
Status Win32Files::ReadFile(std::u16string_view path, size_t maximum, std::vector<uint8_t>& data,
                            uint64_t& size) {
    std::u16string name(path);
    FileHandle file(CreateFileW(Wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return LastError();
    }
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file.get(), &fileSize)) {
        return LastError();
    }
    size = static_cast<uint64_t>(fileSize.QuadPart);
    // E.g. a 10485760-byte file with maximum 4096 reserves 4096 bytes, while size still says
    // 10485760.
    data.assign(static_cast<size_t>(std::min<uint64_t>(size, maximum)), 0);
    size_t done = 0;
    while (done < data.size()) {
        DWORD read = 0;
        // Reads in chunks of at most 1 GiB so each request fits a DWORD.
        DWORD wanted = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        if (!::ReadFile(file.get(), data.data() + done, wanted, &read, nullptr)) {
            return LastError();
        }
        if (read == 0) {
            break;  // the file became shorter
        }
        done += read;
    }
    // Drops the zero padding left when the file shrank between the size query and the reads.
    data.resize(done);
    return error::kSuccess;
}

// CREATE_ALWAYS truncates an existing file, and a failed write leaves the bytes already written in
// place.
Status Win32Files::WriteWholeFile(std::u16string_view path, std::span<const uint8_t> data) {
    std::u16string name(path);
    HANDLE handle = CreateFileW(Wide(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    size_t done = 0;
    Status status = error::kSuccess;
    // Stops at the first failing chunk; done still advances by whatever that call managed to
    // write.
    while (done < data.size() && status == error::kSuccess) {
        DWORD written = 0;
        DWORD wanted = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        status = WriteFile(handle, data.data() + done, wanted, &written, nullptr) ? error::kSuccess
                                                                                  : LastError();
        done += written;
    }
    // As in WriteNewFile, a close error replaces only a successful status.
    if (!CloseHandle(handle) && status == error::kSuccess) {
        status = LastError();
    }
    return status;
}

Status Win32Files::CopyFile(std::u16string_view existing, std::u16string_view target,
                            bool failIfExists) {
    std::u16string from(existing);
    std::u16string to(target);
    // With failIfExists true, CopyFileW fails when the target exists instead of overwriting it.
    return CopyFileW(Wide(from), Wide(to), failIfExists) ? error::kSuccess : LastError();
}

Status Win32Files::RemoveDirectory(std::u16string_view path) {
    std::u16string folder(path);
    // RemoveDirectoryW removes only an empty directory.
    return RemoveDirectoryW(Wide(folder)) ? error::kSuccess : LastError();
}

Status Win32Files::SetFileAttributes(std::u16string_view path, uint32_t attributes) {
    std::u16string file(path);
    return SetFileAttributesW(Wide(file), attributes) ? error::kSuccess : LastError();
}

namespace {

// A path that a Windows function writes into a buffer, asked again when it has grown.
template <typename Query>
Status QueryPath(Query query, std::u16string& path) {
    // Starts with room for MAX_PATH plus a terminator. A fitting result returns its length without
    // the terminator, and a too-large one returns the size it needs with the terminator, so length
    // < buffer.size() means success; e.g. a 300-character path first returns 301, the buffer grows
    // to 302, and the retry returns 300.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    while (true) {
        DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return LastError();
        }
        if (length < buffer.size()) {
            path = FromWide(buffer.data(), length);
            return error::kSuccess;
        }
        buffer.resize(length + 1);
    }
}

}  // namespace

Status Win32Files::GetFinalPathName(std::u16string_view path, std::u16string& finalPath) {
    std::u16string name(path);
    // No access rights: a folder opens as well as a file, whatever its security.
    FileHandle file(CreateFileW(Wide(name), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return LastError();
    }
    return QueryPath(
        [&](wchar_t* buffer, DWORD size) {
            return GetFinalPathNameByHandleW(file.get(), buffer, size,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        },
        finalPath);
}

Status Win32Files::GetCurrentDirectory(std::u16string& path) {
    // The current directory is shared by the whole process, so another thread may change it
    // between the calls QueryPath makes.
    return QueryPath([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); },
                     path);
}

Status Win32Files::SetCurrentDirectory(std::u16string_view path) {
    std::u16string folder(path);
    return SetCurrentDirectoryW(Wide(folder)) ? error::kSuccess : LastError();
}

Status Win32Files::GetWindowsDirectory(std::u16string& path) {
    // The lambda takes UINT to match this API; QueryPath passes a DWORD, which has the same 32-bit
    // width on Windows.
    return QueryPath([](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); },
                     path);
}

Status Win32Files::GetSystemDirectory(std::u16string& path) {
    return QueryPath([](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); },
                     path);
}

}  // namespace orbhelm::platform::win32
