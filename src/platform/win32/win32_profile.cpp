/*
 * Reads values from private profile (INI) files through the wide-character Windows calls. Each
 * method copies its views into owned strings so Wide gets terminated text, then returns the API's
 * result unchanged: a character count for strings, the read or default number for integers.
 */
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

uint32_t Win32Profile::GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                               std::u16string_view defaultValue,
                                               std::u16string& value, uint32_t size,
                                               std::u16string_view fileName) {
    std::u16string sectionText(section);
    std::u16string keyText(key);
    std::u16string defaultText(defaultValue);
    std::u16string file(fileName);
    // Holds at least one element so data() is valid when size is 0; the API still receives size
    // itself.
    std::vector<wchar_t> buffer(size == 0 ? 1 : size, L'\0');
    DWORD length = GetPrivateProfileStringW(Wide(sectionText), Wide(keyText), Wide(defaultText),
                                            buffer.data(), size, Wide(file));
    // length counts the characters copied, without the terminator, so for size 5 and a longer
    // stored value it is 4 and value holds those 4.
    value = FromWide(buffer.data(), length);
    return length;
}

uint32_t Win32Profile::GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                            int32_t defaultValue, std::u16string_view fileName) {
    std::u16string sectionText(section);
    std::u16string keyText(key);
    std::u16string file(fileName);
    return GetPrivateProfileIntW(Wide(sectionText), Wide(keyText), defaultValue, Wide(file));
}

}  // namespace orbhelm::platform::win32
