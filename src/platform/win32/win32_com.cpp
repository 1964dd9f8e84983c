#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

HResult Win32Com::CoInitialize() {
    return ::CoInitialize(nullptr);
}

void Win32Com::CoUninitialize() {
    ::CoUninitialize();
}

}  // namespace orbhelm::platform::win32
