/*
 * Wraps the CryptoAPI in three owners: AcquireContext gives a Win32Context, which creates
 * Win32Hash objects, which derive Win32Key objects. Each destroys or releases its own handle in
 * its destructor. A hash holds the context's provider handle only to derive keys and never
 * releases it, so the context is the one that ends it.
 */
#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32Key : public CryptKey {
public:
    explicit Win32Key(HCRYPTKEY key) : key_(key) {}
    ~Win32Key() override { CryptDestroyKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    Status Encrypt(bool final, uint8_t* data, uint32_t& dataLength,
                   uint32_t bufferLength) override {
        // dataLength comes in as the bytes to encrypt and goes out as the bytes written;
        // bufferLength is the room in data, which a final block's padding can need. On failure
        // dataLength keeps its value.
        DWORD length = dataLength;
        if (!CryptEncrypt(key_, 0, final ? TRUE : FALSE, 0, data, &length, bufferLength)) {
            return LastError();
        }
        dataLength = length;
        return error::kSuccess;
    }

    Status Decrypt(bool final, uint8_t* data, uint32_t& dataLength) override {
        DWORD length = dataLength;
        // Decrypts in place; on a final call the padding is removed, so the length can shrink.
        if (!CryptDecrypt(key_, 0, final ? TRUE : FALSE, 0, data, &length)) {
            return LastError();
        }
        dataLength = length;
        return error::kSuccess;
    }

private:
    HCRYPTKEY key_;
};

class Win32Hash : public CryptHash {
public:
    Win32Hash(HCRYPTPROV provider, HCRYPTHASH hash) : provider_(provider), hash_(hash) {}
    ~Win32Hash() override { CryptDestroyHash(hash_); }
    Win32Hash(const Win32Hash&) = delete;
    Win32Hash& operator=(const Win32Hash&) = delete;

    Status HashData(std::span<const uint8_t> bytes) override {
        return CryptHashData(hash_, bytes.data(), static_cast<DWORD>(bytes.size()), 0)
                   ? error::kSuccess
                   : LastError();
    }

    Status DeriveKey(uint32_t algorithm, uint32_t flags, std::unique_ptr<CryptKey>& key) override {
        HCRYPTKEY derived = 0;
        // The key is derived from the data hashed so far, with the provider that made the hash.
        if (!CryptDeriveKey(provider_, algorithm, hash_, flags, &derived)) {
            return LastError();
        }
        key = std::make_unique<Win32Key>(derived);
        return error::kSuccess;
    }

private:
    HCRYPTPROV provider_;
    HCRYPTHASH hash_;
};

class Win32Context : public CryptContext {
public:
    explicit Win32Context(HCRYPTPROV provider) : provider_(provider) {}
    ~Win32Context() override { CryptReleaseContext(provider_, 0); }
    Win32Context(const Win32Context&) = delete;
    Win32Context& operator=(const Win32Context&) = delete;

    Status CreateHash(uint32_t algorithm, std::unique_ptr<CryptHash>& hash) override {
        HCRYPTHASH created = 0;
        if (!CryptCreateHash(provider_, algorithm, 0, 0, &created)) {
            return LastError();
        }
        hash = std::make_unique<Win32Hash>(provider_, created);
        return error::kSuccess;
    }

    Status SetKeySetSecurity(std::u16string_view sddl) override {
        // The descriptor lives to the end of this method, past CryptSetProvParam, which reads it.
        SecurityDescriptor descriptor{std::u16string(sddl)};
        if (descriptor.error() != error::kSuccess) {
            return descriptor.error();
        }
        // Only the descriptor's DACL is applied to the key set.
        return CryptSetProvParam(provider_, PP_KEYSET_SEC_DESCR,
                                 static_cast<const BYTE*>(descriptor.get()),
                                 DACL_SECURITY_INFORMATION)
                   ? error::kSuccess
                   : LastError();
    }

private:
    HCRYPTPROV provider_;
};

}  // namespace

Status Win32CryptoProvider::AcquireContext(const std::u16string* container,
                                           std::u16string_view provider, uint32_t providerType,
                                           uint32_t flags, std::unique_ptr<CryptContext>& context) {
    // Copied so the name ends in a NUL, which a string_view need not have.
    std::u16string providerName(provider);
    HCRYPTPROV acquired = 0;
    // A null container is passed as null, asking for the provider's default key container.
    if (!CryptAcquireContextW(&acquired, container != nullptr ? Wide(*container) : nullptr,
                              Wide(providerName), providerType, flags)) {
        return LastError();
    }
    // The context is wrapped only on success; on failure context keeps what it held.
    context = std::make_unique<Win32Context>(acquired);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
