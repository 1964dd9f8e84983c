// The Windows headers for the backend. The platform families name their operations after
// the API functions; the A/W macros of those names are removed so that both can be spelt.
#pragma once

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#undef CreateProcess
#undef GetCommandLine
#undef GetModuleFileName
#undef GetObject
#undef LoadLibrary
#undef LookupPrivilegeName
#undef OutputDebugString
