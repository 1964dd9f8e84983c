/*
 * Converts and compares UTF-16 text. Case folding covers ASCII and Latin-1 only, code page 1252
 * goes both ways through one table, and UTF-8 goes both ways with ill-formed input turned into
 * U+FFFD. The UTF-8 paths share a word test that copies four code units or eight bytes at once
 * before falling back to one character at a time. ToUtf8 sizes its output in a first pass that
 * must count exactly what its second pass writes, while FromUtf8 allocates for the worst case and
 * trims.
 */
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orbhelm {

namespace {

// Code points of the bytes 0x80-0x9F in code page 1252; the undefined bytes map to themselves,
// as Windows maps them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Written for each lone surrogate, each bad UTF-8 lead byte and each sequence that fails
// validation.
constexpr char16_t kReplacement = 0xFFFD;

// The code point that begins at `i`, a surrogate pair taken whole and a lone surrogate as
// U+FFFD; `i` moves past it.
char32_t NextCodePoint(std::u16string_view text, size_t& i) {
    // A high surrogate at the end of the text, or before anything but a low one, falls through to
    // U+FFFD; D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

// U+FFFD counts 3 like any code point below 0x10000, matching what the second pass writes for it.
size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Runs of ASCII, most of every document, are tested a word at a time.
constexpr size_t kUnitsPerWord = sizeof(uint64_t) / sizeof(char16_t);

// memcpy puts no alignment demand on the pointer; a unit is ASCII only when its bits 7-15 are
// clear, and the mask tests all four 16-bit lanes at once.
bool AreAsciiUnits(const char16_t* units) {
    uint64_t word = 0;
    std::memcpy(&word, units, sizeof(word));
    return (word & 0xFF80FF80FF80FF80U) == 0;
}

bool AreAsciiBytes(const char* bytes) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return (word & 0x8080808080808080U) == 0;
}

}  // namespace

char16_t ToUpper(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 0x20);
    }
    // Latin-1 small letters shift down by 0x20 as ASCII ones do, except 0xF7, the division sign;
    // 0xDF lies below this range and stays.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<char16_t>(c - 0x20);
    }
    // The capital of 0xFF lies outside Latin-1, at U+0178.
    if (c == 0xFF) {
        return 0x178;
    }
    return c;
}

std::u16string ToUpper(std::u16string_view text) {
    std::u16string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char16_t c) { return ToUpper(c); });
    return upper;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // Comparing sizes first is enough, because ToUpper maps one unit to one unit.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return ToUpper(x) == ToUpper(y); });
}

bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view part) {
    // An empty part is always found.
    return ToUpper(text).find(ToUpper(part)) != std::u16string::npos;
}

std::u16string WidenAnsi(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (char byte : bytes) {
        auto b = static_cast<unsigned char>(byte);
        // Bytes below 0x80 and from 0xA0 up are the same code points as in Latin-1, so only
        // 0x80-0x9F need the table.
        wide.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t{b});
    }
    return wide;
}

std::optional<std::string> NarrowAnsi(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        // The table holds the undefined bytes as themselves, so U+0081 narrows back to 0x81; any
        // other character outside Latin-1 fails the whole text.
        const auto* high = std::find(kCp1252High.begin(), kCp1252High.end(), c);
        if (high == kCp1252High.end()) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(0x80 + (high - kCp1252High.begin())));
    }
    return bytes;
}

// Two passes, the first for the exact length: texts of whole documents pass here, and the
// bytes are written in place without growing the string.
std::string ToUtf8(std::u16string_view text) {
    const size_t size = text.size();
    size_t length = 0;
    for (size_t i = 0; i < size;) {
        // The word test needs four units left, so the last one to three units take the per-unit
        // paths.
        if (i + kUnitsPerWord <= size && AreAsciiUnits(text.data() + i)) {
            length += kUnitsPerWord;
            i += kUnitsPerWord;
        } else if (text[i] < 0x80) {
            ++length;
            ++i;
        } else {
            length += Utf8Length(NextCodePoint(text, i));
        }
    }
    // Filled to the exact count from the first pass, so both passes must treat every unit the same
    // way.
    std::string out(length, '\0');
    char* written = out.data();
    for (size_t i = 0; i < size;) {
        if (i + kUnitsPerWord <= size && AreAsciiUnits(text.data() + i)) {
#pragma GCC unroll 4
            for (size_t k = 0; k < kUnitsPerWord; ++k) {
                written[k] = static_cast<char>(text[i + k]);
            }
            written += kUnitsPerWord;
            i += kUnitsPerWord;
            continue;
        }
        if (text[i] < 0x80) {
            *written++ = static_cast<char>(text[i++]);
            continue;
        }
        const char32_t c = NextCodePoint(text, i);
        // The lead byte carries the top bits, each continuation byte six more, and the shared last
        // byte below ends the sequence; U+00E9 gives C3 A9.
        if (c < 0x800) {
            *written++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *written++ = static_cast<char>(0xE0 | (c >> 12));
            *written++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *written++ = static_cast<char>(0xF0 | (c >> 18));
            *written++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *written++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *written++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// No byte gives more than one code unit (four give two), so the text's length is room enough.
std::u16string FromUtf8(std::string_view text) {
    constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Each byte yields at most one unit, and four bytes yield two, so text.size() units always
    // suffice.
    std::u16string out(text.size(), u'\0');
    char16_t* written = out.data();
    size_t i = 0;
    while (i < text.size()) {
        if (i + sizeof(uint64_t) <= text.size() && AreAsciiBytes(text.data() + i)) {
#pragma GCC unroll 8
            for (size_t k = 0; k < sizeof(uint64_t); ++k) {
                written[k] = static_cast<char16_t>(text[i + k]);
            }
            written += sizeof(uint64_t);
            i += sizeof(uint64_t);
            continue;
        }
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            *written++ = lead;
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t c = lead;
        // Lead patterns 110xxxxx, 1110xxxx and 11110xxx set the continuation count; a stray
        // continuation byte or a byte from 0xF8 up gets U+FFFD.
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            *written++ = kReplacement;
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text, so a truncated sequence fails.
        bool valid = i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong forms by the minimum for each length (C0 80 decodes to 0, below 0x80),
        // values above U+10FFFF and encoded surrogates. Only the lead byte is consumed, so the
        // bytes after it are examined again and each stray continuation byte gives one U+FFFD.
        if (!valid || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            *written++ = kReplacement;
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair: 0x1F600 gives D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            *written++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *written++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *written++ = static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    // Trims the unused tail of the worst-case allocation.
    out.resize(static_cast<size_t>(written - out.data()));
    return out;
}

std::u16string_view UpToNul(std::u16string_view text) {
    // find gives npos when there is no NUL, and min turns that into the whole length.
    return text.substr(0, std::min(text.find(u'\0'), text.size()));
}

bool IsBracedGuid(std::u16string_view text) {
    // Underscores mark hex-digit places in either case; braces and hyphens must match exactly, 38
    // characters in all.
    constexpr std::u16string_view kForm = u"{________-____-____-____-____________}";
    if (text.size() != kForm.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (kForm[i] == u'_' ? !hex : c != kForm[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace orbhelm
