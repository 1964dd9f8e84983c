/*
 * Turns UTF-16LE text into Base64 cipher text and back with an RC4 key, and reads the task
 * password and salt from the program's registry key. Each call builds a fresh DerivedKey, whose
 * Derive opens the provider, hashes salt then password and derives the key. Encrypt and Decrypt
 * then run that key once over a buffer of the text's bytes. Each failing step is written to the
 * event log with the caller's line before its status is returned.
 */
#include "task/ce_basic_crypto.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.h"
#include "common/bytes.h"
#include "platform/platform.h"
#include "support/event_log.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

// The event source of the failures is this routine's own file and the caller's line
// (__builtin_LINE: the standard source_location is missing from the fuzz build's library).
constexpr char kEventSourceFile[] = "CEBasicCrypto.cpp";
constexpr uint32_t kFailureSeverity = 2;

// Both return the status unchanged, so a caller can report and return in one expression; only the
// tag in the event text differs.
Status FailedLast(Status status, uint32_t line = __builtin_LINE()) {
    ReportEventFmt(kFailureSeverity, kEventSourceFile, line, "FAILED_LAST %x", status);
    return status;
}

Status FailedReturn(Status status, uint32_t line = __builtin_LINE()) {
    ReportEventFmt(kFailureSeverity, kEventSourceFile, line, "FAILED_RETURN %x", status);
    return status;
}

// The machine key set, created with its access list when it is missing; a context that needs
// no key set when it can be neither opened nor created (the key and the cipher texts are the
// same, since the key is derived, never stored).
Status OpenProvider(std::unique_ptr<platform::CryptContext>& context) {
    using namespace platform;
    CryptoProvider& provider = cryptoProvider();
    const std::u16string keySet = kCryptoKeySet;
    Status status =
        provider.AcquireContext(&keySet, kBaseCryptographicProvider, crypt::kProviderRsaFull,
                                crypt::kMachineKeySet, context);
    if (status == error::kSuccess) {
        return status;
    }
    // The failure to open an existing key set is reported even when the creation below then
    // succeeds.
    FailedLast(status);
    status = provider.AcquireContext(&keySet, kBaseCryptographicProvider, crypt::kProviderRsaFull,
                                     crypt::kMachineKeySet | crypt::kNewKeySet, context);
    if (status == error::kSuccess) {
        // When the access list cannot be set, the new context is dropped, and that step's status
        // is reported before the fallback.
        status = context->SetKeySetSecurity(kCryptoKeySetSecurity);
        if (status == error::kSuccess) {
            return status;
        }
        context.reset();
    }
    FailedLast(status);
    // Last resort: a context without a key set; only this attempt's failure reaches the caller.
    status = provider.AcquireContext(nullptr, kBaseCryptographicProvider, crypt::kProviderRsaFull,
                                     crypt::kVerifyContext, context);
    return status == error::kSuccess ? status : FailedLast(status);
}

// The provider context with the RC4 key of salt and password, released in reverse order.
struct DerivedKey {
    std::unique_ptr<platform::CryptContext> context;
    std::unique_ptr<platform::CryptHash> hash;
    std::unique_ptr<platform::CryptKey> key;

    Status Derive(std::span<const uint8_t> salt, std::u16string_view password) {
        using namespace platform;
        if (Status status = OpenProvider(context); status != error::kSuccess) {
            return status;
        }
        if (Status status = context->CreateHash(crypt::kAlgorithmMd5, hash);
            status != error::kSuccess) {
            return FailedLast(status);
        }
        // Hashing in another order would derive another key, and texts encrypted under the old one
        // would no longer decrypt.
        if (Status status = hash->HashData(salt); status != error::kSuccess) {
            return FailedLast(status);
        }
        if (Status status = hash->HashData(Utf16LeBytes(password)); status != error::kSuccess) {
            return FailedLast(status);
        }
        if (Status status = hash->DeriveKey(crypt::kAlgorithmRc4, 0, key);
            status != error::kSuccess) {
            return FailedLast(status);
        }
        return error::kSuccess;
    }
};

// A registry value of the program's key, or none.
std::optional<platform::RegistryValue> ProgramSetting(std::u16string_view name) {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    RegistryValue value;
    // A missing key and a missing value both give none, so the caller keeps its default.
    if (registry().OpenKey(RootKey::LocalMachine, kTraceKey,
                           key_access::kRead | key_access::kWow64_64Key, key) != error::kSuccess ||
        key->QueryValue(name, value) != error::kSuccess) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

TaskCryptoSettings ReadTaskCryptoSettings() {
    using namespace platform;
    TaskCryptoSettings settings;
    if (std::optional<RegistryValue> password = ProgramSetting(kTaskPasswordValue)) {
        std::u16string text = Utf16LeText(password->data);
        // Cut at the first terminator if there is one: data "ab" plus a terminator gives "ab",
        // while a text without one keeps its size, since find then returns npos.
        text.resize(std::min(text.size(), text.find(u'\0')));
        // A text that is empty after the cut, or a value of another type, keeps the default.
        if ((password->type == value_type::kSz || password->type == value_type::kExpandSz) &&
            !text.empty()) {
            settings.password = std::move(text);
        } else {
            Trace(kTraceNotice, u"TaskPassword is not a non-empty text; the default is used");
        }
    }
    if (std::optional<RegistryValue> salt = ProgramSetting(kTaskSaltValue)) {
        // Only binary data of exactly 10 bytes replaces the salt; 9 or 11 bytes keep the default.
        if (salt->type == value_type::kBinary && salt->data.size() == kTaskSaltLength) {
            std::copy(salt->data.begin(), salt->data.end(), settings.salt.begin());
        } else {
            Trace(kTraceNotice, u"TaskSalt is not 10 binary bytes; the default is used");
        }
    }
    return settings;
}

Status CEBasicCrypto::Encrypt(std::u16string_view plainText, std::u16string_view password,
                              std::u16string& cipherText) const {
    cipherText.clear();
    DerivedKey derived;
    if (Status status = derived.Derive(salt_, password); status != error::kSuccess) {
        return status;
    }
    std::vector<uint8_t> plainBytes = Utf16LeBytes(plainText);
    // Keeps the byte count within 32 bits for the provider calls.
    if (plainBytes.size() > UINT32_MAX / 2) {
        return FailedLast(error::kInvalidParameter);
    }
    auto length = static_cast<uint32_t>(plainBytes.size());
    uint32_t needed = length;
    // A first pass without a buffer asks the provider how many bytes the result needs.
    if (Status status = derived.key->Encrypt(true, nullptr, needed, 0); status != error::kSuccess) {
        return FailedLast(status);
    }
    // At least the plain length, so the in-place pass has room for the input.
    std::vector<uint8_t> buffer(std::max(needed, length));
    std::copy(plainBytes.begin(), plainBytes.end(), buffer.begin());
    if (Status status =
            derived.key->Encrypt(true, buffer.data(), length, static_cast<uint32_t>(buffer.size()));
        status != error::kSuccess) {
        return FailedLast(status);
    }
    // Cut to the length the provider returned; for example, 3 code units are 6 bytes and encode as
    // 8 Base64 characters.
    buffer.resize(std::min<size_t>(length, buffer.size()));
    cipherText = Base64Encode(buffer);
    return error::kSuccess;
}

Status CEBasicCrypto::Decrypt(std::u16string_view cipherText, std::u16string_view password,
                              std::u16string& plainText) const {
    plainText.clear();
    std::vector<uint8_t> bytes;
    // Decoded before the key is derived, so malformed Base64 fails without opening the provider.
    if (Status status = Base64Decode(cipherText, bytes); status != error::kSuccess) {
        return FailedReturn(status);
    }
    DerivedKey derived;
    if (Status status = derived.Derive(salt_, password); status != error::kSuccess) {
        return status;
    }
    // An empty cipher text gives an empty plain text, but only after the key could be derived, so
    // a provider failure is still returned.
    if (bytes.empty()) {
        return error::kSuccess;
    }
    // Two zero bytes beyond the cipher text; the resize below drops them unless the length the
    // provider returns covers them.
    std::vector<uint8_t> buffer(bytes.size() + 2, 0);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    auto length = static_cast<uint32_t>(bytes.size());
    if (Status status = derived.key->Decrypt(true, buffer.data(), length);
        status != error::kSuccess) {
        return FailedLast(status);
    }
    buffer.resize(std::min<size_t>(length, buffer.size()));
    plainText = Utf16LeText(buffer);
    return error::kSuccess;
}

}  // namespace orbhelm
