/*
 * Runs a command line as a debuggee and turns its debug events into a DebugSession.
 * RunUnderDebugger pumps events until the process exits, handing each debug string to
 * ReadDebugString, which copies it out of the debuggee's memory. WindowsPath maps absolute Linux
 * paths onto Z:.
 */
#include "debug_session.h"

#include <windows.h>

namespace orbhelm::wine {

namespace {

// Wine hands debug strings over as ANSI text (code page 1252); Windows may hand them over as
// UTF-16.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    if (info.fUnicode) {
        // Sized to the reported length, then cut to what was read (10 bytes gives 5 characters)
        // and at the first null; nothing read gives an empty string.
        std::wstring text(info.nDebugStringLength, L'\0');
        SIZE_T read = 0;
        ReadProcessMemory(process, info.lpDebugStringData, text.data(),
                          text.size() * sizeof(wchar_t), &read);
        text.resize(read / sizeof(wchar_t));
        return text.substr(0, text.find(L'\0'));
    }
    std::string bytes(info.nDebugStringLength, '\0');
    SIZE_T read = 0;
    ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read);
    bytes.resize(read);
    bytes = bytes.substr(0, bytes.find('\0'));
    std::wstring text(bytes.size(), L'\0');
    // Code page 1252 maps each byte to one UTF-16 unit, so bytes.size() suffices; an empty or
    // failed conversion returns 0, giving an empty string.
    int length = MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()),
                                     text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? length : 0);
    return text;
}

}  // namespace

DebugSession RunUnderDebugger(const std::wstring& commandLine) {
    DebugSession session;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets a copy.
    std::wstring writable = commandLine;
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &info)) {
        session.startError = GetLastError();
        return session;
    }
    session.started = true;
    HANDLE debuggee = nullptr;
    for (bool running = true; running;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) {
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // This event comes before any debug string, so debuggee is set before
                // ReadDebugString uses it.
                debuggee = event.u.CreateProcessInfo.hProcess;
                if (event.u.CreateProcessInfo.hFile != nullptr) {
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                }
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile != nullptr) {
                    CloseHandle(event.u.LoadDll.hFile);
                }
                break;
            case OUTPUT_DEBUG_STRING_EVENT:
                session.debugOutput.push_back(ReadDebugString(debuggee, event.u.DebugString));
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The first breakpoint is the loader's; every other exception is the program's.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                    // Reporting it unhandled lets the program's own handling, or its termination,
                    // go ahead.
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                running = false;
                break;
            default:
                break;
        }
        // Every event, the exit included, must be continued or the debuggee stays suspended.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    session.exitCode = exitCode;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return session;
}

std::wstring WindowsPath(const std::string& path) {
    std::wstring windows(path.begin(), path.end());
    if (!windows.empty() && windows[0] == L'/') {
        for (wchar_t& c : windows) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        windows = L"Z:" + windows;
    }
    return windows;
}

}  // namespace orbhelm::wine
