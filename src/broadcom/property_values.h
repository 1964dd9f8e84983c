// The values of the Broadcom property tables (BMApi::AccessAsfProperty over the ASF table,
// BMCfgHelper::AccessDashProperty over the DASH settings): the conversion of a set's value to
// what its field holds, IPv4 addresses as dotted text, and the cut of over-long keys.
//
// Both tables follow one convention. A get writes the field's current value into the
// property's value. A set converts the property's value to the field's type first (a value
// that does not convert leaves everything as it was and the access answers false), writes the
// current value into the old value, then stores the new one. The old value of a key or of the
// administrator password is never taken: it stays the integer 0 that the DASH set task
// presets, since the task status sent to the server reports it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/variant.h"

namespace orbhelm {

inline constexpr std::u16string_view kAsfPropertyPrefix = u"BRCM_ASF_TABLE:";
inline constexpr std::u16string_view kDashPropertyPrefix = u"BRCM_DASH:";

// What a field holds, and the VARTYPE a get reports it as.
enum class FieldType : uint8_t {
    kBoolean,  // VT_BOOL
    kU8,       // VT_UI1
    kU16,      // VT_UI2
    kU32,      // VT_UI4
    kI32,      // VT_I4
    kText,     // VT_BSTR; single-byte text (code page 1252) in the field
    kAddress,  // VT_BSTR; an IPv4 address as dotted text (ParseIpv4), 4 bytes in the field
};

// A set's value converted to its field's type.
struct FieldValue {
    bool boolean = false;
    uint32_t number = 0;  // a signed 32-bit value as its bits
    std::string text;     // single-byte
    std::array<uint8_t, 4> address{};
};

// None when the value does not convert (common/variant.h: ConvertTo), when a text for a
// number is not wholly a decimal number within the field's range, or when a text for a
// single-byte field has a character that code page 1252 lacks. Any text is an address.
std::optional<FieldValue> ToFieldValue(const Variant& value, FieldType type);

// The value a get reports for a number of the field's type.
Variant NumberValue(FieldType type, uint32_t number);

// A single-byte text field up to its first NUL, widened.
std::u16string FieldText(std::span<const uint8_t> field);

// The four bytes, first byte first, in decimal, joined by ".".
std::u16string Ipv4Text(std::span<const uint8_t> address);
// Split at "." (empty pieces are skipped); each of the first four pieces read as _wtoi reads
// a number (no digits: 0), its low byte kept; bytes without a piece are 0. Any text gives an
// address.
std::array<uint8_t, 4> ParseIpv4(std::u16string_view text);

// ASF keys are 20 bytes with a length word. A longer key is cut to 19 characters, not 20, as
// the adapters' own tools cut it.
inline constexpr size_t kKeySize = 20;
std::string CutKey(std::string key);

// A secret (a key, the DASH password) is stored whole or not at all: no character of it cut
// off, none a NUL that would end it early.
bool FitsWhole(std::string_view text, size_t capacity);

}  // namespace orbhelm
