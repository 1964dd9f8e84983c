/*
 * Computes MD5 digests in pieces. Update copies bytes into a 64-byte pending block and runs the
 * compression step on each block it fills. Final pads the message, appends its bit length, reads
 * the four state words out as 16 bytes and then resets the object. All three share the chaining
 * state, the pending block and the running byte count; the count decides both where the next byte
 * lands and when padding stops.
 */
#include "common/md5.h"

#include <algorithm>
#include <bit>

namespace orbhelm {

namespace {

// The chaining state RFC 1321 starts from; Final restores it by assigning a fresh object.
constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr uint8_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

}  // namespace

Md5::Md5() : state_(kInitialState) {}

void Md5::Update(std::span<const uint8_t> bytes) {
    // The pending fill comes from the running count, so no separate index is kept: after 70 bytes,
    // 6 are pending and the next 58 complete a block.
    size_t filled = length_ % 64;
    length_ += bytes.size();
    while (!bytes.empty()) {
        size_t take = std::min(bytes.size(), 64 - filled);
        std::copy_n(bytes.begin(), take, pending_.begin() + filled);
        bytes = bytes.subspan(take);
        filled += take;
        if (filled == 64) {
            Block(pending_.data());
            filled = 0;
        }
    }
}

Md5Digest Md5::Final() {
    // Taken before padding, because the padding goes through Update, which keeps adding to
    // length_.
    uint64_t bitLength = length_ * 8;
    const uint8_t one = 0x80;
    Update({&one, 1});
    const uint8_t zero = 0;
    // Stops at 56 so that the 8 length bytes end the block at 64: with 55 bytes fed the 0x80 alone
    // reaches 56, while with 56 fed a whole extra block follows.
    while (length_ % 64 != 56) {
        Update({&zero, 1});
    }
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) {
        lengthBytes[i] = static_cast<uint8_t>(bitLength >> (8 * i));
    }
    Update(lengthBytes);
    Md5Digest digest;
    // Each state word gives four bytes, low byte first, so digest byte 5 is bits 8-15 of
    // state_[1].
    for (size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    }
    *this = Md5();
    return digest;
}

Md5Digest Md5::Of(std::span<const uint8_t> bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.Final();
}

void Md5::Block(const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = static_cast<uint32_t>(block[4 * i]) |
                   static_cast<uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(block[4 * i + 2]) << 16 |
                   static_cast<uint32_t>(block[4 * i + 3]) << 24;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int word;
        // The four groups of 16 steps differ in their boolean function and in the order in which
        // they read the message words.
        if (i < 16) {
            f = (b & c) | (~b & d);
            word = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            word = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            word = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            word = (7 * i) % 16;
        }
        uint32_t rotated = std::rotl(a + f + kSines[i] + words[word], kShifts[i]);
        // The registers shift one place each step; 64 is a multiple of four, so each ends where
        // its state word is added back.
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

}  // namespace orbhelm
