// Numbers in texts, read and written the same way whatever the user's locale: as the C
// run-time reads a leading number (_wtoi, _wtoi64, wcstod in the "C" locale), and fixed-point
// texts with "." as the decimal point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbhelm {

// The decimal integer at the start of the text, after blanks and an optional sign; 0 when
// there is none. Values beyond the range are cut to its ends, as _wtoi64 does.
int64_t LeadingInteger(std::u16string_view text);
// The same within the 32-bit range, as _wtoi.
int32_t LeadingInteger32(std::u16string_view text);

// The decimal floating-point number at the start of the text, after blanks; 0 when there is
// none.
double LeadingDouble(std::u16string_view text);

// The whole text as a decimal floating-point number, blanks around it allowed; none when
// anything else is in it.
std::optional<double> WholeDouble(std::u16string_view text);

// The whole text as a decimal integer: an optional sign, then ASCII digits and nothing else
// (no blanks, point, exponent or radix prefix). None for any other text, and beyond the
// 64-bit range.
std::optional<int64_t> WholeDecimal(std::u16string_view text);

// The number with this many digits after the point (no point for 0 digits), as "%.*f" writes
// it; none when it needs more than `maxLength` characters or is not finite.
std::optional<std::u16string> FixedText(double number, int digits, size_t maxLength);

}  // namespace orbhelm
