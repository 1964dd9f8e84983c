// char16_t and wchar_t are the same UTF-16 unit on Windows; these casts cross the boundary.
#pragma once

#include <string>
#include <string_view>

namespace orbhelm::platform::win32 {

inline const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

inline std::u16string FromWide(const wchar_t* text) {
    return text == nullptr ? std::u16string()
                           : std::u16string(reinterpret_cast<const char16_t*>(text));
}

inline std::u16string FromWide(const wchar_t* text, size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace orbhelm::platform::win32
