#include "common/variant.h"

#include "common/text.h"

namespace orbhelm {

Variant Variant::Null() {
    Variant value;
    value.type_ = vt::kNull;
    return value;
}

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
