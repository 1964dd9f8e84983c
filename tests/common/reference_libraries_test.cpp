// The core's MD5, CRC-32, RC4 and Base64 beside OpenSSL and zlib on random inputs.
#define OPENSSL_SUPPRESS_DEPRECATED  // RC4_set_key: the plain cipher, without a provider

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>
#include <zlib.h>

#include <random>

#include "common/base64.h"
#include "common/crc32.h"
#include "common/md5.h"
#include "common/rc4.h"

namespace orbhelm {
namespace {

// Holds one seeded generator, so every run feeds the same byte sequences to both implementations
// and any failure repeats.
class ReferenceLibraries : public ::testing::Test {
protected:
    // Draws a length from 0 to maxLength inclusive, so empty inputs are tested too. It then fills
    // each byte from the low eight bits of the next generator output.
    std::vector<uint8_t> RandomBytes(size_t maxLength) {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(0, maxLength)(random_));
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random_());
        }
        return bytes;
    }

    std::mt19937 random_{20240611};
    // Each TEST_F builds a new fixture, so every test starts its sequence from the seed and draws
    // this many inputs.
    static constexpr int kRounds = 300;
};

TEST_F(ReferenceLibraries, Md5LikeOpenSsl) {
    for (int i = 0; i < kRounds; ++i) {
        std::vector<uint8_t> bytes = RandomBytes(1000);
        Md5Digest expected{};
        unsigned int size = 0;
        // EVP_Digest returns 1 on success and writes the digest into expected. size receives the
        // number of bytes written.
        ASSERT_EQ(
            EVP_Digest(bytes.data(), bytes.size(), expected.data(), &size, EVP_md5(), nullptr), 1);
        EXPECT_EQ(Md5::Of(bytes), expected) << bytes.size() << " bytes";
    }
}

TEST_F(ReferenceLibraries, Crc32LikeZlib) {
    for (int i = 0; i < kRounds; ++i) {
        std::vector<uint8_t> bytes = RandomBytes(2000);
        // zlib's crc32 with a starting value of 0 gives the CRC of the whole buffer in one call.
        // The uInt cast holds because inputs stay at 2000 bytes or fewer.
        uLong expected = crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
        EXPECT_EQ(Crc32(bytes), expected) << bytes.size() << " bytes";
    }
}

TEST_F(ReferenceLibraries, Rc4LikeOpenSsl) {
    for (int i = 0; i < kRounds; ++i) {
        std::vector<uint8_t> key = RandomBytes(256);
        // RC4_set_key is always given at least one key byte, so an empty draw becomes a single
        // zero byte.
        if (key.empty()) {
            key.push_back(0);
        }
        std::vector<uint8_t> bytes = RandomBytes(1000);
        std::vector<uint8_t> expected(bytes.size());
        RC4_KEY reference;
        RC4_set_key(&reference, static_cast<int>(key.size()), key.data());
        // The reference encrypts into expected, while Rc4::Apply changes bytes in place. Both
        // start from a freshly keyed state, so their outputs must match.
        RC4(&reference, bytes.size(), bytes.data(), expected.data());
        Rc4(key).Apply(bytes);
        EXPECT_EQ(bytes, expected) << key.size() << "-byte key";
    }
}

TEST_F(ReferenceLibraries, Base64LikeOpenSsl) {
    for (int i = 0; i < kRounds; ++i) {
        std::vector<uint8_t> bytes = RandomBytes(300);
        // Leaves room for four characters per started group of three bytes, plus the NUL that
        // EVP_EncodeBlock appends. For example, 10 bytes give 4*4=16 characters plus one. The
        // resize then trims to the count EVP_EncodeBlock returns.
        std::string oneLine(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        oneLine.resize(
            static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(oneLine.data()),
                                                bytes.data(), static_cast<int>(bytes.size()))));
        // With no line option, Base64Encode must give a single unbroken line equal to OpenSSL's.
        EXPECT_EQ(Base64Encode(bytes), std::u16string(oneLine.begin(), oneLine.end()));

        // OpenSSL's lines are 64 characters ended by LF; Windows ends them with CR LF.
        std::string lines(oneLine.size() + oneLine.size() / 64 + 66, '\0');
        EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
        EVP_EncodeInit(context);
        int written = 0;
        int last = 0;
        // OpenSSL takes no empty update.
        if (!bytes.empty()) {
            // written receives the characters emitted for the input so far. EVP_EncodeFinal then
            // appends what remains at that offset and reports its length in last.
            ASSERT_EQ(EVP_EncodeUpdate(context, reinterpret_cast<unsigned char*>(lines.data()),
                                       &written, bytes.data(), static_cast<int>(bytes.size())),
                      1);
        }
        EVP_EncodeFinal(context, reinterpret_cast<unsigned char*>(lines.data()) + written, &last);
        EVP_ENCODE_CTX_free(context);
        // The two counts together give the full text with its line feeds.
        lines.resize(static_cast<size_t>(written + last));
        std::u16string expected;
        // Each LF gains a CR before it, and every other character is copied unchanged.
        for (char c : lines) {
            if (c == '\n') {
                expected += u'\r';
            }
            expected += static_cast<char16_t>(c);
        }
        EXPECT_EQ(Base64Encode(bytes, Base64Lines::kCrLfEvery64), expected);

        // Decoding the CR LF form must return the original bytes, so the decoder has to accept the
        // line breaks it was given.
        std::vector<uint8_t> decoded;
        EXPECT_EQ(Base64Decode(expected, decoded), error::kSuccess);
        EXPECT_EQ(decoded, bytes);
    }
}

}  // namespace
}  // namespace orbhelm
