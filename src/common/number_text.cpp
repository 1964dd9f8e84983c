/*
 * Reads and writes numbers in UTF-16 text without regard to locale. The leading readers skip
 * blanks and stop at the first character that does not fit, while the whole-text readers reject
 * anything left over. Floating-point reading copies the leading run of ASCII number characters
 * into a narrow string and hands it to std::from_chars, which never consults the locale. Integer
 * reading accumulates digits itself and saturates or rejects at the 64-bit ends.
 */
#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace orbhelm {

namespace {

// Space plus tab through carriage return, the C isspace set.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view SkipBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// The ASCII characters at the start of the text that a number can be made of.
std::string NumberCharacters(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // Only a filter: "1e+5-" is copied whole and ParseDouble decides how much of it forms the
        // number.
        bool numeric = (c >= u'0' && c <= u'9') || c == u'.' || c == u'+' || c == u'-' ||
                       c == u'e' || c == u'E';
        if (!numeric) {
            break;
        }
        ascii.push_back(static_cast<char>(c));
    }
    return ascii;
}

// The longest number at the start of `ascii`, and how many characters it took.
double ParseDouble(const std::string& ascii, size_t& used) {
    // from_chars does not accept a leading '+', so the sign is stepped over here and applied at
    // the end.
    size_t sign = !ascii.empty() && (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
    double number = 0;
    auto [end, error] = std::from_chars(ascii.data() + sign, ascii.data() + ascii.size(), number,
                                        std::chars_format::general);
    // Nothing parsed gives used 0 even after a sign, so "-" or "+x" reads as no number.
    if (end == ascii.data() + sign) {
        used = 0;
        return 0;
    }
    used = static_cast<size_t>(end - ascii.data());
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the number unset; the C run-time gives infinity or zero.
        std::string_view taken(ascii.data(), used);
        size_t exponent = taken.find_first_of("eE");
        // An out-of-range value with a minus after the exponent underflowed: "1e-400" gives 0 and
        // "1e400" gives infinity, with the sign applied afterwards.
        bool tiny = exponent != std::string_view::npos &&
                    taken.find('-', exponent) != std::string_view::npos;
        number = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return sign == 1 && ascii[0] == '-' ? -number : number;
}

}  // namespace

int64_t LeadingInteger(std::u16string_view text) {
    text = SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // The negative limit is one larger, so "-9223372036854775808" reaches the minimum, and 0 -
    // magnitude wraps to it.
    uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        auto digit = static_cast<uint64_t>(c - u'0');
        // Once a step would pass the limit the value stays there, and later digits are still
        // consumed, so "99999999999999999999" gives the maximum.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t LeadingInteger32(std::u16string_view text) {
    int64_t number = LeadingInteger(text);
    // Clamps rather than truncates the bits, so "3000000000" gives the 32-bit maximum.
    return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

double LeadingDouble(std::u16string_view text) {
    size_t used = 0;
    return ParseDouble(NumberCharacters(SkipBlanks(text)), used);
}

std::optional<double> WholeDouble(std::u16string_view text) {
    text = SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    std::string ascii = NumberCharacters(text);
    size_t used = 0;
    double number = ParseDouble(ascii, used);
    // Each ASCII character taken came from one code unit, so used equals text.size() only when
    // every character formed the number; "1.5x" and "1.5e" both fail.
    if (used == 0 || used != text.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<int64_t> WholeDecimal(std::u16string_view text) {
    // Unlike LeadingInteger, no blanks are skipped.
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        auto digit = static_cast<uint64_t>(c - u'0');
        // Overflow is rejected here, not clamped; the same asymmetric limit still admits the
        // 64-bit minimum.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<std::u16string> FixedText(double number, int digits, size_t maxLength) {
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, digits);
    size_t length = static_cast<size_t>(end - buffer);
    // Fixed notation writes no exponent, so a large magnitude such as 1e300 needs over 300 digits
    // and to_chars reports an error for the 64-byte buffer; maxLength counts sign and point too,
    // e.g. -1.5 with 2 digits is "-1.50", five characters.
    if (error != std::errc() || length > maxLength) {
        return std::nullopt;
    }
    return std::u16string(buffer, end);
}

}  // namespace orbhelm
