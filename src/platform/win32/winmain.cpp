// The Windows program: the GUI-subsystem entry that the agent starts. It never opens a
// window.
#include "app/entry.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR argumentText, int) {
    orbhelm::platform::win32::Win32Services windows;
    orbhelm::platform::ScopedServices installed(windows.services());
    return orbhelm::ProgramMain(orbhelm::platform::win32::FromWide(argumentText));
}
