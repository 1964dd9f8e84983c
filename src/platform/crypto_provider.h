// The CryptoAPI subset of the task key encryption: a provider context over a key set, MD5
// hashes and the RC4 keys derived from them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm::platform {

inline constexpr char16_t kBaseCryptographicProvider[] =
    u"Microsoft Base Cryptographic Provider v1.0";

namespace crypt {
inline constexpr uint32_t kProviderRsaFull = 1;         // PROV_RSA_FULL
inline constexpr uint32_t kNewKeySet = 0x00000008;      // CRYPT_NEWKEYSET
inline constexpr uint32_t kMachineKeySet = 0x00000020;  // CRYPT_MACHINE_KEYSET
inline constexpr uint32_t kVerifyContext = 0xF0000000;  // CRYPT_VERIFYCONTEXT
inline constexpr uint32_t kAlgorithmMd5 = 0x8003;       // CALG_MD5
inline constexpr uint32_t kAlgorithmRc4 = 0x6801;       // CALG_RC4
inline constexpr Status kBadKeySet{0x80090016};         // NTE_BAD_KEYSET
inline constexpr Status kKeySetExists{0x8009000F};      // NTE_EXISTS
}  // namespace crypt

// A session key; the destructor destroys it (CryptDestroyKey). A final block ends the message:
// the next call starts the key's cipher afresh.
class CryptKey {
public:
    virtual ~CryptKey() = default;
    // CryptEncrypt in place: `data` holds `dataLength` bytes in a buffer of `bufferLength`;
    // `dataLength` receives the length of the result. With `data` null only the length the
    // result needs is given.
    [[nodiscard]] virtual Status Encrypt(bool final, uint8_t* data, uint32_t& dataLength,
                                         uint32_t bufferLength) = 0;
    // CryptDecrypt in place; `dataLength` receives the length of the result.
    [[nodiscard]] virtual Status Decrypt(bool final, uint8_t* data, uint32_t& dataLength) = 0;
};

// A hash object; the destructor destroys it (CryptDestroyHash).
class CryptHash {
public:
    virtual ~CryptHash() = default;
    [[nodiscard]] virtual Status HashData(std::span<const uint8_t> bytes) = 0;
    // CryptDeriveKey from the hash value; `flags` 0 gives the provider's default key length.
    [[nodiscard]] virtual Status DeriveKey(uint32_t algorithm, uint32_t flags,
                                           std::unique_ptr<CryptKey>& key) = 0;
};

// A provider context; the destructor releases it (CryptReleaseContext). Its hashes and keys
// are destroyed before it.
class CryptContext {
public:
    virtual ~CryptContext() = default;
    [[nodiscard]] virtual Status CreateHash(uint32_t algorithm,
                                            std::unique_ptr<CryptHash>& hash) = 0;
    // CryptSetProvParam(PP_KEYSET_SEC_DESCR) with the discretionary access list
    // (DACL_SECURITY_INFORMATION) of an SDDL security descriptor.
    [[nodiscard]] virtual Status SetKeySetSecurity(std::u16string_view sddl) = 0;
};

class CryptoProvider {
public:
    virtual ~CryptoProvider() = default;
    // CryptAcquireContextW; a null container with kVerifyContext asks for no key set.
    [[nodiscard]] virtual Status AcquireContext(const std::u16string* container,
                                                std::u16string_view provider, uint32_t providerType,
                                                uint32_t flags,
                                                std::unique_ptr<CryptContext>& context) = 0;
};

}  // namespace orbhelm::platform
