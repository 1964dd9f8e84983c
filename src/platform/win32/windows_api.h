// The Windows headers for the backend. The platform families name their operations after
// the API functions; the A/W macros of those names are removed so that both can be spelt.
#pragma once

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#undef CreateDirectory
#undef CreateProcess
#undef GetCommandLine
#undef GetModuleFileName
#undef LoadLibrary
#undef LookupPrivilegeName
#undef OutputDebugString
