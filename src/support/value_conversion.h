// Values between their three forms: the text of a task document, the typed VARIANT that WMI
// and the Broadcom library read and write, and the text of inventory rows and the result
// document. Nothing here throws on bad data: what cannot be converted gives 0, false or an
// empty value; AddResult alone raises the DOM's failures, as ComError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/variant.h"
#include "platform/xml_dom.h"
#include "support/property_schema.h"

namespace orbhelm {

class WmiConnection;

// The text of a value for an inventory column, escaped for a double-quoted attribute
// (EscapeAttribute): integers in decimal (or, as characters, the one character of their low
// 16 bits), a boolean as 1 or 0, a date as yyyy-mm-ddThh:mm:ss, a string without trailing
// blanks; an array as its elements' character texts up to the first empty one, so that
// character codes spell their string, escaped as one text. Anything else is empty.
std::u16string ValueText(const Variant& value, bool asCharacter = false);

// The value as a 32-bit integer: integer types cut to 32 bits (a boolean is -1 or 0), a string
// that is a decimal integer in range; none for anything else.
std::optional<int32_t> ValueToInt32(const Variant& value);

// True when an element of the array (as GetArrayElement hands it out) equals the value in
// type and value.
bool IsInArray(const Variant& array, const Variant& value);

// The task's text converted to a type name: "int" gives a VT_I4 of the text's leading
// integer, "bool" or "boolean" a VT_BOOL that is true for "true", anything else the text.
// Names ignore case.
Variant ConvertText(std::u16string_view text, std::u16string_view dataType);

// Converts a record's text value to what is written: a scalar of its wmiDataType, or for an
// array property the comma-separated pieces as an array of strings or of 32-bit integers.
void PrepareValue(PropertyRecord& record);

// Whether PrepareValue takes the record's text whole: for wmiDataType "int", the text (each
// comma-separated piece of an array) must be wholly a decimal number within the 32-bit range,
// where ConvertText would take "12abc" as 12 and "NaN" or a blank text as 0. True for other
// types, and for a value that is no text.
bool HoldsWholeNumbers(const PropertyRecord& record);

// Sets the record's textValue after a successful read of `value` when the record asks for one
// (invFormattedColumn): from its units, its own enumeration texts or the WMI class's
// ValueMap/Values qualifiers read through `connection`; a number is put before an enumeration
// text ("3 = Enabled").
void DeriveTextValue(PropertyRecord& record, WmiConnection& connection);

// The value in the readable unit of its unit group, as "1.50 KB": units cover half-open,
// contiguous ranges [previous maxSize, maxSize) of base units. Leaves textValue as it is
// where the unit, the number or a range is missing.
void FormatWithUnits(PropertyRecord& record, const PropertySchema* schema);

// Appends <result name= type= vartype= value=/> to `parent`. Throws ComError when the DOM
// fails.
void AddResult(std::u16string_view name, std::u16string_view typeName, int32_t vartype,
               const Variant& value, platform::XmlDomDocument& document,
               platform::XmlDomNode& parent);

}  // namespace orbhelm
