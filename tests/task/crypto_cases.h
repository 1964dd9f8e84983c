// Cipher texts of the task encryption as the Windows base cryptographic provider makes them:
// the host computes them with the core's MD5 and RC4, the Windows tests with the real
// CryptoAPI under Wine, and both must give exactly these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "task/ce_basic_crypto.h"

namespace orbhelm::test {

struct CryptoCase {
    std::u16string password;
    std::array<uint8_t, kTaskSaltLength> salt;
    std::u16string plainText;
    std::u16string cipherText;
};

inline const std::vector<CryptoCase>& CryptoCases() {
    static const std::vector<CryptoCase> cases = {
        {kDefaultTaskPassword, kDefaultTaskSalt, u"AdminKey-123",
         u"8WvW4wwKTpsGVbNmm2m4TMabZvzBgrw5"},
        {kDefaultTaskPassword, kDefaultTaskSalt, u"Dash-Admin1",
         u"9GvT4xIKT5tFVblmmmmsTIKbOfzCgg=="},
        // Outside ASCII, a character outside the basic plane included (two code units).
        {kDefaultTaskPassword, kDefaultTaskSalt, u"Schl\u00fcssel \u20ac\U0001D11E",
         u"42vR4wkKS5uUVYtmjWmkTIebd/xforvhosQ="},
        {kDefaultTaskPassword, kDefaultTaskSalt, u"", u""},
        {u"Secret",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         u"AdminKey-123",
         u"VHXxX5FVhyxioGPUO/xubEioD3dSiG7/"},
    };
    return cases;
}

}  // namespace orbhelm::test
