// Processes: the own command line, module and standard output, starting programs, and the
// access token.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace orbhelm::platform {

// The parts of STARTUPINFOW the program may set.
struct StartupInfo {
    uint32_t flags = 0;
    uint16_t showWindow = 0;
};

// A started process; the destructor closes its process and thread handles.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // WaitForSingleObject: wait::kObject0, wait::kTimeout, or wait::kFailed with `error` set.
    virtual uint32_t Wait(uint32_t milliseconds, Status& error) = 0;
    [[nodiscard]] virtual Status GetExitCode(uint32_t& exitCode) = 0;
    virtual uint32_t Id() const = 0;
};

inline constexpr uint32_t kPrivilegeEnabled = 0x00000002;  // SE_PRIVILEGE_ENABLED

struct Privilege {
    uint64_t luid = 0;
    uint32_t attributes = 0;
};

namespace token_access {
inline constexpr uint32_t kAdjustPrivileges = 0x0020;
inline constexpr uint32_t kQuery = 0x0008;
}  // namespace token_access

// An open access token; the destructor closes it.
class AccessToken {
public:
    virtual ~AccessToken() = default;
    [[nodiscard]] virtual Status GetPrivileges(std::vector<Privilege>& privileges) = 0;
    // AdjustTokenPrivileges with the whole list.
    [[nodiscard]] virtual Status AdjustPrivileges(const std::vector<Privilege>& privileges) = 0;
};

// GlobalMemoryStatusEx and GetProcessMemoryInfo: the figures an event record can carry.
struct MemoryStatus {
    uint32_t memoryLoad = 0;     // percent of physical memory in use
    uint64_t totalPhysical = 0;  // bytes
};

class Process {
public:
    virtual ~Process() = default;
    // GetCommandLineW; empty when the platform has none.
    virtual std::optional<std::u16string> GetCommandLine() = 0;
    // CommandLineToArgvW; empty when it fails.
    virtual std::optional<std::vector<std::u16string>> CommandLineToArgv(
        std::u16string_view commandLine) = 0;
    // CreateProcessW without handle inheritance, in the caller's environment and folder.
    [[nodiscard]] virtual Status CreateProcess(const std::u16string* applicationName,
                                               std::u16string_view commandLine,
                                               uint32_t creationFlags, const StartupInfo& startup,
                                               std::unique_ptr<ProcessHandle>& process) = 0;
    // GetModuleFileNameW of the program's own module.
    virtual Status GetModuleFileName(std::u16string& path) = 0;
    // GetCurrentProcess: the pseudo-handle that functions bound at run time are given.
    virtual void* GetCurrentProcess() = 0;
    // Whether the program is its 64-bit build. Windows programs know it from how they were
    // built; the host imitates either build.
    virtual bool Is64BitProgram() = 0;
    [[nodiscard]] virtual Status OpenProcessToken(uint32_t access,
                                                  std::unique_ptr<AccessToken>& token) = 0;
    [[nodiscard]] virtual Status LookupPrivilegeName(uint64_t luid, std::u16string& name) = 0;
    virtual uint32_t GetCurrentProcessId() = 0;
    virtual uint32_t GetCurrentThreadId() = 0;
    // GetComputerNameW: the NetBIOS name of the PC.
    virtual Status GetComputerName(std::u16string& name) = 0;
    // GetEnvironmentVariableW: ERROR_ENVVAR_NOT_FOUND (203) when it is not set.
    virtual Status GetEnvironmentVariable(std::u16string_view name, std::u16string& value) = 0;
    // ExpandEnvironmentStringsW: %NAME% is replaced by the variable's value; a name that is
    // not set stays as written.
    [[nodiscard]] virtual Status ExpandEnvironmentStrings(std::u16string_view text,
                                                          std::u16string& expanded) = 0;
    [[nodiscard]] virtual Status GlobalMemoryStatus(MemoryStatus& status) = 0;
    // GetProcessMemoryInfo of the own process: its working set in bytes.
    [[nodiscard]] virtual Status GetProcessWorkingSet(uint64_t& bytes) = 0;
    // WriteFile of `bytes` to the standard output handle (GetStdHandle). A program of the GUI
    // subsystem started without one gets ERROR_INVALID_HANDLE.
    virtual Status WriteStandardOutput(std::string_view bytes) = 0;
};

}  // namespace orbhelm::platform
