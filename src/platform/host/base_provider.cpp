/*
 * Derives the 16-byte RC4 key from an MD5 digest and runs RC4 over messages, restarting the
 * keystream after each final block.
 */
#include "platform/host/base_provider.h"

#include <algorithm>

namespace orbhelm::platform::host {

std::array<uint8_t, kBaseProviderRc4KeyLength> BaseProviderRc4Key(const Md5Digest& digest) {
    std::array<uint8_t, kBaseProviderRc4KeyLength> key{};
    std::copy_n(digest.begin(), kBaseProviderKeyBytes, key.begin());
    return key;
}

BaseProviderRc4Cipher::BaseProviderRc4Cipher(const Md5Digest& digest)
    : key_(BaseProviderRc4Key(digest)), cipher_(key_) {}

void BaseProviderRc4Cipher::Apply(std::span<uint8_t> bytes, bool final) {
    cipher_.Apply(bytes);
    if (final) {
        cipher_ = Rc4(key_);
    }
}

}  // namespace orbhelm::platform::host
