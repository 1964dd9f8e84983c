/*
 * Implements process-level services: reading and splitting the command line, starting child
 * processes, reading and adjusting the privileges of the current process token, and querying
 * environment, memory and system facts. CreateProcess and OpenProcessToken return owning wrappers
 * that close their handles on destruction. Privilege LUIDs cross the interface as one 64-bit
 * number with the high part in the top 32 bits. Calls whose output size is not known up front
 * retry with a larger buffer until the result fits.
 */
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32ProcessHandle : public ProcessHandle {
public:
    // Holds both process and thread handles from CreateProcessW; destruction closes them but
    // leaves the child running.
    explicit Win32ProcessHandle(const PROCESS_INFORMATION& info) : info_(info) {}
    ~Win32ProcessHandle() override {
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    Win32ProcessHandle(const Win32ProcessHandle&) = delete;
    Win32ProcessHandle& operator=(const Win32ProcessHandle&) = delete;

    uint32_t Wait(uint32_t milliseconds, Status& error) override {
        DWORD result = WaitForSingleObject(info_.hProcess, milliseconds);
        if (result == WAIT_FAILED) {
            error = LastError();
        }
        return result;
    }

    // A process still running reports STILL_ACTIVE (259) as its exit code, so a caller should wait
    // for it first.
    Status GetExitCode(uint32_t& exitCode) override {
        DWORD code = 0;
        if (!GetExitCodeProcess(info_.hProcess, &code)) {
            return LastError();
        }
        exitCode = code;
        return error::kSuccess;
    }

    uint32_t Id() const override { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_;
};

class Win32Token : public AccessToken {
public:
    explicit Win32Token(HANDLE token) : token_(token) {}
    ~Win32Token() override { CloseHandle(token_); }
    Win32Token(const Win32Token&) = delete;
    Win32Token& operator=(const Win32Token&) = delete;

    Status GetPrivileges(std::vector<Privilege>& privileges) override {
        DWORD size = 0;
        // The first call only asks for the size: it fails with ERROR_INSUFFICIENT_BUFFER and sets
        // size, so a size of 0 means a real failure.
        GetTokenInformation(token_, TokenPrivileges, nullptr, 0, &size);
        if (size == 0) {
            return LastError();
        }
        std::vector<BYTE> buffer(size);
        if (!GetTokenInformation(token_, TokenPrivileges, buffer.data(), size, &size)) {
            return LastError();
        }
        const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        privileges.clear();
        for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = list->Privileges[i];
            // HighPart is signed, so it passes through uint32_t to avoid sign extension; e.g.
            // HighPart 1 and LowPart 20 give 4294967316.
            privileges.push_back(
                {static_cast<uint64_t>(static_cast<uint32_t>(entry.Luid.HighPart)) << 32 |
                     entry.Luid.LowPart,
                 entry.Attributes});
        }
        return error::kSuccess;
    }

    Status AdjustPrivileges(const std::vector<Privilege>& privileges) override {
        // TOKEN_PRIVILEGES already holds one entry, so the buffer has one spare slot and still has
        // room for the header when the list is empty.
        std::vector<BYTE> buffer(sizeof(TOKEN_PRIVILEGES) +
                                 privileges.size() * sizeof(LUID_AND_ATTRIBUTES));
        auto* list = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        list->PrivilegeCount = static_cast<DWORD>(privileges.size());
        for (size_t i = 0; i < privileges.size(); ++i) {
            list->Privileges[i].Luid.LowPart = static_cast<DWORD>(privileges[i].luid);
            list->Privileges[i].Luid.HighPart = static_cast<LONG>(privileges[i].luid >> 32);
            list->Privileges[i].Attributes = privileges[i].attributes;
        }
        // FALSE applies the listed attributes instead of disabling every privilege; no previous
        // state is asked for.
        if (!AdjustTokenPrivileges(token_, FALSE, list, 0, nullptr, nullptr)) {
            return LastError();
        }
        return error::kSuccess;
    }

private:
    HANDLE token_;
};

}  // namespace

std::optional<std::u16string> Win32Process::GetCommandLine() {
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) {
        return std::nullopt;
    }
    return FromWide(line);
}

std::optional<std::vector<std::u16string>> Win32Process::CommandLineToArgv(
    std::u16string_view commandLine) {
    std::u16string line(commandLine);
    int count = 0;
    // CommandLineToArgvW returns one local allocation holding the array and its strings, freed
    // once they are copied.
    LPWSTR* arguments = CommandLineToArgvW(Wide(line), &count);
    if (arguments == nullptr) {
        return std::nullopt;
    }
    std::vector<std::u16string> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(FromWide(arguments[i]));
    }
    LocalFree(arguments);
    return result;
}

Status Win32Process::CreateProcess(const std::u16string* applicationName,
                                   std::u16string_view commandLine, uint32_t creationFlags,
                                   const StartupInfo& startup,
                                   std::unique_ptr<ProcessHandle>& process) {
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof startupInfo;
    startupInfo.dwFlags = startup.flags;
    startupInfo.wShowWindow = startup.showWindow;
    std::u16string writable(commandLine);  // CreateProcessW may change the text it is given
    PROCESS_INFORMATION info{};
    // Handles are not inherited and the child gets this process's environment and current
    // directory; only flags and showWindow come from startup.
    if (!CreateProcessW(applicationName != nullptr ? Wide(*applicationName) : nullptr,
                        Wide(writable.data()), nullptr, nullptr, FALSE, creationFlags, nullptr,
                        nullptr, &startupInfo, &info)) {
        return LastError();
    }
    process = std::make_unique<Win32ProcessHandle>(info);
    return error::kSuccess;
}

Status Win32Process::GetModuleFileName(std::u16string& path) {
    // GetModuleFileNameW returns the buffer size when the path is cut short, so length < size
    // means it fit; otherwise the buffer doubles, e.g. 260, 520, 1040.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return LastError();
        }
        if (length < buffer.size()) {
            path = FromWide(buffer.data(), length);
            return error::kSuccess;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The pseudo-handle refers to the calling process and needs no closing.
void* Win32Process::GetCurrentProcess() { return ::GetCurrentProcess(); }

Status Win32Process::OpenProcessToken(uint32_t access, std::unique_ptr<AccessToken>& token) {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), access, &opened)) {
        return LastError();
    }
    token = std::make_unique<Win32Token>(opened);
    return error::kSuccess;
}

Status Win32Process::LookupPrivilegeName(uint64_t luid, std::u16string& name) {
    // Splits the 64-bit form back into LowPart and HighPart, the reverse of GetPrivileges.
    LUID id{static_cast<DWORD>(luid), static_cast<LONG>(luid >> 32)};
    wchar_t buffer[1024];
    DWORD length = 1023;
    if (!LookupPrivilegeNameW(nullptr, &id, buffer, &length)) {
        return LastError();
    }
    // On success LookupPrivilegeNameW sets length to the name's length without the terminator.
    name = FromWide(buffer, length);
    return error::kSuccess;
}

uint32_t Win32Process::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t Win32Process::GetCurrentThreadId() { return ::GetCurrentThreadId(); }

Status Win32Process::GetComputerName(std::u16string& name) {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &length)) {
        return LastError();
    }
    // On success GetComputerNameW sets length to the characters copied, without the terminator.
    name = FromWide(buffer, length);
    return error::kSuccess;
}

Status Win32Process::GetEnvironmentVariable(std::u16string_view name, std::u16string& value) {
    std::u16string variable(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // A variable can exist with an empty value and return 0, so 0 counts as failure only when
        // the last error changed; clearing it first makes that test possible.
        SetLastError(ToCode(error::kSuccess));
        DWORD length = GetEnvironmentVariableW(Wide(variable), buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
        if (length == 0 && LastError() != error::kSuccess) {
            return LastError();
        }
        // A buffer that is too small makes the call return the size it needs with the terminator;
        // e.g. a 300-character value returns 301, the buffer grows to 301, and the retry returns
        // 300.
        if (length < buffer.size()) {
            value = FromWide(buffer.data(), length);
            return error::kSuccess;
        }
        buffer.resize(length);
    }
}

Status Win32Process::ExpandEnvironmentStrings(std::u16string_view text, std::u16string& expanded) {
    std::u16string source(text);
    // Starts with the unexpanded length plus a terminator; unlike the calls above, the count
    // returned here always includes the terminator, hence the <= test.
    std::vector<wchar_t> buffer(source.size() + 1);
    for (;;) {
        DWORD length = ExpandEnvironmentStringsW(Wide(source), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return LastError();
        }
        if (length <= buffer.size()) {
            expanded = FromWide(buffer.data(), length - 1);  // the count holds the terminator
            return error::kSuccess;
        }
        buffer.resize(length);
    }
}

Status Win32Process::GlobalMemoryStatus(MemoryStatus& status) {
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) {
        return LastError();
    }
    // Only the load percentage and total physical memory are carried into MemoryStatus.
    status.memoryLoad = memory.dwMemoryLoad;
    status.totalPhysical = memory.ullTotalPhys;
    return error::kSuccess;
}

Status Win32Process::GetProcessWorkingSet(uint64_t& bytes) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        return LastError();
    }
    // WorkingSetSize is the physical memory the process currently occupies, in bytes.
    bytes = counters.WorkingSetSize;
    return error::kSuccess;
}

// Writes the bytes as they are, with no text conversion; a process without standard output gets
// null or INVALID_HANDLE_VALUE, and both are reported as kInvalidHandle.
Status Win32Process::WriteStandardOutput(std::string_view bytes) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return error::kInvalidHandle;
    }
    DWORD written = 0;
    if (!WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return LastError();
    }
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
