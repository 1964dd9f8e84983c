// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding), in the two forms that Windows'
// CryptBinaryToStringW and CryptStringToBinaryW give and take with CRYPT_STRING_BASE64.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace orbhelm {

enum class Base64Lines {
    kNone,        // one line, no line end (CRYPT_STRING_NOCRLF)
    kCrLfEvery64  // CR LF after every 64 characters and after the last line
};

std::u16string Base64Encode(std::span<const uint8_t> bytes, Base64Lines lines = Base64Lines::kNone);

// Spaces, tabs, CRs and LFs between the characters are skipped. Any other character outside
// the alphabet, padding anywhere but at the end, or a length that does not come to whole
// groups of four gives ERROR_INVALID_DATA (13) and leaves `bytes` empty.
[[nodiscard]] Status Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes);

}  // namespace orbhelm
