#include "common/format.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace orbhelm {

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

struct Spec {
    unsigned flags = 0;
    size_t width = 0;
    size_t precision = 0;
    Type type = Type::Unknown;
};

// Parses the directive after '%'; returns how many characters it used. An unknown type
// character is not used: it is then copied as ordinary text.
size_t ParseSpec(std::u16string_view f, Spec& spec) {
    size_t p = 0;
    auto at = [&](size_t i) { return i < f.size() ? f[i] : u'\0'; };
    if (at(p) == u'-') {
        spec.flags |= kLeftAlign;
        ++p;
    }
    if (at(p) == u'#') {
        spec.flags |= kPrefixHex;
        ++p;
    }
    if (at(p) == u'0') {
        spec.flags |= kZeroPad;
        ++p;
    }
    while (at(p) >= u'0' && at(p) <= u'9') {
        spec.width = std::min<size_t>(spec.width * 10 + (at(p++) - u'0'), 1u << 20);
    }
    if (at(p) == u'.') {
        ++p;
        while (at(p) >= u'0' && at(p) <= u'9') {
            spec.precision = std::min<size_t>(spec.precision * 10 + (at(p++) - u'0'), 1u << 20);
        }
    }
    if (at(p) == u'l') {
        spec.flags |= kLong;
        ++p;
    } else if (at(p) == u'h') {
        spec.flags |= kShort;
        ++p;
    } else if (at(p) == u'w') {
        spec.flags |= kWide;
        ++p;
    } else if (at(p) == u'I' && at(p + 1) == u'6' && at(p + 2) == u'4') {
        spec.flags |= kI64;
        p += 3;
    }
    switch (at(p)) {
        case u'c':
            spec.type = (spec.flags & kShort) ? Type::Char : Type::WideChar;
            break;
        case u'C':
            spec.type = (spec.flags & kLong) ? Type::WideChar : Type::Char;
            break;
        case u'd':
        case u'i':
            spec.type = Type::Signed;
            break;
        case u's':
            spec.type =
                ((spec.flags & kShort) && !(spec.flags & kWide)) ? Type::String : Type::WideString;
            break;
        case u'S':
            spec.type = (spec.flags & (kLong | kWide)) ? Type::WideString : Type::String;
            break;
        case u'u':
            spec.type = Type::Unsigned;
            break;
        case u'X':
            spec.flags |= kUpperHex;
            spec.type = Type::Hex;
            break;
        case u'x':
            spec.type = Type::Hex;
            break;
        default:
            spec.type = Type::Unknown;
            return p;
    }
    return p + 1;
}

uint64_t NumberOf(const FormatArg* arg, const Spec& spec) {
    if (arg == nullptr || arg->kind() != FormatArg::Kind::Number) {
        return 0;
    }
    if (spec.flags & kI64) {
        return arg->bits();
    }
    auto low = static_cast<uint32_t>(arg->bits());
    if (spec.type == Type::Signed) {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)));
    }
    return low;
}

std::u16string StringOf(const FormatArg* arg) {
    static constexpr char16_t kNull[] = u"(null)";
    if (arg == nullptr || arg->kind() == FormatArg::Kind::Number || arg->isNull()) {
        return kNull;
    }
    if (arg->kind() == FormatArg::Kind::WideText) {
        return std::u16string(UpToNul(arg->wide()));
    }
    std::string_view narrow = arg->narrow();
    return WidenAnsi(narrow.substr(0, std::min(narrow.find('\0'), narrow.size())));
}

std::u16string DigitsOf(uint64_t number, const Spec& spec) {
    const char* digits = (spec.flags & kUpperHex) ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = spec.type == Type::Hex ? 16 : 10;
    std::u16string out;
    if (spec.type == Type::Signed && static_cast<int64_t>(number) < 0) {
        out.push_back(u'-');
        number = 0 - number;
    }
    std::u16string reversed;
    do {
        reversed.push_back(static_cast<char16_t>(digits[number % base]));
        number /= base;
    } while (number != 0);
    out.append(reversed.rbegin(), reversed.rend());
    return out;
}

// Lengths and padding of one directive; `room` is what the buffer has left without the
// terminator. Sets spec.precision to the count of characters (or digits) the value fills.
size_t Measure(Spec& spec, const std::u16string& value, size_t room) {
    if (spec.flags & kLeftAlign) {
        spec.flags &= ~kZeroPad;
    }
    spec.width = std::min(spec.width, room);
    size_t len = 0;
    switch (spec.type) {
        case Type::WideChar:
        case Type::Char:
            return spec.precision = 1;
        case Type::WideString:
        case Type::String:
            len = spec.precision == 0 ? value.size() : std::min(value.size(), spec.precision);
            return spec.precision = std::min(len, room);
        case Type::Signed:
        case Type::Unsigned:
        case Type::Hex:
            len = value.size();
            break;
        case Type::Unknown:
            return 0;
    }
    len = std::min(len, room);
    spec.precision = std::min(std::max(spec.precision, len), room);
    if ((spec.flags & kZeroPad) && spec.width > spec.precision) {
        spec.precision = spec.width;
    }
    if (spec.flags & kPrefixHex) {
        len += 2;
    }
    return len;
}

}  // namespace

std::u16string FormatV(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    size_t maxlen = kFormatBufferSize;
    size_t next = 0;
    size_t i = 0;
    auto at = [&](size_t k) { return k < format.size() ? format[k] : u'\0'; };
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
        Spec spec;
        i += ParseSpec(format.substr(std::min(i, format.size())), spec);

        const FormatArg* arg = nullptr;
        if (spec.type != Type::Unknown) {
            arg = next < args.size() ? &args[next] : nullptr;
            ++next;
        }
        std::u16string value;
        switch (spec.type) {
            case Type::WideChar:
                value.push_back(static_cast<char16_t>(NumberOf(arg, spec)));
                break;
            case Type::Char: {
                char byte = static_cast<char>(NumberOf(arg, spec));
                value = WidenAnsi(std::string_view(&byte, 1));
                break;
            }
            case Type::WideString:
            case Type::String:
                value = StringOf(arg);
                break;
            case Type::Signed:
            case Type::Unsigned:
            case Type::Hex:
                value = DigitsOf(NumberOf(arg, spec), spec);
                break;
            case Type::Unknown:
                break;
        }

        size_t len = Measure(spec, value, maxlen - 1);
        auto pad = [&](char16_t c, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k, --maxlen) {
                out.push_back(c);
            }
        };
        if (!(spec.flags & kLeftAlign)) {
            pad(u' ', spec.precision, spec.width);
        }
        switch (spec.type) {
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
                if (spec.type == Type::Hex && (spec.flags & kPrefixHex) && maxlen > 3) {
                    out.push_back(u'0');
                    out.push_back((spec.flags & kUpperHex) ? u'X' : u'x');
                    maxlen -= 2;
                    len -= 2;
                }
                size_t sign = 0;
                if (spec.type != Type::Unsigned && value[0] == u'-') {
                    out.push_back(u'-');
                    sign = 1;
                }
                pad(u'0', len, spec.precision);
                out.append(value, sign, len > sign ? len - sign : 0);
                break;
            }
            case Type::Unknown:
                continue;
        }
        if (spec.flags & kLeftAlign) {
            pad(u' ', spec.precision, spec.width);
        }
        maxlen = maxlen > len ? maxlen - len : 0;
    }
    // The result is a C string: it ends at the first NUL (a %c of 0 writes one).
    out.resize(std::min({out.size(), UpToNul(out).size(), kFormatBufferSize - 1}));
    return out;
}

}  // namespace orbhelm
