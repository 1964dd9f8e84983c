/*
 * Implements the by-name lookups of the simulated WMI repository and the rules by which values
 * meet CIM property types. One table of CIM type names, codes and integer ranges backs name
 * parsing, the range query and conversion. ConvertToCimType checks a value, or each array element,
 * through ConvertScalar. ConvertScalar accepts only the VARIANT forms listed there and returns the
 * value in its handed-out form, with 64-bit integers as decimal strings.
 */
#include "platform/host/machine/machine_wmi.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "common/text.h"
#include "platform/wmi.h"

namespace orbhelm::platform::host {

namespace {

struct CimTypeEntry {
    const char16_t* name;
    int32_t cimType;
    int64_t minimum;  // of the integer types
    uint64_t maximum;
};

// A zero minimum and maximum mark the non-integer types, and CimIntegerRange relies on the zero
// maximum to refuse them.
constexpr std::array<CimTypeEntry, 11> kCimTypes = {{
    {u"string", cim_type::kString, 0, 0},
    {u"datetime", cim_type::kDateTime, 0, 0},
    {u"boolean", cim_type::kBoolean, 0, 0},
    {u"sint8", cim_type::kSint8, -128, 127},
    {u"uint8", cim_type::kUint8, 0, 255},
    {u"sint16", cim_type::kSint16, -32768, 32767},
    {u"uint16", cim_type::kUint16, 0, 65535},
    {u"sint32", cim_type::kSint32, std::numeric_limits<int32_t>::min(),
     std::numeric_limits<int32_t>::max()},
    {u"uint32", cim_type::kUint32, 0, std::numeric_limits<uint32_t>::max()},
    {u"sint64", cim_type::kSint64, std::numeric_limits<int64_t>::min(),
     std::numeric_limits<int64_t>::max()},
    {u"uint64", cim_type::kUint64, 0, std::numeric_limits<uint64_t>::max()},
}};

const CimTypeEntry* EntryOf(int32_t scalarType) {
    for (const CimTypeEntry& entry : kCimTypes) {
        if (entry.cimType == scalarType) {
            return &entry;
        }
    }
    return nullptr;
}

// Accepts only a whole, non-empty decimal text that fits Number: "12" gives 12, while "12x", "" or
// an overflow give none. A leading '-' is read only for signed types.
template <typename Number>
std::optional<Number> DecimalOf(const std::string& ascii) {
    Number number = 0;
    auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), number);
    if (error != std::errc() || end != ascii.data() + ascii.size() || ascii.empty()) {
        return std::nullopt;
    }
    return number;
}

bool Is64Bit(int32_t scalarType) {
    return scalarType == cim_type::kSint64 || scalarType == cim_type::kUint64;
}

std::optional<Variant> ConvertScalar(const Variant& value, int32_t scalarType) {
    // A null or empty value passes through as null for any type; an array is refused where a
    // scalar is wanted.
    if (value.IsEmptyOrNull()) {
        return Variant::Null();
    }
    if (value.IsArray()) {
        return std::nullopt;
    }
    switch (scalarType) {
        case cim_type::kString:
            return value.type() == vt::kBstr ? std::optional<Variant>(value) : std::nullopt;
        case cim_type::kDateTime:
            return value.type() == vt::kBstr && IsDmtfDateTime(value.text())
                       ? std::optional<Variant>(value)
                       : std::nullopt;
        case cim_type::kBoolean:
            // Only a VARIANT bool is accepted, and any non-zero value is normalised to true.
            return value.type() == vt::kBool
                       ? std::optional<Variant>(Variant::Bool(value.integer() != 0))
                       : std::nullopt;
        default:
            break;
    }
    const CimTypeEntry* entry = EntryOf(scalarType);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::optional<int64_t> number;
    // A 64-bit type also takes a decimal string. The signed parse is tried first, and the unsigned
    // one only if that fails, so "18446744073709551615" is kept for uint64 but refused for sint64.
    if (value.type() == vt::kBstr && Is64Bit(scalarType)) {
        std::string ascii = ToUtf8(value.text());
        number = DecimalOf<int64_t>(ascii);
        // Only a uint64 reaches beyond the signed range.
        std::optional<uint64_t> above = number ? std::nullopt : DecimalOf<uint64_t>(ascii);
        if (above && *above <= entry->maximum) {
            return Variant::Bstr(FromUtf8(std::to_string(*above)));
        }
    } else if (value.IsInteger() && value.type() != vt::kBool) {
        number = value.integer();
        // For example, an I4 of -1 put into uint32 becomes 4294967295, which then passes the range
        // check.
        if (scalarType == cim_type::kUint32 && value.type() == vt::kI4 && *number < 0) {
            *number += int64_t{1} << 32;  // WMI hands a uint32 out as the I4 of the same bits
        }
    }
    // The cast to uint64 is taken only for positive numbers, so a negative number is judged by the
    // minimum alone: -1 fails uint8 through its minimum of 0, and 300 fails through its maximum of
    // 255.
    if (!number || *number < entry->minimum ||
        (*number > 0 && static_cast<uint64_t>(*number) > entry->maximum)) {
        return std::nullopt;
    }
    if (Is64Bit(scalarType)) {
        return Variant::Bstr(FromUtf8(std::to_string(*number)));
    }
    return Variant::Integer(VariantTypeOfCim(scalarType), *number);
}

}  // namespace

std::optional<size_t> WmiClass::FindProperty(std::u16string_view propertyName) const {
    for (size_t i = 0; i < properties.size(); ++i) {
        if (EqualsIgnoreCase(properties[i].name, propertyName)) {
            return i;
        }
    }
    return std::nullopt;
}

const WmiMethod* WmiClass::FindMethod(std::u16string_view methodName) const {
    for (const WmiMethod& method : methods) {
        if (EqualsIgnoreCase(method.name, methodName)) {
            return &method;
        }
    }
    return nullptr;
}

WmiClass* WmiNamespace::FindClass(std::u16string_view className) {
    for (WmiClass& candidate : classes) {
        if (EqualsIgnoreCase(candidate.name, className)) {
            return &candidate;
        }
    }
    return nullptr;
}

// Both sides go through ComparableNamespace, so letter case and slash style are ignored; the first
// match in order wins.
WmiNamespace* MachineWmi::FindNamespace(std::u16string_view name) {
    std::u16string wanted = ComparableNamespace(name);
    for (WmiNamespace& candidate : namespaces) {
        if (ComparableNamespace(candidate.name) == wanted) {
            return &candidate;
        }
    }
    return nullptr;
}

std::optional<int32_t> CimTypeFromName(std::u16string_view name) {
    int32_t array = 0;
    // A "[]" suffix adds the array flag, so "uint32[]" gives kUint32 | kFlagArray. Names must
    // match exactly, including case.
    if (name.ends_with(u"[]")) {
        array = cim_type::kFlagArray;
        name.remove_suffix(2);
    }
    for (const CimTypeEntry& entry : kCimTypes) {
        if (name == entry.name) {
            return entry.cimType | array;
        }
    }
    return std::nullopt;
}

bool CimIntegerRange(int32_t scalarType, int64_t& minimum, uint64_t& maximum) {
    const CimTypeEntry* entry = EntryOf(scalarType);
    // String, datetime, boolean and unknown codes return false and leave minimum and maximum
    // untouched.
    if (entry == nullptr || entry->maximum == 0) {
        return false;
    }
    minimum = entry->minimum;
    maximum = entry->maximum;
    return true;
}

std::u16string CimTypeName(int32_t cimType) {
    const CimTypeEntry* entry = EntryOf(cimType & ~cim_type::kFlagArray);
    // An unknown scalar code prints as "unknown", and "[]" is still added for arrays.
    std::u16string name = entry != nullptr ? entry->name : u"unknown";
    return (cimType & cim_type::kFlagArray) ? name + u"[]" : name;
}

uint16_t VariantTypeOfCim(int32_t cimType) {
    uint16_t array = (cimType & cim_type::kFlagArray) ? vt::kArray : 0;
    switch (cimType & ~cim_type::kFlagArray) {
        case cim_type::kString:
        case cim_type::kDateTime:
        case cim_type::kSint64:
        case cim_type::kUint64:
            return array | vt::kBstr;
        case cim_type::kSint32:
        case cim_type::kUint32:
        // uint16 goes out as I4 because 65535 does not fit I2. uint32 shares I4, and ConvertScalar
        // reads a negative I4 back as the same bits unsigned.
        case cim_type::kUint16:
            return array | vt::kI4;
        case cim_type::kSint16:
        case cim_type::kSint8:
            return array | vt::kI2;
        case cim_type::kUint8:
            return array | vt::kUi1;
        case cim_type::kBoolean:
            return array | vt::kBool;
        default:
            return vt::kEmpty;
    }
}

std::optional<Variant> ConvertToCimType(const Variant& value, int32_t cimType) {
    int32_t scalarType = cimType & ~cim_type::kFlagArray;
    if (!(cimType & cim_type::kFlagArray)) {
        return ConvertScalar(value, scalarType);
    }
    // A null array passes as null. Otherwise every element must convert and none may be null, and
    // the result is an array of the scalar's VARIANT type; a single bad element refuses the whole
    // value.
    if (value.IsEmptyOrNull()) {
        return Variant::Null();
    }
    if (!value.IsArray()) {
        return std::nullopt;
    }
    std::vector<Variant> elements;
    for (const Variant& element : value.elements()) {
        std::optional<Variant> converted = ConvertScalar(element, scalarType);
        if (!converted || converted->IsEmptyOrNull()) {
            return std::nullopt;
        }
        elements.push_back(std::move(*converted));
    }
    return Variant::Array(VariantTypeOfCim(scalarType), std::move(elements));
}

bool SameKeyValue(const Variant& a, const Variant& b) {
    // Only two BSTRs compare ignoring case; any other pair, including a BSTR against an integer,
    // uses Variant equality.
    return a.type() == vt::kBstr && b.type() == vt::kBstr ? EqualsIgnoreCase(a.text(), b.text())
                                                          : a == b;
}

std::u16string ComparableKey(const Variant& value) {
    // Strings are upper-cased, and anything else is printed as its integer in decimal.
    return value.type() == vt::kBstr ? ToUpper(value.text())
                                     : FromUtf8(std::to_string(value.integer()));
}

std::u16string ComparableNamespace(std::u16string_view name) {
    std::u16string comparable = ToUpper(name);
    // Upper-casing comes first, then '/' is turned into '\', so "root/cimv2" and "ROOT\\CIMV2"
    // compare equal.
    std::replace(comparable.begin(), comparable.end(), u'/', u'\\');
    return comparable;
}

bool IsDmtfDateTime(std::u16string_view text) {
    // Positions 14 and 21 must hold '.' and a sign ('+', '-' or ':'); the other 23 positions must
    // hold digits or '*'. The values of the fields are not checked.
    if (text.size() != 25 || text[14] != u'.' ||
        (text[21] != u'+' && text[21] != u'-' && text[21] != u':')) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != 14 && i != 21 && !(text[i] >= u'0' && text[i] <= u'9') && text[i] != u'*') {
            return false;
        }
    }
    return true;
}

}  // namespace orbhelm::platform::host
