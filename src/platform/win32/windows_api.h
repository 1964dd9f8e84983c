// The Windows headers for the backend. The platform families name their operations after
// the API functions; the A/W macros of those names are removed so that both can be spelt.
#pragma once

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <psapi.h>
#include <sddl.h>
#include <setupapi.h>
#include <wincrypt.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#undef CopyFile
#undef CreateDirectory
#undef CreateEvent
#undef CreateFile
#undef CreateMutex
#undef CreateProcess
#undef DeleteFile
#undef ExpandEnvironmentStrings
#undef FindFirstFile
#undef FormatMessage
#undef GetCommandLine
#undef GetComputerName
#undef GetCurrentDirectory
#undef GetEnvironmentVariable
#undef GetFileAttributes
#undef GetModuleFileName
#undef GetObject
#undef GetPrivateProfileInt
#undef GetPrivateProfileString
#undef GetSystemDirectory
#undef GetWindowsDirectory
#undef LoadLibrary
#undef LoadString
#undef LookupPrivilegeName
#undef MoveFileEx
#undef OpenEvent
#undef OpenSCManager
#undef OpenService
#undef OutputDebugString
#undef RegisterEventSource
#undef RemoveDirectory
#undef ReportEvent
#undef SetCurrentDirectory
#undef SetFileAttributes

#include "common/status.h"

namespace orbhelm::platform::win32 {

// The calling thread's last Windows error.
inline Status LastError() { return Status{::GetLastError()}; }

// An HRESULT of the API as the core's.
inline HResult FromHresult(HRESULT hr) { return static_cast<HResult>(hr); }

}  // namespace orbhelm::platform::win32
