// The VARIANT values of the program: empty, null, the integer types, DATE, BSTR, BOOL and
// one-dimensional arrays (lower bound 0) of those, with VARIANT equality (same type and same
// value). The Windows backend converts to real VARIANTs at the platform boundary only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbhelm {

// VARTYPE numbers of OLE Automation.
namespace vt {
inline constexpr uint16_t kEmpty = 0;
inline constexpr uint16_t kNull = 1;
inline constexpr uint16_t kI2 = 2;
inline constexpr uint16_t kI4 = 3;
inline constexpr uint16_t kDate = 7;
inline constexpr uint16_t kBstr = 8;
inline constexpr uint16_t kBool = 11;
inline constexpr uint16_t kUi1 = 17;
inline constexpr uint16_t kUi2 = 18;
inline constexpr uint16_t kUi4 = 19;
inline constexpr uint16_t kInt = 22;
inline constexpr uint16_t kUint = 23;
inline constexpr uint16_t kArray = 0x2000;
}  // namespace vt

inline constexpr int16_t kVariantTrue = -1;
inline constexpr int16_t kVariantFalse = 0;

class Variant {
public:
    Variant() = default;  // VT_EMPTY

    static Variant Null();
    // One of the integer types (I2, I4, BOOL, UI1, UI2, UI4, INT, UINT); the value is cut to
    // the type's width as a C cast does. A BOOL holds a VARIANT_BOOL.
    static Variant Integer(uint16_t type, int64_t value);
    static Variant I2(int16_t value) { return Integer(vt::kI2, value); }
    static Variant I4(int32_t value) { return Integer(vt::kI4, value); }
    static Variant Ui1(uint8_t value) { return Integer(vt::kUi1, value); }
    static Variant Uint(uint32_t value) { return Integer(vt::kUint, value); }
    static Variant Bool(bool value) { return Integer(vt::kBool, value ? kVariantTrue : 0); }
    static Variant Date(double date);
    static Variant Bstr(std::u16string text);
    // An array of `elementType`; every element is a scalar of that type.
    static Variant Array(uint16_t elementType, std::vector<Variant> elements);

    uint16_t type() const { return type_; }
    bool IsEmptyOrNull() const { return type_ == vt::kEmpty || type_ == vt::kNull; }
    bool IsArray() const { return (type_ & vt::kArray) != 0; }
    uint16_t elementType() const { return type_ & ~vt::kArray; }
    bool IsInteger() const;

    int64_t integer() const { return integer_; }  // the integer types, BOOL as -1 or 0
    double date() const { return date_; }
    const std::u16string& text() const { return text_; }
    const std::vector<Variant>& elements() const { return elements_; }

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    uint16_t type_ = vt::kEmpty;
    int64_t integer_ = 0;
    double date_ = 0;
    std::u16string text_;
    std::vector<Variant> elements_;
};

// The string that VariantChangeType gives for VT_BSTR without locale flags, as the DOM writes a
// VARIANT into an attribute: empty for VT_EMPTY, integers in decimal, a boolean as -1 or 0, a
// string as it is. None for null and arrays, which it refuses, and for dates, whose text
// depends on the user's locale and which the program never writes as text.
std::optional<std::u16string> ChangeTypeToText(const Variant& value);

// The value as a scalar of another type (BSTR, BOOL or an integer type), for a field that
// holds that type: integers and booleans between each other within the type's range (a
// boolean counts as -1 or 0, a number becomes a boolean that is true when it is not 0); a text
// that is a whole decimal number, blanks around it allowed, to a number or a boolean, and
// "true" or "false" in any letter case to a boolean; a text as ChangeTypeToText gives it. None
// for anything else: null, empty for a number or a boolean, dates, arrays, other texts, and
// numbers outside the type's range.
std::optional<Variant> ConvertTo(const Variant& value, uint16_t type);

}  // namespace orbhelm
