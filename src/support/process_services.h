// Process services that both the modes and the setup pieces use: starting a program and
// waiting for it, the WOW64 test, and switching on a privilege of the process token.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "platform/process.h"

namespace orbhelm {

// Starts `commandLine` (with `applicationName` when given) and, with `wait`, waits without
// limit for its exit code. Returns 0 or a Windows error; ERROR_INVALID_FUNCTION (1) is
// reported as 1626.
Status RunProcess(const std::u16string* applicationName, const std::u16string& commandLine,
                  bool wait, uint32_t creationFlags, uint32_t* exitCode = nullptr,
                  uint32_t* processId = nullptr,
                  const platform::StartupInfo* startupInfo = nullptr);

// True only when IsWow64Process exists in kernel32 and says the process runs under WOW64.
bool IsWow64();

// Enables the named privilege when the token holds it; a privilege the token lacks is not
// added.
void EnablePrivilege(const std::u16string& privilegeName);

}  // namespace orbhelm
