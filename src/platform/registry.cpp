#include "platform/registry.h"

#include <cstring>

namespace orbhelm::platform {

Status ReadDword(RegistryKey& key, std::u16string_view name, uint32_t& value) {
    RegistryValue raw;
    if (Status status = key.QueryValue(name, raw); status != error::kSuccess) {
        return status;
    }
    bool isDword = raw.type == value_type::kDword || raw.type == value_type::kDwordBigEndian;
    if (!isDword || raw.data.size() != sizeof(uint32_t)) {
        return error::kBadFormat;
    }
    value = static_cast<uint32_t>(raw.data[0]) | static_cast<uint32_t>(raw.data[1]) << 8 |
            static_cast<uint32_t>(raw.data[2]) << 16 | static_cast<uint32_t>(raw.data[3]) << 24;
    return error::kSuccess;
}

Status ReadString(RegistryKey& key, std::u16string_view name, std::u16string& value) {
    RegistryValue raw;
    if (Status status = key.QueryValue(name, raw); status != error::kSuccess) {
        return status;
    }
    if (raw.type != value_type::kSz && raw.type != value_type::kExpandSz) {
        return error::kBadFormat;
    }
    value.clear();
    for (size_t i = 0; i + 1 < raw.data.size(); i += 2) {
        auto c = static_cast<char16_t>(raw.data[i] | raw.data[i + 1] << 8);
        if (c == u'\0') {
            break;
        }
        value.push_back(c);
    }
    return error::kSuccess;
}

}  // namespace orbhelm::platform
