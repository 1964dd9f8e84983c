/*
 * Builds text from a printf-style format and a list of FormatArg values, for a caller buffer of
 * bufferSize characters including its terminator. FormatV copies plain characters and parses each
 * '%' directive; its type picks NumberOf, StringOf or DigitsOf to make the value text, and Measure
 * fits width and precision to the room left. maxlen tracks that room across all directives,
 * keeping one slot for the terminator, and arguments are consumed in order, one per directive of
 * known type.
 */
#include "common/format.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace orbhelm {

// A null pointer gives an empty view with isNull set, so it prints as "(null)".
FormatArg::FormatArg(const char16_t* text)
    : kind_(Kind::WideText),
      null_(text == nullptr),
      wide_(text == nullptr ? std::u16string_view() : std::u16string_view(text)) {}

FormatArg::FormatArg(const std::u16string& text) : kind_(Kind::WideText), wide_(text) {}

FormatArg::FormatArg(std::u16string_view text) : kind_(Kind::WideText), wide_(text) {}

FormatArg::FormatArg(const char* text)
    : kind_(Kind::NarrowText),
      null_(text == nullptr),
      narrow_(text == nullptr ? std::string_view() : std::string_view(text)) {}

FormatArg::FormatArg(const std::string& text) : kind_(Kind::NarrowText), narrow_(text) {}

namespace {

enum Flags : unsigned {
    kLeftAlign = 1,
    kPrefixHex = 2,
    kZeroPad = 4,
    kLong = 8,
    kShort = 16,
    kWide = 32,
    kUpperHex = 64,
    kI64 = 128,
};

enum class Type { WideChar, Char, WideString, String, Signed, Unsigned, Hex, Unknown };

// After Measure, precision holds the count of characters the value fills, not the number written
// in the format.
struct Directive {
    unsigned flags = 0;
    size_t width = 0;
    size_t precision = 0;
    Type type = Type::Unknown;
};

// Parses the directive after '%'; returns how many characters it used. An unknown type
// character is not used: it is then copied as ordinary text.
size_t ParseDirective(std::u16string_view f, Directive& directive) {
    // Each flag is tested once in the fixed order '-', '#', '0', so only flags written in that
    // order are seen.
    size_t p = 0;
    auto at = [&](size_t i) { return i < f.size() ? f[i] : u'\0'; };
    if (at(p) == u'-') {
        directive.flags |= kLeftAlign;
        ++p;
    }
    if (at(p) == u'#') {
        directive.flags |= kPrefixHex;
        ++p;
    }
    if (at(p) == u'0') {
        directive.flags |= kZeroPad;
        ++p;
    }
    while (at(p) >= u'0' && at(p) <= u'9') {
        directive.width = std::min<size_t>(directive.width * 10 + (at(p++) - u'0'), 1u << 20);
    }
    if (at(p) == u'.') {
        ++p;
        while (at(p) >= u'0' && at(p) <= u'9') {
            directive.precision =
                std::min<size_t>(directive.precision * 10 + (at(p++) - u'0'), 1u << 20);
        }
    }
    if (at(p) == u'l') {
        directive.flags |= kLong;
        ++p;
    } else if (at(p) == u'h') {
        directive.flags |= kShort;
        ++p;
    } else if (at(p) == u'w') {
        directive.flags |= kWide;
        ++p;
    } else if (at(p) == u'I' && at(p + 1) == u'6' && at(p + 2) == u'4') {
        directive.flags |= kI64;
        p += 3;
    }
    switch (at(p)) {
        case u'c':
            directive.type = (directive.flags & kShort) ? Type::Char : Type::WideChar;
            break;
        case u'C':
            directive.type = (directive.flags & kLong) ? Type::WideChar : Type::Char;
            break;
        case u'd':
        case u'i':
            directive.type = Type::Signed;
            break;
        case u's':
            // Under s only h without w selects narrow text; under S narrow is the default unless l
            // or w is given.
            directive.type = ((directive.flags & kShort) && !(directive.flags & kWide))
                                 ? Type::String
                                 : Type::WideString;
            break;
        case u'S':
            directive.type = (directive.flags & (kLong | kWide)) ? Type::WideString : Type::String;
            break;
        case u'u':
            directive.type = Type::Unsigned;
            break;
        case u'X':
            directive.flags |= kUpperHex;
            directive.type = Type::Hex;
            break;
        case u'x':
            directive.type = Type::Hex;
            break;
        default:
            directive.type = Type::Unknown;
            return p;
    }
    return p + 1;
}

uint64_t NumberOf(const FormatArg* arg, const Directive& directive) {
    // A missing argument or a text argument reads as 0.
    if (arg == nullptr || arg->kind() != FormatArg::Kind::Number) {
        return 0;
    }
    if (directive.flags & kI64) {
        return arg->bits();
    }
    // Without I64 only the low 32 bits count, sign-extended for d and i: bits 0xFFFFFFFF print -1
    // under %d and 4294967295 under %u.
    auto low = static_cast<uint32_t>(arg->bits());
    if (directive.type == Type::Signed) {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)));
    }
    return low;
}

// At most `room` characters: no more fit in the buffer, and an argument may be a whole
// document.
std::u16string StringOf(const FormatArg* arg, size_t room) {
    static constexpr char16_t kNull[] = u"(null)";
    // Missing and numeric arguments print as "(null)" too.
    if (arg == nullptr || arg->kind() == FormatArg::Kind::Number || arg->isNull()) {
        return kNull;
    }
    if (arg->kind() == FormatArg::Kind::WideText) {
        return std::u16string(UpToNul(arg->wide().substr(0, room)));
    }
    std::string_view narrow = arg->narrow().substr(0, room);
    // Narrow text is cut to `room` and then at its first NUL before WidenAnsi sees it.
    return WidenAnsi(narrow.substr(0, std::min(narrow.find('\0'), narrow.size())));
}

std::u16string DigitsOf(uint64_t number, const Directive& directive) {
    const char* digits = (directive.flags & kUpperHex) ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = directive.type == Type::Hex ? 16 : 10;
    std::u16string out;
    if (directive.type == Type::Signed && static_cast<int64_t>(number) < 0) {
        out.push_back(u'-');
        // Unsigned 0 - number gives the magnitude, also for the most negative value, whose
        // negation does not fit int64_t.
        number = 0 - number;
    }
    std::u16string reversed;
    // A do-while so that zero still yields the digit "0"; digits come lowest first and are
    // reversed below.
    do {
        reversed.push_back(static_cast<char16_t>(digits[number % base]));
        number /= base;
    } while (number != 0);
    out.append(reversed.rbegin(), reversed.rend());
    return out;
}

// Lengths and padding of one directive; `room` is what the buffer has left without the
// terminator. Sets directive.precision to the count of characters (or digits) the value fills.
size_t Measure(Directive& directive, const std::u16string& value, size_t room) {
    if (directive.flags & kLeftAlign) {
        // With '-' the '0' flag is dropped, so any padding is spaces after the value.
        directive.flags &= ~kZeroPad;
    }
    directive.width = std::min(directive.width, room);
    size_t len = 0;
    switch (directive.type) {
        case Type::WideChar:
        case Type::Char:
            return directive.precision = 1;
        case Type::WideString:
        case Type::String:
            // Precision 0 means the whole string; otherwise it caps the copy, so %.3s of "abcdef"
            // gives "abc".
            len = directive.precision == 0 ? value.size()
                                           : std::min(value.size(), directive.precision);
            return directive.precision = std::min(len, room);
        case Type::Signed:
        case Type::Unsigned:
        case Type::Hex:
            len = value.size();
            break;
        case Type::Unknown:
            return 0;
    }
    len = std::min(len, room);
    // For numbers precision is a minimum length counting any '-', and zero padding raises it to
    // the width: %05d of -42 has len 3, precision 3 then 5, and prints "-0042".
    directive.precision = std::min(std::max(directive.precision, len), room);
    if ((directive.flags & kZeroPad) && directive.width > directive.precision) {
        directive.precision = directive.width;
    }
    if (directive.flags & kPrefixHex) {
        // The 2 for "0x" is added after precision is set, so zero padding does not count it.
        len += 2;
    }
    return len;
}

}  // namespace

std::u16string FormatV(std::u16string_view format, std::span<const FormatArg> args,
                       size_t bufferSize) {
    std::u16string out;
    // bufferSize counts the terminator; 0 is treated as 1, which leaves room for no characters.
    size_t maxlen = std::max<size_t>(bufferSize, 1);
    size_t next = 0;
    size_t i = 0;
    auto at = [&](size_t k) { return k < format.size() ? format[k] : u'\0'; };
    // at() gives NUL past the end, so the format ends at its end or an embedded NUL; the loop
    // stops once only the terminator's slot is left.
    while (at(i) != u'\0' && maxlen > 1) {
        if (at(i) != u'%') {
            out.push_back(format[i++]);
            --maxlen;
            continue;
        }
        ++i;
        if (at(i) == u'%') {
            out.push_back(format[i++]);
            --maxlen;
            continue;
        }
        Directive directive;
        // The clamp covers a trailing '%', which parses as an unknown directive of no characters,
        // and the loop then ends.
        i += ParseDirective(format.substr(std::min(i, format.size())), directive);

        const FormatArg* arg = nullptr;
        if (directive.type != Type::Unknown) {
            // next advances even past the last argument; a directive without one gets nullptr,
            // read as 0 or "(null)".
            arg = next < args.size() ? &args[next] : nullptr;
            ++next;
        }
        std::u16string value;
        switch (directive.type) {
            case Type::WideChar:
                value.push_back(static_cast<char16_t>(NumberOf(arg, directive)));
                break;
            case Type::Char: {
                char byte = static_cast<char>(NumberOf(arg, directive));
                value = WidenAnsi(std::string_view(&byte, 1));
                break;
            }
            case Type::WideString:
            case Type::String:
                value = StringOf(arg, maxlen - 1);
                break;
            case Type::Signed:
            case Type::Unsigned:
            case Type::Hex:
                value = DigitsOf(NumberOf(arg, directive), directive);
                break;
            case Type::Unknown:
                break;
        }

        size_t len = Measure(directive, value, maxlen - 1);
        auto pad = [&](char16_t c, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k, --maxlen) {
                out.push_back(c);
            }
        };
        if (!(directive.flags & kLeftAlign)) {
            pad(u' ', directive.precision, directive.width);
        }
        switch (directive.type) {
            case Type::WideChar:
            case Type::Char:
                out.push_back(value[0]);
                break;
            case Type::WideString:
            case Type::String:
                out.append(value, 0, len);
                break;
            case Type::Hex:
            case Type::Signed:
            case Type::Unsigned: {
                // The prefix needs more than three slots left; it uses two, and len drops back to
                // the digit count.
                if (directive.type == Type::Hex && (directive.flags & kPrefixHex) && maxlen > 3) {
                    out.push_back(u'0');
                    out.push_back((directive.flags & kUpperHex) ? u'X' : u'x');
                    maxlen -= 2;
                    len -= 2;
                }
                size_t sign = 0;
                // The sign goes ahead of the zero padding, so zeros fall between '-' and the
                // digits; its slot is charged with len below.
                if (directive.type != Type::Unsigned && value[0] == u'-') {
                    out.push_back(u'-');
                    sign = 1;
                }
                pad(u'0', len, directive.precision);
                out.append(value, sign, len > sign ? len - sign : 0);
                break;
            }
            case Type::Unknown:
                continue;
        }
        if (directive.flags & kLeftAlign) {
            pad(u' ', directive.precision, directive.width);
        }
        // The value's len is charged to maxlen once it is written; padding was charged as it went.
        maxlen = maxlen > len ? maxlen - len : 0;
    }
    // The result is a C string: it ends at the first NUL (a %c of 0 writes one).
    out.resize(std::min({out.size(), UpToNul(out).size(), std::max<size_t>(bufferSize, 1) - 1}));
    return out;
}

}  // namespace orbhelm
