/*
 * Converts property values between Variants and Broadcom field contents. ToFieldValue takes two
 * paths. Text given for a number field is parsed here as a whole decimal and range-checked.
 * Everything else goes through ConvertTo with the VARTYPE that VariantType picks. NumberValue does
 * the reverse for gets, sign-extending only 32-bit signed fields. The remaining helpers turn text
 * fields and IPv4 bytes to and from text, cut over-long keys, and test whether a secret fits
 * whole.
 */
#include "broadcom/property_values.h"

#include <algorithm>
#include <limits>

#include "common/format.h"
#include "common/number_text.h"
#include "common/text.h"

namespace orbhelm {

namespace {

// Text and address fields both map to BSTR, so ConvertTo yields text that the caller then narrows
// or parses.
uint16_t VariantType(FieldType type) {
    switch (type) {
        case FieldType::kBoolean:
            return vt::kBool;
        case FieldType::kU8:
            return vt::kUi1;
        case FieldType::kU16:
            return vt::kUi2;
        case FieldType::kU32:
            return vt::kUi4;
        case FieldType::kI32:
            return vt::kI4;
        case FieldType::kText:
        case FieldType::kAddress:
            return vt::kBstr;
    }
    // Reached only for a value outside the enumeration, which gives an empty VARTYPE.
    return vt::kEmpty;
}

struct NumberRange {
    int64_t min;
    int64_t max;
};

// The numbers a field holds; none for a field that is no number.
std::optional<NumberRange> RangeOf(FieldType type) {
    // Booleans, text and addresses have no range, so their values always go through ConvertTo.
    switch (type) {
        case FieldType::kU8:
            return NumberRange{0, std::numeric_limits<uint8_t>::max()};
        case FieldType::kU16:
            return NumberRange{0, std::numeric_limits<uint16_t>::max()};
        case FieldType::kU32:
            return NumberRange{0, std::numeric_limits<uint32_t>::max()};
        case FieldType::kI32:
            return NumberRange{std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max()};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<FieldValue> ToFieldValue(const Variant& value, FieldType type) {
    // A number given as text counts only when the whole text is one: "12abc", "1e3", "0x10" or
    // " 12" would otherwise be stored as a number they do not spell.
    if (std::optional<NumberRange> range = RangeOf(type); range && value.type() == vt::kBstr) {
        std::optional<int64_t> number = WholeDecimal(value.text());
        // Range per type: "300" is refused for kU8 and "-1" for kU32.
        if (!number || *number < range->min || *number > range->max) {
            return std::nullopt;
        }
        FieldValue field;
        // For kI32, "-5" is stored as its bits, 0xFFFFFFFB.
        field.number = static_cast<uint32_t>(*number);
        return field;
    }
    std::optional<Variant> converted = ConvertTo(value, VariantType(type));
    if (!converted) {
        return std::nullopt;
    }
    FieldValue field;
    if (type == FieldType::kText) {
        std::optional<std::string> text = NarrowAnsi(converted->text());
        if (!text) {
            return std::nullopt;
        }
        field.text = std::move(*text);
    } else if (type == FieldType::kAddress) {
        field.address = ParseIpv4(converted->text());
    } else if (type == FieldType::kBoolean) {
        // True only when the converted integer equals kVariantTrue exactly.
        field.boolean = converted->integer() == kVariantTrue;
    } else {
        // The range here rests on ConvertTo having produced the field's VARTYPE.
        field.number = static_cast<uint32_t>(converted->integer());
    }
    return field;
}

Variant NumberValue(FieldType type, uint32_t number) {
    return Variant::Integer(VariantType(type),
                            type == FieldType::kI32
                                ? static_cast<int64_t>(static_cast<int32_t>(number))
                                : static_cast<int64_t>(number));
}

std::u16string FieldText(std::span<const uint8_t> field) {
    // Without a NUL, the whole span is the text.
    auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return WidenAnsi(std::string(field.begin(), end));
}

std::u16string Ipv4Text(std::span<const uint8_t> address) {
    std::u16string text;
    for (uint8_t byte : address) {
        if (!text.empty()) {
            text += u'.';
        }
        text += Format(u"%u", byte);
    }
    return text;
}

std::array<uint8_t, 4> ParseIpv4(std::u16string_view text) {
    std::array<uint8_t, 4> address{};
    size_t filled = 0;
    while (!text.empty() && filled < address.size()) {
        // find returns npos for the last piece; clamping to the size makes that piece run to the
        // end.
        size_t dot = std::min(text.find(u'.'), text.size());
        // Empty pieces fill no byte: "10..1" gives 10.1.0.0.
        if (dot > 0) {
            // Only the low byte is kept: "300" becomes 44.
            address[filled++] = static_cast<uint8_t>(LeadingInteger32(text.substr(0, dot)));
        }
        // Drops the piece and its dot. At the last piece, dot + 1 exceeds the size, and the clamp
        // empties the text.
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    return address;
}

std::string CutKey(std::string key) {
    // A 20-character key stays as it is, while a 21-character key becomes 19 characters.
    if (key.size() > kKeySize) {
        key.resize(kKeySize - 1);
    }
    return key;
}

bool FitsWhole(std::string_view text, size_t capacity) {
    // An embedded NUL would end the stored text early, so it fails the test just as excess length
    // does.
    return text.size() <= capacity && text.find('\0') == std::string_view::npos;
}

}  // namespace orbhelm
