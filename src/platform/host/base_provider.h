// The RC4 keys of the base cryptographic provider ("Microsoft Base Cryptographic Provider
// v1.0"), done with the core's MD5 and RC4 so that the host computes the bytes Windows does:
// CryptDeriveKey(CALG_RC4) of an MD5 hash with flags 0 gives a 40-bit key, which the provider
// uses as the first 5 bytes of the digest followed by 11 zero bytes (16 bytes), and every
// final block of CryptEncrypt or CryptDecrypt restarts the key's cipher.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/md5.h"
#include "common/rc4.h"

namespace orbhelm::platform::host {

inline constexpr size_t kBaseProviderKeyBytes = 5;  // 40 bits
inline constexpr size_t kBaseProviderRc4KeyLength = 16;

std::array<uint8_t, kBaseProviderRc4KeyLength> BaseProviderRc4Key(const Md5Digest& digest);

class BaseProviderRc4Cipher {
public:
    explicit BaseProviderRc4Cipher(const Md5Digest& digest);

    // Encrypts or decrypts in place (RC4 is its own inverse); after a final block the next
    // call starts from the key again.
    void Apply(std::span<uint8_t> bytes, bool final);

private:
    std::array<uint8_t, kBaseProviderRc4KeyLength> key_;
    Rc4 cipher_;
};

}  // namespace orbhelm::platform::host
