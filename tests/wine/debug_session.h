// Runs a Windows program as a debuggee and collects what it writes to the debugger and its
// exact exit code: under Wine neither can be seen from Linux (exit codes are cut to 8 bits,
// and OutputDebugStringW reaches no debug channel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbhelm::wine {

struct DebugSession {
    bool started = false;
    uint32_t startError = 0;
    uint32_t exitCode = 0;
    std::vector<std::wstring> debugOutput;  // every OutputDebugString call, whole
};

DebugSession RunUnderDebugger(const std::wstring& commandLine);

// A Linux path as Wine's Z: drive shows it; other paths are returned unchanged.
std::wstring WindowsPath(const std::string& path);

}  // namespace orbhelm::wine
