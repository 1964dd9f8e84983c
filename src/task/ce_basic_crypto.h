// CEBasicCrypto: the password-based encryption of short texts that the management server and
// the program share for the secret values of task documents (the Broadcom keys and the DASH
// administrator password). The key is RC4, derived from the MD5 of a 10-byte salt followed by
// the password's UTF-16LE code units, in the "CEBASIC" machine key set of the base
// cryptographic provider; cipher texts are the Base64 of the RC4 output of the text's UTF-16LE
// code units.
//
// The task password and the salt are settings, in HKLM\SOFTWARE\Brenlow\Brenlow Out of Band
// Management (64-bit view), a key only Administrators and SYSTEM can change: TaskPassword
// (REG_SZ) and TaskSalt (REG_BINARY, 10 bytes). Without a usable value the defaults below
// hold (docs/task-mode.md); a value is never traced.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orbhelm {

inline constexpr char16_t kTaskPasswordValue[] = u"TaskPassword";
inline constexpr char16_t kTaskSaltValue[] = u"TaskSalt";
inline constexpr size_t kTaskSaltLength = 10;
inline constexpr char16_t kDefaultTaskPassword[] = u"{3f9a1c52-7e04-4d8b-a6c1-2b5e90d47f18}";
inline constexpr std::array<uint8_t, kTaskSaltLength> kDefaultTaskSalt = {
    0x5B, 0xC2, 0x19, 0x7E, 0x33, 0xA4, 0xD0, 0x68, 0x0F, 0x91};

inline constexpr char16_t kCryptoKeySet[] = u"CEBASIC";
// The access list a new key set gets: all access for Administrators and SYSTEM, nobody else.
inline constexpr char16_t kCryptoKeySetSecurity[] = u"D:(A;;0x1FFFFF;;;BA)(A;;0x1FFFFF;;;SY)";

struct TaskCryptoSettings {
    std::u16string password = kDefaultTaskPassword;
    std::array<uint8_t, kTaskSaltLength> salt = kDefaultTaskSalt;
};

// The settings of the registry, each value that is missing or unusable replaced by its
// default (an unusable one with a notice in the trace).
[[nodiscard]] TaskCryptoSettings ReadTaskCryptoSettings();

class CEBasicCrypto {
public:
    explicit CEBasicCrypto(std::span<const uint8_t, kTaskSaltLength> salt) : salt_(salt) {}

    // Each returns 0 or the status of the step that failed (a system error code, or the
    // Base64 decoder's), reported to the event log; the result is then empty.
    Status Encrypt(std::u16string_view plainText, std::u16string_view password,
                   std::u16string& cipherText) const;
    Status Decrypt(std::u16string_view cipherText, std::u16string_view password,
                   std::u16string& plainText) const;

private:
    std::span<const uint8_t, kTaskSaltLength> salt_;
};

}  // namespace orbhelm
