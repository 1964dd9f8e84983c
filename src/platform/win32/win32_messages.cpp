/*
 * Fetches text from the running executable's string resources and the system's descriptions of
 * error codes, each into a buffer whose size the caller chooses.
 */
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

Status Win32Messages::LoadString(uint32_t id, size_t bufferLength, std::u16string& text) {
    // One extra zeroed slot keeps the buffer terminated even when the text fills bufferLength.
    std::vector<wchar_t> buffer(bufferLength + 1, L'\0');
    // Longer text is cut short, and a missing id returns 0, which yields an empty string and a
    // failure status.
    int length =
        LoadStringW(GetModuleHandleW(nullptr), id, buffer.data(), static_cast<int>(bufferLength));
    text = FromWide(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
    return length > 0 ? error::kSuccess : LastError();
}

Status Win32Messages::FormatMessage(Status messageId, size_t bufferLength, std::u16string& text) {
    std::vector<wchar_t> buffer(bufferLength + 1, L'\0');
    // Language 0 lets the system choose the language for the message.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, ToCode(messageId), 0, buffer.data(),
                                  static_cast<DWORD>(bufferLength), nullptr);
    text = FromWide(buffer.data(), length);
    return length > 0 ? error::kSuccess : LastError();
}

}  // namespace orbhelm::platform::win32
