// The Windows headers for the backend. The platform families name their operations after
// the API functions; the A/W macros of those names are removed so that both can be spelt.
#pragma once

#include <objbase.h>
#include <setupapi.h>
#include <shellapi.h>
#include <windows.h>

#undef CreateEvent
#undef CreateFile
#undef CreateProcess
#undef FormatMessage
#undef GetCommandLine
#undef GetModuleFileName
#undef LoadLibrary
#undef LoadString
#undef LookupPrivilegeName
#undef OutputDebugString
