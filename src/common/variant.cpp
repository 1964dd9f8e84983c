/*
 * Builds the program's VARIANT values and converts them between types. Each factory sets the type
 * tag and fills only the member that tag uses, so the defaulted equality compares like with like.
 * ConvertTo sends a BSTR target through ChangeTypeToText and lets a BOOL target accept the words
 * true and false. Everything else goes through WholeNumber and the target's IntegerRange before
 * Integer builds the result.
 */
#include "common/variant.h"

#include <cmath>
#include <limits>

#include "common/number_text.h"
#include "common/text.h"

namespace orbhelm {

Variant Variant::Null() {
    Variant value;
    value.type_ = vt::kNull;
    return value;
}

// The cast for each type makes integer() read back as that type would. Integer(kUi1, 300) keeps
// 44, a BOOL or I2 of 40000 becomes -25536, and I4, INT and any other tag are cut to 32 signed
// bits.
Variant Variant::Integer(uint16_t type, int64_t number) {
    Variant value;
    value.type_ = type;
    switch (type) {
        case vt::kI2:
        case vt::kBool:
            value.integer_ = static_cast<int16_t>(number);
            break;
        case vt::kUi1:
            value.integer_ = static_cast<uint8_t>(number);
            break;
        case vt::kUi2:
            value.integer_ = static_cast<uint16_t>(number);
            break;
        case vt::kUi4:
        case vt::kUint:
            value.integer_ = static_cast<uint32_t>(number);
            break;
        default:
            value.integer_ = static_cast<int32_t>(number);
            break;
    }
    return value;
}

Variant Variant::Date(double date) {
    Variant value;
    value.type_ = vt::kDate;
    value.date_ = date;
    return value;
}

Variant Variant::Bstr(std::u16string text) {
    Variant value;
    value.type_ = vt::kBstr;
    value.text_ = std::move(text);
    return value;
}

Variant Variant::Array(uint16_t elementType, std::vector<Variant> elements) {
    Variant value;
    // The array flag is or-ed onto the element type, so an array of BSTR carries 0x2008 and
    // elementType() strips the flag again.
    value.type_ = static_cast<uint16_t>(vt::kArray | elementType);
    value.elements_ = std::move(elements);
    return value;
}

bool Variant::IsInteger() const {
    switch (type_) {
        case vt::kI2:
        case vt::kI4:
        case vt::kBool:
        case vt::kUi1:
        case vt::kUi2:
        case vt::kUi4:
        case vt::kInt:
        case vt::kUint:
            return true;
        default:
            return false;
    }
}

namespace {

struct Range {
    int64_t min;
    int64_t max;
};

// Only the integer types have a range; for any other tag the none makes ConvertTo refuse that
// target.
std::optional<Range> IntegerRange(uint16_t type) {
    switch (type) {
        case vt::kI2:
            return Range{std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
        case vt::kI4:
        case vt::kInt:
            return Range{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        case vt::kUi1:
            return Range{0, std::numeric_limits<uint8_t>::max()};
        case vt::kUi2:
            return Range{0, std::numeric_limits<uint16_t>::max()};
        case vt::kUi4:
        case vt::kUint:
            return Range{0, std::numeric_limits<uint32_t>::max()};
        default:
            return std::nullopt;
    }
}

// The number a value stands for: an integer (a boolean as -1 or 0) or a whole decimal text.
std::optional<int64_t> WholeNumber(const Variant& value) {
    if (value.IsInteger()) {
        return value.integer();
    }
    if (value.type() != vt::kBstr) {
        return std::nullopt;
    }
    // Beyond 2^53 a double no longer tells neighbouring integers apart; no field is that wide.
    constexpr double kExact = 9007199254740992.0;
    // A text passes only as a whole number: "42" gives 42, while "2.5" fails the floor test and
    // anything beyond 2^53 in magnitude fails the bound.
    std::optional<double> number = WholeDouble(value.text());
    if (!number || *number != std::floor(*number) || std::fabs(*number) > kExact) {
        return std::nullopt;
    }
    return static_cast<int64_t>(*number);
}

}  // namespace

std::optional<Variant> ConvertTo(const Variant& value, uint16_t type) {
    if (type == vt::kBstr) {
        std::optional<std::u16string> text = ChangeTypeToText(value);
        return text ? std::optional<Variant>(Variant::Bstr(std::move(*text))) : std::nullopt;
    }
    // The words are checked before the number parse, so "True" gives VARIANT_TRUE, while "0" still
    // converts to false and "5" to true.
    if (type == vt::kBool && value.type() == vt::kBstr) {
        if (EqualsIgnoreCase(value.text(), u"true") || EqualsIgnoreCase(value.text(), u"false")) {
            return Variant::Bool(EqualsIgnoreCase(value.text(), u"true"));
        }
    }
    std::optional<int64_t> number = WholeNumber(value);
    if (!number) {
        return std::nullopt;
    }
    if (type == vt::kBool) {
        return Variant::Bool(*number != 0);
    }
    // The range is checked on the 64-bit number before Integer narrows it. A BOOL true (-1)
    // converts to I2 but not to UI2, and the text "300" fails for UI1 instead of wrapping to 44.
    std::optional<Range> range = IntegerRange(type);
    if (!range || *number < range->min || *number > range->max) {
        return std::nullopt;
    }
    return Variant::Integer(type, *number);
}

std::optional<std::u16string> ChangeTypeToText(const Variant& value) {
    if (value.type() == vt::kEmpty) {
        return std::u16string();
    }
    if (value.type() == vt::kBstr) {
        return value.text();
    }
    if (value.IsInteger()) {
        return FromUtf8(std::to_string(value.integer()));
    }
    return std::nullopt;
}

}  // namespace orbhelm
