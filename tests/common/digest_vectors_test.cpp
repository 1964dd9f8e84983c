// MD5, CRC-32, RC4 and Base64 against their published vectors (RFC 1321, IEEE 802.3 check
// values, the common RC4 vectors, RFC 4648).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/base64_cases.h"
#include "common/crc32.h"
#include "common/md5.h"
#include "common/rc4.h"
#include "common/text.h"

namespace orbhelm {
namespace {

// Views the characters as bytes without copying; the view is valid only as long as the string it
// was made from.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Lowercase hex, high nibble first, two digits per byte (0xAB gives "ab"), the form the published
// vectors use.
std::string Hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

TEST(Md5, Rfc1321Suite) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Hex(Md5::Of(Bytes(text))), digest) << text;
    }
}

// The splits fall on either side of the 64-byte block edges, among them 55 and 56, the lengths
// where MD5 padding and its 8-byte length do and do not still fit in one block.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
    std::string text(200, 'x');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    Md5Digest whole = Md5::Of(Bytes(text));
    for (size_t split : {0, 1, 55, 56, 63, 64, 65, 128, 199}) {
        Md5 md5;
        md5.Update(Bytes(text).first(split));
        md5.Update(Bytes(text).subspan(split));
        EXPECT_EQ(md5.Final(), whole) << split;
        // Final also resets the object, so a second Final with no further Update gives the digest
        // of empty input.
        EXPECT_EQ(md5.Final(), Md5::Of({})) << "starts afresh";
    }
}

TEST(Crc32, CheckValues) {
    EXPECT_EQ(Crc32(Bytes("")), 0u);
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    // The second argument carries a running CRC forward, so "1234" then "56789" gives the CRC of
    // "123456789".
    EXPECT_EQ(Crc32(Bytes("56789"), Crc32(Bytes("1234"))), 0xCBF43926u);
}

TEST(Rc4, PublishedVectors) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    // RC4 XORs the data with a keystream that depends only on the key, so a fresh instance with
    // the same key turns the cipher text back into the plain text.
    for (const auto& [key, plain, cipher] : cases) {
        std::string text(plain);
        std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
        Rc4(Bytes(key)).Apply(bytes);
        EXPECT_EQ(Hex(bytes), cipher) << key;
        Rc4(Bytes(key)).Apply(bytes);
        EXPECT_EQ(text, plain);
    }
}

TEST(Rc4, KeystreamContinuesAcrossCalls) {
    std::vector<uint8_t> whole(40, 0);
    std::vector<uint8_t> pieces(40, 0);
    // Zero input makes the output the keystream itself; with the same constructor arguments, one
    // 40-byte Apply and two Applies of 13 and 27 bytes must agree, which shows the instance keeps
    // its keystream position between calls.
    Rc4(Bytes("Secret"), 2225).Apply(whole);
    Rc4 rc4(Bytes("Secret"), 2225);
    rc4.Apply(std::span(pieces).first(13));
    rc4.Apply(std::span(pieces).subspan(13));
    EXPECT_EQ(pieces, whole);
    std::vector<uint8_t> standard(40, 0);
    Rc4(Bytes("Secret")).Apply(standard);
    EXPECT_NE(standard, whole) << "a longer schedule gives another keystream";
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string_view, std::u16string_view> cases[] = {
        {"", u""},
        {"f", u"Zg=="},
        {"fo", u"Zm8="},
        {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="},
        {"fooba", u"Zm9vYmE="},
        {"foobar", u"Zm9vYmFy"},
    };
    // Each vector is encoded and then decoded, which checks both directions at every padding
    // length.
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(Bytes(bytes)), text);
        std::vector<uint8_t> decoded;
        EXPECT_EQ(Base64Decode(text, decoded), error::kSuccess);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
    }
}

TEST(Base64, LinesOf64WithCrLf) {
    // 96 bytes give 128 characters, two lines of 64, each followed by CRLF: 132 in all, with
    // breaks at 64 and 130.
    std::vector<uint8_t> bytes(96, 0xFB);  // 128 characters: two whole lines
    std::u16string lines = Base64Encode(bytes, Base64Lines::kCrLfEvery64);
    EXPECT_EQ(lines.size(), 132u);
    EXPECT_EQ(lines.substr(64, 2), u"\r\n");
    EXPECT_EQ(lines.substr(130), u"\r\n");
    // A short last line still ends with CRLF, but empty input yields no line and no CRLF.
    EXPECT_EQ(Base64Encode(std::vector<uint8_t>(3, 0xFB), Base64Lines::kCrLfEvery64), u"+/v7\r\n");
    EXPECT_EQ(Base64Encode({}, Base64Lines::kCrLfEvery64), u"");
    std::vector<uint8_t> decoded;
    EXPECT_EQ(Base64Decode(lines, decoded), error::kSuccess);
    EXPECT_EQ(decoded, bytes);
}

TEST(Base64, DecodeTable) {
    for (const test::Base64DecodeCase& c : test::Base64DecodeCases()) {
        // The output starts non-empty, so the expected texts (empty on failure) show that
        // Base64Decode replaces the output whether it succeeds or fails; only the core's answer is
        // checked here, not the wine field.
        std::vector<uint8_t> bytes = {1};
        Status status = Base64Decode(c.text, bytes);
        EXPECT_EQ(status, c.bytes ? error::kSuccess : error::kInvalidData) << ToUtf8(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes.value_or(""));
    }
}

}  // namespace
}  // namespace orbhelm
