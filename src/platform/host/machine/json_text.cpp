/*
 * A strict JSON reader and an indented writer for nlohmann::ordered_json. QuickReader walks the
 * text once by pointer, recursing per container, and only answers yes or no: any fault returns
 * false with no message or position, leaving reports to the slower parser of ParseJson. Members
 * and elements gather on two stacks shared by all open containers and move into their container
 * when it closes, so each object or array is built at its final size. Writer appends to one
 * caller-owned string, two spaces per level, keeping each object's stored order.
 */
#include "platform/host/machine/json_text.h"

#include <charconv>
#include <iterator>
#include <unordered_set>

namespace orbhelm::platform::host {

namespace {

using json = nlohmann::ordered_json;

// Objects up to this size are checked for a name listed twice by comparing every pair.
constexpr size_t kPairwiseNameCheck = 8;

// Holds only a cursor, the end, the depth limit and the two stacks. A false from any step leaves
// the cursor where it stopped and the document partly built.
class QuickReader {
public:
    QuickReader(std::string_view text, size_t maxDepth)
        : at_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

    // Blanks may surround the value, but nothing else may follow it: "1 2" is refused.
    bool Document(json& document) {
        SkipBlanks();
        if (!Value(document, 0)) {
            return false;
        }
        SkipBlanks();
        return at_ == end_;
    }

private:
    // Dispatches on the first byte. Anything other than a container, a string or a literal's first
    // letter goes to Number, which refuses what is not a number. `depth` counts the containers
    // around the value.
    bool Value(json& value, size_t depth) {
        if (at_ == end_) {
            return false;
        }
        switch (*at_) {
            case '{':
                return Object(value, depth);
            case '[':
                return Array(value, depth);
            case '"': {
                ++at_;
                std::string text;
                if (!String(text)) {
                    return false;
                }
                value = std::move(text);
                return true;
            }
            case 't':
                return Literal("true", value, true);
            case 'f':
                return Literal("false", value, false);
            case 'n':
                return Literal("null", value, nullptr);
            default:
                return Number(value);
        }
    }

    template <typename T>
    bool Literal(std::string_view word, json& value, T literal) {
        if (static_cast<size_t>(end_ - at_) < word.size() ||
            std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        value = literal;
        return true;
    }

    // Members and elements wait on a stack of their own until their container ends, which then
    // takes them at its exact size: a name of a growing object would be copied at each growth.
    bool Object(json& value, size_t depth) {
        // The root is at depth 0, so maxDepth_ levels of containers are accepted and one more is
        // refused.
        if (depth >= maxDepth_) {
            return false;
        }
        ++at_;
        // first marks where this object's members begin on members_. Nested containers push above
        // it and have removed theirs again before this loop resumes.
        size_t first = members_.size();
        SkipBlanks();
        if (!Take('}')) {
            do {
                SkipBlanks();
                std::string name;
                // After a comma a name must follow, so a trailing comma as in {"a":1,} fails here.
                if (!Take('"') || !String(name)) {
                    return false;
                }
                SkipBlanks();
                if (!Take(':')) {
                    return false;
                }
                SkipBlanks();
                json member;
                if (!Value(member, depth + 1)) {
                    return false;
                }
                members_.emplace_back(std::move(name), std::move(member));
                SkipBlanks();
            } while (Take(','));
            if (!Take('}')) {
                return false;
            }
        }
        value = json::object();
        // Members move in through the underlying vector, skipping ordered_map's per-insert name
        // lookup. Duplicates are judged afterwards by NamesUnique over the finished object.
        auto& members = static_cast<json::object_t::Container&>(value.get_ref<json::object_t&>());
        members.reserve(members_.size() - first);
        for (size_t i = first; i < members_.size(); ++i) {
            members.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
        }
        // Cutting back to first returns the stack to the state the enclosing container left it in.
        members_.resize(first);
        return NamesUnique(members);
    }

    bool Array(json& value, size_t depth) {
        if (depth >= maxDepth_) {
            return false;
        }
        ++at_;
        // The same stack scheme as Object, using elements_, with no name check.
        size_t first = elements_.size();
        SkipBlanks();
        if (!Take(']')) {
            do {
                SkipBlanks();
                json element;
                if (!Value(element, depth + 1)) {
                    return false;
                }
                elements_.push_back(std::move(element));
                SkipBlanks();
            } while (Take(','));
            if (!Take(']')) {
                return false;
            }
        }
        value = json::array();
        auto& elements = value.get_ref<json::array_t&>();
        elements.reserve(elements_.size() - first);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(first), elements_.end(),
                  std::back_inserter(elements));
        elements_.resize(first);
        return true;
    }

    static bool NamesUnique(const json::object_t::Container& members) {
        // Up to kPairwiseNameCheck members, comparing every pair (at most 28 comparisons for 8)
        // avoids building a hash set. Larger objects use a set of views into the members' own
        // names, so no name is copied.
        if (members.size() <= kPairwiseNameCheck) {
            for (size_t i = 0; i < members.size(); ++i) {
                for (size_t k = i + 1; k < members.size(); ++k) {
                    if (members[i].first == members[k].first) {
                        return false;
                    }
                }
            }
            return true;
        }
        std::unordered_set<std::string_view> names;
        names.reserve(members.size());
        for (const auto& member : members) {
            if (!names.insert(member.first).second) {
                return false;
            }
        }
        return true;
    }

    // The rest of a string after its opening quote, decoded.
    bool String(std::string& text) {
        for (;;) {
            // Plain bytes are scanned as one run and appended at once. The run stops at a quote, a
            // backslash, a byte of 0x80 or more, or a control character; any control character,
            // NUL included, is a fault.
            const char* run = at_;
            while (at_ != end_ && IsPlain(static_cast<unsigned char>(*at_))) {
                ++at_;
            }
            text.append(run, at_);
            if (at_ == end_) {
                return false;
            }
            auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte == '\\') {
                ++at_;
                if (!Escape(text)) {
                    return false;
                }
            } else if (byte >= 0x80) {
                if (!Utf8Sequence(text)) {
                    return false;
                }
            } else {
                return false;  // a control character
            }
        }
    }

    static bool IsPlain(unsigned char byte) {
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    }

    bool Escape(std::string& text) {
        if (at_ == end_) {
            return false;
        }
        // Any other byte after the backslash fails. '/' may be escaped but need not be.
        char kind = *at_++;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                text.push_back(kind);
                return true;
            case 'b':
                text.push_back('\b');
                return true;
            case 'f':
                text.push_back('\f');
                return true;
            case 'n':
                text.push_back('\n');
                return true;
            case 'r':
                text.push_back('\r');
                return true;
            case 't':
                text.push_back('\t');
                return true;
            case 'u':
                return UnicodeEscape(text);
            default:
                return false;
        }
    }

    // \uXXXX, a surrogate pair as two of them, written as UTF-8.
    bool UnicodeEscape(std::string& text) {
        uint32_t unit = 0;
        if (!Hex4(unit)) {
            return false;
        }
        uint32_t codePoint = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(codePoint, text);
        return true;
    }

    // Shifts each digit into `unit`, which both callers set to 0 first. With fewer than four bytes
    // left it fails before reading any; 16 marks a byte that is not a hex digit.
    bool Hex4(uint32_t& unit) {
        if (end_ - at_ < 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            char c = *at_++;
            uint32_t digit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                             : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                                    : 16;
            if (digit == 16) {
                return false;
            }
            unit = unit << 4 | digit;
        }
        return true;
    }

    static void AppendUtf8(uint32_t codePoint, std::string& text) {
        // Example: U+00E9 takes the two-byte form, 0xC0 | 0xE9 >> 6 = 0xC3 and 0x80 | 0x29 = 0xA9.
        // UnicodeEscape passes at most 0x10FFFF and never a surrogate.
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            text.push_back(static_cast<char>(0xC0 | codePoint >> 6));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | codePoint >> 12));
            text.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | codePoint >> 18));
            text.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }

    // One well-formed UTF-8 sequence (Unicode's table of them: no overlong form, no surrogate,
    // nothing beyond U+10FFFF), copied as it stands.
    bool Utf8Sequence(std::string& text) {
        auto lead = static_cast<unsigned char>(*at_);
        size_t length = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are refused outright. Only the second byte's
        // range narrows: after 0xE0 at least 0xA0 (no overlong form), after 0xED at most 0x9F (no
        // surrogate), after 0xF0 at least 0x90, and after 0xF4 at most 0x8F (nothing above
        // U+10FFFF). Later bytes must lie from 0x80 to 0xBF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            secondLow = lead == 0xE0 ? 0xA0 : 0x80;
            secondHigh = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            secondLow = lead == 0xF0 ? 0x90 : 0x80;
            secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<size_t>(end_ - at_) < length) {
            return false;
        }
        for (size_t i = 1; i < length; ++i) {
            auto byte = static_cast<unsigned char>(at_[i]);
            unsigned char low = i == 1 ? secondLow : 0x80;
            unsigned char high = i == 1 ? secondHigh : 0xBF;
            if (byte < low || byte > high) {
                return false;
            }
        }
        text.append(at_, length);
        at_ += length;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?: an integer that fits 64 bits is one,
    // signed when negative; anything else is a double, read exactly.
    bool Number(json& value) {
        // start includes any minus sign, so from_chars sees the whole token.
        const char* start = at_;
        bool negative = Take('-');
        // A leading zero may not be followed by a digit: "01" fails, while "0", "0.5" and "-0"
        // pass.
        if (Take('0')) {
            if (at_ != end_ && IsDigit(*at_)) {
                return false;
            }
        } else if (!Digits()) {
            return false;
        }
        bool integer = true;
        if (Take('.')) {
            integer = false;
            if (!Digits()) {
                return false;
            }
        }
        if (Take('e') || Take('E')) {
            integer = false;
            // The exponent takes at most one sign, and the sign is optional.
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return false;
            }
        }
        if (integer) {
            // Negative integers go to int64 and the rest to uint64, so 18446744073709551615 stays
            // an exact integer. One that overflows its type, such as 2^64, falls through to the
            // double below. "-0" becomes a signed 0.
            if (negative) {
                int64_t number = 0;
                if (std::from_chars(start, at_, number).ec == std::errc()) {
                    value = number;
                    return true;
                }
            } else {
                uint64_t number = 0;
                if (std::from_chars(start, at_, number).ec == std::errc()) {
                    value = number;
                    return true;
                }
            }
        }
        double number = 0;
        // For example "1e400" is refused here.
        if (std::from_chars(start, at_, number).ec != std::errc()) {
            return false;  // beyond the range of a double, or too small for it
        }
        value = number;
        return true;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // True only when at least one digit was consumed.
    bool Digits() {
        const char* first = at_;
        while (at_ != end_ && IsDigit(*at_)) {
            ++at_;
        }
        return at_ != first;
    }

    bool Take(char c) {
        if (at_ != end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void SkipBlanks() {
        // Only JSON's four blanks are skipped; any other byte, a form feed for one, stays and
        // fails the next step.
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    const char* at_;
    const char* end_;
    size_t maxDepth_;
    // Shared by every object being read: each open object owns the stretch from the start it
    // recorded to the end.
    std::vector<std::pair<std::string, json>> members_;
    std::vector<json> elements_;
};

// Puts one member or element per line, indents two spaces per level and writes ": " after names.
// It adds no final newline; WriteJsonFile does.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void Value(const json& value, size_t indent) {
        switch (value.type()) {
            case json::value_t::object:
                return Object(value, indent);
            case json::value_t::array:
                return Array(value, indent);
            case json::value_t::string:
                return String(value.get_ref<const std::string&>());
            case json::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                return;
            case json::value_t::number_integer:
                return Integer(value.get<int64_t>());
            case json::value_t::number_unsigned:
                return Integer(value.get<uint64_t>());
            case json::value_t::null:
                out_ += "null";
                return;
            default:
                // Any other kind, doubles included, is written through nlohmann's dump.
                out_ += value.dump();  // doubles, in nlohmann's own shortest form
                return;
        }
    }

private:
    // Example: {"a":1} at indent 0 becomes "{\n  \"a\": 1\n}". An empty object stays "{}" on one
    // line.
    void Object(const json& value, size_t indent) {
        const auto& members = value.get_ref<const json::object_t&>();
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += "{\n";
        bool first = true;
        for (const auto& [name, member] : members) {
            if (!first) {
                out_ += ",\n";
            }
            first = false;
            out_.append(indent + 2, ' ');
            String(name);
            out_ += ": ";
            Value(member, indent + 2);
        }
        out_ += '\n';
        out_.append(indent, ' ');
        out_ += '}';
    }

    void Array(const json& value, size_t indent) {
        const auto& elements = value.get_ref<const json::array_t&>();
        if (elements.empty()) {
            out_ += "[]";
            return;
        }
        out_ += "[\n";
        bool first = true;
        for (const json& element : elements) {
            if (!first) {
                out_ += ",\n";
            }
            first = false;
            out_.append(indent + 2, ' ');
            Value(element, indent + 2);
        }
        out_ += '\n';
        out_.append(indent, ' ');
        out_ += ']';
    }

    template <typename Number>
    void Integer(Number number) {
        // 24 chars hold the longest 64-bit value: 20 digits unsigned, or a sign and 19 digits
        // signed.
        char digits[24];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
        out_.append(digits, end);
    }

    void String(const std::string& text) {
        auto needsEscape = [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
        };
        // A first pass classifies the text. Any byte of 0x80 or more sends it to nlohmann's dump,
        // ASCII needing no escape is copied between quotes, and anything else is written byte by
        // byte with escapes.
        bool ascii = true;
        bool plain = true;
        for (char c : text) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            plain = plain && !needsEscape(c);
        }
        if (!ascii) {
            // nlohmann checks every multi-byte sequence as it writes it.
            out_ += json(text).dump();
            return;
        }
        out_ += '"';
        if (plain) {
            out_ += text;
            out_ += '"';
            return;
        }
        for (char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        constexpr char kHex[] = "0123456789abcdef";
                        out_ += "\\u00";
                        out_ += kHex[c >> 4];
                        out_ += kHex[c & 0xF];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    std::string& out_;
};

}  // namespace

bool ReadJsonQuickly(std::string_view text, size_t maxDepth, nlohmann::ordered_json& document) {
    // A fresh reader per call. It returns true only when the whole text is one valid document
    // within maxDepth levels.
    return QuickReader(text, maxDepth).Document(document);
}

std::string WriteJsonText(const nlohmann::ordered_json& document) {
    std::string text;
    // Starts at indent 0, so the top container's closing bracket stands at column 1 with no
    // newline after it.
    Writer(text).Value(document, 0);
    return text;
}

}  // namespace orbhelm::platform::host
