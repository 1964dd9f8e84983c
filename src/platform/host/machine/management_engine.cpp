/*
 * Turns the braced text form of a GUID into a Guid. The 32 hex digits are read in pairs into 16
 * bytes in text order; the first eight bytes are then packed big-endian into data1, data2 and
 * data3, and the last eight are copied into data4 as they stand.
 */
#include "platform/host/machine/management_engine.h"

#include <cstring>

namespace orbhelm::platform::host {

std::optional<Guid> ParseGuid(std::u16string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') {
        return std::nullopt;
    }
    uint8_t bytes[16];  // in the order the text gives them
    size_t count = 0;
    for (size_t i = 1; i < 37;) {
        // Counting the opening brace as 0, the hyphens sit at 9, 14, 19 and 24, after 8, 12, 16
        // and 20 digits. Any other character in one of those places rejects the text.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != u'-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int value = 0;
        for (size_t j = 0; j < 2; ++j, ++i) {
            char16_t c = text[i];
            int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                 : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            value = value << 4 | digit;
        }
        bytes[count++] = static_cast<uint8_t>(value);
    }
    Guid guid;
    guid.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.data4.data(), bytes + 8, 8);
    return guid;
}

}  // namespace orbhelm::platform::host
