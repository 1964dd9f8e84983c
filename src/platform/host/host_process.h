// Process family on the simulated PC: the run's command line, the program's path, programs
// started through the machine's program table, and the token with the machine's privileges.
#pragma once

#include <optional>
#include <string>

#include "platform/host/machine/machine.h"
#include "platform/process.h"

namespace orbhelm::platform::host {

// Answers process calls from one shared Machine and the command line given at construction,
// starting programs through the machine's program table.
class HostProcess : public Process {
public:
    HostProcess(Machine& machine, std::u16string commandLine)
        : machine_(machine), commandLine_(std::move(commandLine)) {}

    // Returns the stored command line, and never consults the fault plan.
    std::optional<std::u16string> GetCommandLine() override { return commandLine_; }
    std::optional<std::vector<std::u16string>> CommandLineToArgv(
        std::u16string_view commandLine) override;
    Status CreateProcess(const std::u16string* applicationName, std::u16string_view commandLine,
                         uint32_t creationFlags, const StartupInfo& startup,
                         std::unique_ptr<ProcessHandle>& process) override;
    Status GetModuleFileName(std::u16string& path) override;
    void* GetCurrentProcess() override;
    // True unless the identity runs the program as 32-bit.
    bool Is64BitProgram() override { return !machine_.identity.Runs32BitProgram(); }
    Status OpenProcessToken(uint32_t access, std::unique_ptr<AccessToken>& token) override;
    Status LookupPrivilegeName(uint64_t luid, std::u16string& name) override;
    uint32_t GetCurrentProcessId() override;
    uint32_t GetCurrentThreadId() override;
    Status GetComputerName(std::u16string& name) override;
    Status GetEnvironmentVariable(std::u16string_view name, std::u16string& value) override;
    Status ExpandEnvironmentStrings(std::u16string_view text, std::u16string& expanded) override;
    Status GlobalMemoryStatus(MemoryStatus& status) override;
    Status GetProcessWorkingSet(uint64_t& bytes) override;
    Status WriteStandardOutput(std::string_view bytes) override;

private:
    // Case-insensitive lookup in the identity's environment, shared by GetEnvironmentVariable and
    // ExpandEnvironmentStrings.
    std::optional<std::u16string> VariableNamed(std::u16string_view name) const;

    Machine& machine_;
    std::u16string commandLine_;
    // The id of the next started program; only a successful CreateProcess uses it and then adds
    // one.
    uint32_t nextProcessId_ = 4000;
};

}  // namespace orbhelm::platform::host
