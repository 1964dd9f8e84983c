// Registry: keys opened in a chosen view, values read with their type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace orbhelm::platform {

enum class RootKey : uint32_t {
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
    Users = 0x80000003,
};

namespace key_access {
inline constexpr uint32_t kQueryValue = 0x0001;
inline constexpr uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kRead = 0x20019;
inline constexpr uint32_t kWow64_64Key = 0x0100;
inline constexpr uint32_t kWow64_32Key = 0x0200;
}  // namespace key_access

namespace value_type {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kSz = 1;
inline constexpr uint32_t kExpandSz = 2;
inline constexpr uint32_t kBinary = 3;
inline constexpr uint32_t kDword = 4;
inline constexpr uint32_t kDwordBigEndian = 5;
inline constexpr uint32_t kMultiSz = 7;
inline constexpr uint32_t kQword = 11;
}  // namespace value_type

struct RegistryValue {
    uint32_t type = value_type::kNone;
    std::vector<uint8_t> data;  // as RegQueryValueExW returns it; strings are UTF-16LE
};

// An open key; closing it is the destructor's job.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    [[nodiscard]] virtual Status QueryValue(std::u16string_view name, RegistryValue& value) = 0;
    [[nodiscard]] virtual Status EnumKey(uint32_t index, std::u16string& name) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    [[nodiscard]] virtual Status OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                                         std::unique_ptr<RegistryKey>& key) = 0;
};

// Typed reads on top of QueryValue. A DWORD is a REG_DWORD or REG_DWORD_BIG_ENDIAN of four
// bytes, taken in machine order; a string is a REG_SZ or REG_EXPAND_SZ, up to its first NUL.
// Any other type is ERROR_BAD_FORMAT (11).
Status ReadDword(RegistryKey& key, std::u16string_view name, uint32_t& value);
Status ReadString(RegistryKey& key, std::u16string_view name, std::u16string& value);

}  // namespace orbhelm::platform
