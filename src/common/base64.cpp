/*
 * Converts bytes to and from Base64 text held in UTF-16 strings. Encoding packs each three input
 * bytes into a 24-bit group and emits four alphabet characters, padding a short last group with
 * '='; with kCrLfEvery64 a counter in `put` breaks the lines. Decoding folds each significant
 * character into a group that yields three bytes once four characters have arrived, then drops one
 * byte per padding character.
 */
#include "common/base64.h"

#include <algorithm>

namespace orbhelm {

namespace {

constexpr char16_t kAlphabet[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

// Maps a character to its 6-bit value in kAlphabet's order, or -1 for any other character, which
// Base64Decode turns into an error.
int SextetOf(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    if (c == u'+') {
        return 62;
    }
    if (c == u'/') {
        return 63;
    }
    return -1;
}

bool IsSkipped(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

std::u16string Base64Encode(std::span<const uint8_t> bytes, Base64Lines lines) {
    std::u16string text;
    size_t lineFill = 0;
    auto put = [&](char16_t c) {
        text.push_back(c);
        if (lines == Base64Lines::kCrLfEvery64 && ++lineFill == kLineLength) {
            text += u"\r\n";
            lineFill = 0;
        }
    };
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (count > 1) {
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        }
        if (count > 2) {
            group |= bytes[i + 2];
        }
        for (size_t k = 0; k < 4; ++k) {
            // A group of `count` bytes carries count + 1 sextets and the rest are '='; one byte
            // 0x4D gives group 0x4D0000, sextets 19 and 16, and so "TQ==".
            put(k <= count ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : u'=');
        }
    }
    // A last, partly filled line gets its CR LF here, so non-empty kCrLfEvery64 text ends in a
    // line break.
    if (lineFill != 0) {
        text += u"\r\n";
    }
    return text;
}

Status Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::vector<uint8_t> decoded;
    uint32_t group = 0;
    size_t inGroup = 0;
    size_t padding = 0;
    for (char16_t c : text) {
        if (IsSkipped(c)) {
            continue;
        }
        int sextet = 0;
        if (c == u'=') {
            // Padding stands only in the last two places of the last group.
            if (inGroup < 2) {
                return error::kInvalidData;
            }
            ++padding;
        } else {
            sextet = SextetOf(c);
            if (sextet < 0 || padding != 0) {
                return error::kInvalidData;
            }
        }
        // Each '=' shifts in a zero sextet so the group still fills to four; "TQ==" yields 0x4D,
        // 0x00, 0x00 before the resize below.
        group = group << 6 | static_cast<uint32_t>(sextet);
        if (++inGroup == 4) {
            decoded.push_back(static_cast<uint8_t>(group >> 16));
            decoded.push_back(static_cast<uint8_t>(group >> 8));
            decoded.push_back(static_cast<uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    if (inGroup != 0 || padding > 2) {
        return error::kInvalidData;
    }
    // Padding stood for zero sextets: it drops the bytes they made.
    decoded.resize(decoded.size() - padding);
    bytes = std::move(decoded);
    return error::kSuccess;
}

}  // namespace orbhelm
