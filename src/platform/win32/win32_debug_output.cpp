/*
 * Sends UTF-16 text to an attached debugger with OutputDebugStringW, after copying it so it ends
 * in a terminator.
 */
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

void Win32DebugOutput::OutputDebugString(std::u16string_view text) {
    std::u16string terminated(text);
    ::OutputDebugStringW(Wide(terminated));
}

}  // namespace orbhelm::platform::win32
