/*
 * Turns values read from WMI or written in a task document into text, and turns text back into
 * values. PrepareValue turns a record's text into the variant a write needs, and HoldsWholeNumbers
 * can first vet integer text. DeriveTextValue builds the readable text of a read value from units,
 * enumeration qualifiers or class qualifiers, with FormatWithUnits choosing the unit from the
 * schema's unit table. ValueText and AddResult write values as escaped attributes of result
 * elements, and PlainText and ArrayText call each other to turn arrays of character codes into
 * strings.
 */
#include "support/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/errors.h"
#include "common/format.h"
#include "common/number_text.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/wmi_connection.h"
#include "support/xml_helpers.h"

namespace orbhelm {

namespace {

// Room for a formatted number in a text value.
constexpr size_t kNumberTextLength = 40;

std::u16string WithoutTrailingBlanks(std::u16string text) {
    // Only spaces are removed; tabs and other blanks stay.
    while (!text.empty() && text.back() == u' ') {
        text.pop_back();
    }
    return text;
}

// The text of a value before it is escaped; see ValueText.
std::u16string PlainText(const Variant& value, bool asCharacter);

// The elements' texts joined, up to the first empty one: character codes spell their string,
// which is escaped whole like any other text.
std::u16string ArrayText(const Variant& array) {
    // These messages go to the debugger channel directly, whatever TraceLevel says.
    platform::debugOutput().OutputDebugString(u"Convert WMI Array to string");
    std::u16string text;
    uint32_t count = WmiConnection::GetArrayCount(array);
    for (uint32_t i = 0; i < count; ++i) {
        Variant element;
        WmiConnection::GetArrayElement(array, i, element);
        // Empty or null elements are skipped, and the first element whose text is empty ends the
        // join. So a zero character code ends a string: codes 72, 105, 0, 33 give "Hi".
        if (element.IsEmptyOrNull()) {
            continue;
        }
        std::u16string elementText = PlainText(element, true);
        if (elementText.empty()) {
            break;
        }
        text += elementText;
    }
    platform::debugOutput().OutputDebugString(u"Conversion result: ");
    platform::debugOutput().OutputDebugString(text);
    return text;
}

std::u16string PlainText(const Variant& value, bool asCharacter) {
    if (value.IsArray()) {
        return ArrayText(value);
    }
    switch (value.type()) {
        case vt::kI2:
        case vt::kI4:
        case vt::kUi1:
        case vt::kUi2:
        case vt::kUi4:
        case vt::kInt:
        case vt::kUint: {
            // Every listed integer type is shown as a signed 32-bit number. As a character only
            // its low 16 bits count, and code 0 gives empty text.
            auto number = static_cast<int32_t>(value.integer());
            if (!asCharacter) {
                return Format(u"%d", number);
            }
            platform::debugOutput().OutputDebugString(
                u"Convert wmi int to char (int as char code)");
            auto character = static_cast<char16_t>(number & 0xFFFF);
            return character == 0 ? std::u16string() : std::u16string(1, character);
        }
        case vt::kDate:
            // Dates are read in local time already (GetProperty).
            return WmiConnection::VariantToText(value);
        case vt::kBstr:
            return WithoutTrailingBlanks(ChangeTypeToText(value).value_or(std::u16string()));
        case vt::kBool:
            // Anything but kVariantTrue shows as 0.
            return value.integer() == kVariantTrue ? u"1" : u"0";
        // Types not listed give empty text.
        default:
            return u"";
    }
}

std::optional<double> ValueToDouble(const Variant& value) {
    if (value.IsInteger()) {
        return static_cast<double>(value.integer());
    }
    if (value.type() == vt::kDate) {
        return value.date();
    }
    if (value.type() == vt::kBstr) {
        return WholeDouble(value.text());
    }
    return std::nullopt;
}

// Rejects zero, negatives, NaN and infinity, so FormatWithUnits never divides by a zero
// toBaseUnit.
bool IsPositiveFinite(double number) { return std::isfinite(number) && number > 0; }

// Leading decimal integer not 0, or the text "0": a number that an enumeration text names.
bool IsNumericText(std::u16string_view text) {
    // A leading integer other than 0 counts, as in "12 MB"; zero counts only as the exact text
    // "0".
    return LeadingInteger32(text) != 0 || EqualsIgnoreCase(text, u"0");
}

void Check(HResult hr) {
    if (hresult::Failed(hr)) {
        // AddResult relies on this throw to stop at the first failing DOM call.
        throw ComError(hr);
    }
}

// The pieces of an array's text between commas; empty pieces are dropped.
std::vector<std::u16string_view> CommaPieces(std::u16string_view text) {
    std::vector<std::u16string_view> pieces;
    // start runs to size + 1 so the piece after the last comma is seen: "1,,2," gives "1" and "2".
    // Blanks are kept, so "1, 2" gives "1" and " 2".
    for (size_t start = 0; start <= text.size();) {
        size_t comma = std::min(text.find(u',', start), text.size());
        if (comma > start) {
            pieces.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

std::u16string ValueText(const Variant& value, bool asCharacter) {
    return EscapeAttribute(PlainText(value, asCharacter));
}

std::optional<int32_t> ValueToInt32(const Variant& value) {
    if (value.IsInteger()) {
        return static_cast<int32_t>(value.integer());
    }
    if (value.type() != vt::kBstr) {
        return std::nullopt;
    }
    std::optional<double> number = WholeDouble(value.text());
    // Only a whole number within the int32 range is accepted, so "3.5" and "2147483648" give
    // nothing.
    if (!number || *number != std::floor(*number) ||
        *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

bool IsInArray(const Variant& array, const Variant& value) {
    uint32_t count = WmiConnection::GetArrayCount(array);
    for (uint32_t i = 0; i < count; ++i) {
        Variant element;
        WmiConnection::GetArrayElement(array, i, element);
        // Compares by Variant equality, element by element, and the first match ends the search.
        if (element == value) {
            return true;
        }
    }
    return false;
}

Variant ConvertText(std::u16string_view text, std::u16string_view dataType) {
    // Type names are matched ignoring case. "int" takes the leading integer of the text, the two
    // bool names give true only for "true", and any other type keeps the text.
    if (EqualsIgnoreCase(dataType, u"int")) {
        return Variant::I4(LeadingInteger32(text));
    }
    if (EqualsIgnoreCase(dataType, u"bool") || EqualsIgnoreCase(dataType, u"boolean")) {
        return Variant::Bool(EqualsIgnoreCase(text, u"true"));
    }
    return Variant::Bstr(std::u16string(text));
}

void PrepareValue(PropertyRecord& record) {
    if (record.value.type() != vt::kBstr) {
        return;  // converted already, or read from the hardware
    }
    // A copy, because record.value is replaced below.
    const std::u16string text = record.value.text();
    if (record.wmiArray == 0) {
        record.value = ConvertText(text, record.wmiDataType);
        return;
    }
    // Arrays get one converted element per non-empty comma piece, so "1,,3" with type int gives
    // the I4 array 1, 3.
    std::vector<Variant> pieces;
    for (std::u16string_view piece : CommaPieces(text)) {
        pieces.push_back(ConvertText(piece, record.wmiDataType));
    }
    // No pieces give an empty string array whatever the type. Types other than string and int,
    // bool included, leave an empty value.
    if (pieces.empty()) {
        record.value = Variant::Array(vt::kBstr, {});
    } else if (EqualsIgnoreCase(record.wmiDataType, u"string")) {
        record.value = Variant::Array(vt::kBstr, std::move(pieces));
    } else if (EqualsIgnoreCase(record.wmiDataType, u"int")) {
        record.value = Variant::Array(vt::kI4, std::move(pieces));
    } else {
        record.value = Variant();
    }
}

bool HoldsWholeNumbers(const PropertyRecord& record) {
    // Only integer text still waiting for PrepareValue is checked; every other record passes.
    if (record.value.type() != vt::kBstr || !EqualsIgnoreCase(record.wmiDataType, u"int")) {
        return true;
    }
    auto isInt32 = [](std::u16string_view text) {
        std::optional<int64_t> number = WholeDecimal(text);
        return number && *number >= std::numeric_limits<int32_t>::min() &&
               *number <= std::numeric_limits<int32_t>::max();
    };
    if (record.wmiArray == 0) {
        return isInt32(record.value.text());
    }
    // Empty pieces are dropped before the check, so "1,,2" passes and an empty array text passes
    // too.
    return std::ranges::all_of(CommaPieces(record.value.text()), isInt32);
}

void DeriveTextValue(PropertyRecord& record, WmiConnection& connection) {
    // With no value, or no column to hold the text, nothing is derived and textValue keeps what it
    // had.
    if (record.value.IsEmptyOrNull() || record.invFormattedColumn.empty()) {
        return;
    }
    record.textValue.clear();
    // Units are tried first, then the enumeration map, then the class's qualifier text, and only
    // one of these sources is used.
    if (!record.units.empty()) {
        FormatWithUnits(record, connection.schema());
    } else if (!record.enumValues.empty()) {
        if (std::optional<int32_t> number = ValueToInt32(record.value)) {
            // The key is the decimal text of the number, so an enum text "03" never matches the
            // value 3.
            auto found = record.enumValues.find(Format(u"%d", *number));
            if (found != record.enumValues.end()) {
                record.textValue = found->second;
            }
        }
    } else {
        record.textValue =
            connection.QualifierText(record.wmiClassName, record.wmiPropName, record.value);
    }
    std::u16string text = WmiConnection::VariantToText(record.value);
    // Without a description the raw value text stands in. A description of a numeric value without
    // units gets the number in front: 3 and "Running" give "3 = Running".
    if (record.textValue.empty()) {
        record.textValue = text;
    } else if (IsNumericText(text) && record.units.empty()) {
        record.textValue = text + u" = " + record.textValue;
    }
}

void FormatWithUnits(PropertyRecord& record, const PropertySchema* schema) {
    if (schema == nullptr || record.units.empty()) {
        return;
    }
    const UnitGroup* group = nullptr;
    const UnitEntry* unit = nullptr;
    // The first entry named like the record's unit wins, walking base units in key order and each
    // group by maxSize. Names must match exactly.
    for (const auto& [baseUnit, candidate] : schema->units()) {
        for (const auto& [maxSize, entry] : candidate.entries) {
            if (unit == nullptr && entry.name == record.units) {
                group = &candidate;
                unit = &entry;
            }
        }
    }
    std::optional<double> number = ValueToDouble(record.value);
    if (unit == nullptr || !IsPositiveFinite(unit->toBaseUnit) || !number) {
        return;
    }
    // Each entry covers values from the previous entry's maxSize up to its own. With KB (1024,
    // maxSize 1048576) and MB (1048576, maxSize 1073741824), 1536 KB is 1572864 base units and
    // shows as "1.50 MB", while 2048 KB shows as "2 MB".
    double inBaseUnits = *number * unit->toBaseUnit;
    double lowerBound = 0;
    for (const auto& [maxSize, entry] : group->entries) {
        // A skipped entry does not move lowerBound, so its range passes to the next entry.
        if (!IsPositiveFinite(entry.toBaseUnit)) {
            continue;
        }
        if (lowerBound <= inBaseUnits && inBaseUnits < maxSize) {
            double shown = inBaseUnits / entry.toBaseUnit;
            std::optional<std::u16string> digits =
                FixedText(shown, shown == std::floor(shown) ? 0 : 2, kNumberTextLength);
            // If the digits do not fit, or no range holds the value (a negative one, for example),
            // textValue stays empty and DeriveTextValue falls back to the raw text.
            if (digits) {
                record.textValue = *digits + u" " + entry.name;
            }
            return;
        }
        lowerBound = maxSize;
    }
}

void AddResult(std::u16string_view name, std::u16string_view typeName, int32_t vartype,
               const Variant& value, platform::XmlDomDocument& document,
               platform::XmlDomNode& parent) {
    std::unique_ptr<platform::XmlDomElement> result;
    // Each failing call throws ComError through Check, so the caller must be ready to catch it.
    Check(document.CreateElement(u"result", result));
    Check(result->SetAttribute(u"name", Variant::Bstr(std::u16string(name))));
    Check(result->SetAttribute(u"type", Variant::Bstr(std::u16string(typeName))));
    Check(result->SetAttribute(u"vartype", Variant::I4(vartype)));
    Check(result->SetAttribute(u"value", value));
    // The element joins the document only after every attribute is set, so a throw partway leaves
    // the parent unchanged.
    Check(parent.AppendChild(*result));
}

}  // namespace orbhelm
