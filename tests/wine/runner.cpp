// runner.exe [--show-debug-output] -- PROGRAM [ARGUMENTS]
//
// Starts PROGRAM inside Wine with the rest of the command line unchanged, waits for it, and
// reports its exact exit code (and, when asked, every text it wrote to the debugger) on
// standard error. Exits 0 when the program exited 0, else 1: Linux sees only 8 bits.
#include <windows.h>

#include <cstdio>
#include <string>

#include "debug_session.h"

int wmain() {
    std::wstring line = GetCommandLineW();
    size_t separator = line.find(L" -- ");
    if (separator == std::wstring::npos) {
        std::fprintf(stderr, "usage: runner.exe [--show-debug-output] -- PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    bool showDebugOutput =
        line.substr(0, separator).find(L"--show-debug-output") != std::wstring::npos;
    std::wstring program = line.substr(separator + 4);
    // A Linux path of the program is given as the build knows it; Wine runs it from Z:.
    if (!program.empty() && program[0] == L'/') {
        size_t end = program.find(L' ');
        std::wstring path = program.substr(0, end);
        program = orbhelm::wine::WindowsPath(std::string(path.begin(), path.end())) +
                  (end == std::wstring::npos ? L"" : program.substr(end));
    }
    orbhelm::wine::DebugSession session = orbhelm::wine::RunUnderDebugger(program);
    if (!session.started) {
        std::fprintf(stderr, "runner: cannot start %ls: error %lu\n", program.c_str(),
                     static_cast<unsigned long>(session.startError));
        return 1;
    }
    if (showDebugOutput) {
        for (const std::wstring& text : session.debugOutput) {
            std::fprintf(stderr, "%ls", text.c_str());
        }
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "runner: exit code %ld\n", static_cast<long>(session.exitCode));
    return session.exitCode == 0 ? 0 : 1;
}
