/*
 * Starts a program and optionally waits for its exit code, tells whether the process runs under
 * WOW64, and enables one named privilege of the process token. Each helper works through the
 * platform layer and reports trouble by its return value or a trace.
 */
#include "support/process_services.h"

#include <memory>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

Status RunProcess(const std::u16string* applicationName, const std::u16string& commandLine,
                  bool wait, uint32_t creationFlags, uint32_t* exitCode, uint32_t* processId,
                  const platform::StartupInfo* startupInfo) {
    // A null startupInfo starts the program with default-constructed startup data.
    platform::StartupInfo startup = startupInfo != nullptr ? *startupInfo : platform::StartupInfo{};
    std::unique_ptr<platform::ProcessHandle> process;
    Status result = platform::process().CreateProcess(applicationName, commandLine, creationFlags,
                                                      startup, process);
    if (result == error::kSuccess) {
        // Without waiting, or when the exit code cannot be read, *exitCode is 0.
        uint32_t code = 0;
        if (wait) {
            Status waitError = error::kSuccess;
            // A failed wait replaces success with the wait's error, although the process has
            // started and its id is still returned.
            if (process->Wait(wait::kInfinite, waitError) == wait::kFailed) {
                result = waitError;
            } else if (Status readError = process->GetExitCode(code);
                       readError != error::kSuccess) {
                result = readError;
                code = 0;
            }
        }
        if (exitCode != nullptr) {
            *exitCode = code;
        }
        if (processId != nullptr) {
            *processId = process->Id();
        }
    }
    // kInvalidFunction from any step is reported as kFunctionNotCalled.
    return result == error::kInvalidFunction ? error::kFunctionNotCalled : result;
}

bool IsWow64() {
    using IsWow64ProcessFunction = int ORBHELM_WINAPI(void* process, int* wow64);
    std::unique_ptr<platform::Module> kernel32;
    if (platform::libraries().LoadLibrary(u"kernel32", kernel32) != error::kSuccess) {
        return false;
    }
    // The function is looked up at run time, so a kernel32 without it gives false instead of a
    // load failure.
    auto* isWow64Process = platform::Bind<IsWow64ProcessFunction>(*kernel32, "IsWow64Process");
    if (isWow64Process == nullptr) {
        return false;
    }
    int wow64 = 0;
    return isWow64Process(platform::process().GetCurrentProcess(), &wow64) != 0 && wow64 != 0;
}

void EnablePrivilege(const std::u16string& privilegeName) {
    using namespace platform;
    std::unique_ptr<AccessToken> token;
    if (process().OpenProcessToken(token_access::kAdjustPrivileges | token_access::kQuery, token) !=
        error::kSuccess) {
        return;
    }
    std::vector<Privilege> privileges;
    if (token->GetPrivileges(privileges) != error::kSuccess) {
        return;
    }
    // Only the first privilege whose name matches, ignoring case, is enabled; the others keep the
    // attributes read from the token.
    for (Privilege& privilege : privileges) {
        std::u16string name;
        if (process().LookupPrivilegeName(privilege.luid, name) == error::kSuccess &&
            EqualsIgnoreCase(name, privilegeName)) {
            privilege.attributes = kPrivilegeEnabled;
            break;
        }
    }
    // The list is applied even when no name matched, unchanged in that case; the outcome is only
    // traced.
    if (token->AdjustPrivileges(privileges) == error::kSuccess) {
        Trace(kTraceProgress, u"AdjustTokenPrivileges - succeeded\n");
    } else {
        Trace(kTraceProgress, u"AdjustTokenPrivileges - failed\n");
    }
}

}  // namespace orbhelm
