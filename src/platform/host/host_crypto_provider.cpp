/*
 * Imitates the base cryptographic provider: a context makes MD5 hashes, a hash derives RC4 keys
 * from its digest, and a key encrypts or decrypts in place. AcquireContext gives either a
 * verify-only context with no key set, or one bound to a named machine key set, which it can make
 * when asked. Each object checks the machine's fault plan under its call's name before doing
 * anything. The hash is finished by the first key it derives; further data is refused after that.
 */
#include "platform/host/host_crypto_provider.h"

#include <optional>

#include "platform/host/base_provider.h"

namespace orbhelm::platform::host {

namespace {

constexpr Status kBadAlgorithm{0x80090008};            // NTE_BAD_ALGID
constexpr Status kBadFlags{0x80090009};                // NTE_BAD_FLAGS
constexpr Status kBadHashState{0x8009000B};            // NTE_BAD_HASH_STATE
constexpr Status kKeySetNotDefined{0x80090019};        // NTE_KEYSET_NOT_DEF
constexpr Status kNoMemory{0x8009000E};                // NTE_NO_MEMORY
constexpr Status kProviderTypeNotDefined{0x80090017};  // NTE_PROV_TYPE_NOT_DEF

class HostKey : public CryptKey {
public:
    HostKey(FaultPlan& faults, const Md5Digest& digest) : faults_(faults), cipher_(digest) {}

    // A stream cipher: the result is as long as the data.
    Status Encrypt(bool final, uint8_t* data, uint32_t& dataLength,
                   uint32_t bufferLength) override {
        // Checked before the null-data case, so even a length query can fail.
        if (faults_.Fails("CryptEncrypt")) {
            return kNoMemory;
        }
        // With no data the length stays as given, which is the needed size for a stream cipher.
        if (data == nullptr) {
            return error::kSuccess;
        }
        // The data must fit in the buffer, since the output is as long as the input.
        if (dataLength > bufferLength) {
            return error::kMoreData;
        }
        cipher_.Apply(std::span(data, dataLength), final);
        return error::kSuccess;
    }

    Status Decrypt(bool final, uint8_t* data, uint32_t& dataLength) override {
        if (faults_.Fails("CryptDecrypt")) {
            return kNoMemory;
        }
        // Null data is allowed only with a zero length; then an empty span is applied, carrying
        // only the final flag.
        if (data == nullptr && dataLength > 0) {
            return error::kInvalidParameter;
        }
        cipher_.Apply(std::span(data, dataLength), final);
        return error::kSuccess;
    }

private:
    FaultPlan& faults_;
    BaseProviderRc4Cipher cipher_;
};

class HostHash : public CryptHash {
public:
    explicit HostHash(FaultPlan& faults) : faults_(faults) {}

    Status HashData(std::span<const uint8_t> bytes) override {
        if (faults_.Fails("CryptHashData")) {
            return kNoMemory;
        }
        // Once a key has been derived, more data would change nothing, so it is refused.
        if (digest_) {
            return kBadHashState;  // the value was taken: the hash is finished
        }
        md5_.Update(bytes);
        return error::kSuccess;
    }

    Status DeriveKey(uint32_t algorithm, uint32_t flags, std::unique_ptr<CryptKey>& key) override {
        if (faults_.Fails("CryptDeriveKey")) {
            return kNoMemory;
        }
        if (algorithm != crypt::kAlgorithmRc4) {
            return kBadAlgorithm;
        }
        if (flags != 0) {
            return kBadFlags;
        }
        // The digest is taken once; later keys are derived from the same digest, so they start
        // alike.
        if (!digest_) {
            digest_ = md5_.Final();
        }
        // Each key holds its own cipher, so using one key does not move another's stream.
        key = std::make_unique<HostKey>(faults_, *digest_);
        return error::kSuccess;
    }

private:
    FaultPlan& faults_;
    Md5 md5_;
    std::optional<Md5Digest> digest_;
};

class HostContext : public CryptContext {
public:
    HostContext(FaultPlan& faults, CryptoKeySet* keySet) : faults_(faults), keySet_(keySet) {}

    Status CreateHash(uint32_t algorithm, std::unique_ptr<CryptHash>& hash) override {
        if (faults_.Fails("CryptCreateHash")) {
            return kNoMemory;
        }
        if (algorithm != crypt::kAlgorithmMd5) {
            return kBadAlgorithm;
        }
        hash = std::make_unique<HostHash>(faults_);
        return error::kSuccess;
    }

    Status SetKeySetSecurity(std::u16string_view sddl) override {
        if (faults_.Fails("CryptSetProvParam")) {
            return error::kAccessDenied;
        }
        // A verify-only context has no key set to secure.
        if (keySet_ == nullptr) {
            return crypt::kBadKeySet;  // a verify-only context has no key set
        }
        keySet_->sddl = sddl;
        return error::kSuccess;
    }

private:
    FaultPlan& faults_;
    CryptoKeySet* keySet_;  // none for a verify-only context
};

}  // namespace

Status HostCryptoProvider::AcquireContext(const std::u16string* container,
                                          std::u16string_view provider, uint32_t providerType,
                                          uint32_t flags, std::unique_ptr<CryptContext>& context) {
    if (machine_.faults.Fails("CryptAcquireContextW")) {
        return error::kAccessDenied;
    }
    // Checks run in order: fault, provider name, provider type, flags, container.
    if (provider != kBaseCryptographicProvider) {
        return kKeySetNotDefined;
    }
    if (providerType != crypt::kProviderRsaFull) {
        return kProviderTypeNotDefined;
    }
    // A verify-only context must not name a container.
    if ((flags & crypt::kVerifyContext) == crypt::kVerifyContext) {
        if (container != nullptr) {
            return kBadFlags;
        }
        context = std::make_unique<HostContext>(machine_.faults, nullptr);
        return error::kSuccess;
    }
    if (container == nullptr) {
        return crypt::kBadKeySet;
    }
    auto& keySets = machine_.crypto.machineKeySets;
    auto found = keySets.find(*container);
    // A new key set must not exist yet, and the machine can refuse to make one with its configured
    // error.
    if ((flags & crypt::kNewKeySet) != 0) {
        if (found != keySets.end()) {
            return crypt::kKeySetExists;
        }
        if (machine_.crypto.createKeySetError != error::kSuccess) {
            return machine_.crypto.createKeySetError;
        }
        // The new key set is empty and lives in the machine for the rest of the run.
        found = keySets.emplace(*container, CryptoKeySet{}).first;
    } else if (found == keySets.end()) {
        return crypt::kBadKeySet;
    }
    // The context points at the key set kept in the machine, so the security it sets stays on the
    // machine.
    context = std::make_unique<HostContext>(machine_.faults, &found->second);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::host
