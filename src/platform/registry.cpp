/*
 * Typed reads over RegistryKey::QueryValue: each fetches the raw value, passes on the query's own
 * failure unchanged, and checks the type before decoding the bytes.
 */
#include "platform/registry.h"

#include <algorithm>

#include "common/bytes.h"

namespace orbhelm::platform {

Status ReadDword(RegistryKey& key, std::u16string_view name, uint32_t& value) {
    RegistryValue raw;
    if (Status status = key.QueryValue(name, raw); status != error::kSuccess) {
        return status;
    }
    bool isDword = raw.type == value_type::kDword || raw.type == value_type::kDwordBigEndian;
    // The size must be exactly four bytes, so an eight-byte value of a DWORD type is still
    // kBadFormat.
    if (!isDword || raw.data.size() != sizeof(uint32_t)) {
        return error::kBadFormat;
    }
    value = ByteReader(raw.data).U32Le(0);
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
    value = Utf16LeText(raw.data);
    // find gives npos when the data holds no NUL, so min keeps the whole text; "ab", NUL, "c"
    // becomes "ab".
    value.resize(std::min(value.size(), value.find(u'\0')));
    return error::kSuccess;
}

}  // namespace orbhelm::platform
