// Private profiles (ini files) as Windows reads them: sections and keys ignore case, a value
// loses its surrounding blanks and one pair of matching quotes, and a bare file name names a
// file in the Windows folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbhelm::platform {

class Profile {
public:
    virtual ~Profile() = default;
    // GetPrivateProfileStringW: the value, or `defaultValue` when the file, the section or the
    // key is missing, cut to `size` - 1 characters. Returns the number of characters given.
    virtual uint32_t GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                             std::u16string_view defaultValue,
                                             std::u16string& value, uint32_t size,
                                             std::u16string_view fileName) = 0;
    // GetPrivateProfileIntW: the number the value starts with (blanks and a sign allowed; 0x,
    // 0o and 0b choose hexadecimal, octal and binary; reading stops at the first other
    // character), or `defaultValue` when the value is missing or empty.
    virtual uint32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                          int32_t defaultValue, std::u16string_view fileName) = 0;
};

}  // namespace orbhelm::platform
