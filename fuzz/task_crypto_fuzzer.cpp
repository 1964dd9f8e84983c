// The encryption of a task's secret values over arbitrary text, with the task crypto
// settings as the registry gives them (the input may set them): any cipher text either
// decrypts, and then the plain text encrypts back to the same bytes (an odd last byte is no
// character), or is refused with an empty plain text; and any text encrypts to a cipher text
// that decrypts to it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/bytes.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "support/test_pc.h"
#include "support/trace.h"
#include "task/ce_basic_crypto.h"

namespace {

using namespace orbhelm;
using namespace orbhelm::platform::host;
using orbhelm::fuzz::Check;

// The settings of the input's first bytes, when it gives them.
void PutSettings(FuzzedDataProvider& input, test::TestPc& pc) {
    uint8_t choice = input.ConsumeIntegral<uint8_t>();
    if ((choice & 1) != 0) {
        std::vector<uint8_t> data =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40));
        pc.machine.registry.SetValue(platform::RootKey::LocalMachine, kTraceKey, kTaskPasswordValue,
                                     {choice >> 4 & 7u, data});
    }
    if ((choice & 2) != 0) {
        std::vector<uint8_t> data =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 12));
        pc.machine.registry.SetValue(platform::RootKey::LocalMachine, kTraceKey, kTaskSaltValue,
                                     {choice >> 2 & 3u, data});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::TestPc pc;
    FuzzedDataProvider input(data, size);
    PutSettings(input, pc);
    const TaskCryptoSettings settings = ReadTaskCryptoSettings();
    Check(!settings.password.empty());
    const CEBasicCrypto crypto(settings.salt);
    const std::u16string text = FromUtf8(input.ConsumeRemainingBytesAsString());

    std::u16string plain;
    Status status = crypto.Decrypt(text, settings.password, plain);
    if (status == error::kSuccess) {
        std::vector<uint8_t> cipherBytes;
        Check(Base64Decode(text, cipherBytes) == error::kSuccess);
        cipherBytes.resize(cipherBytes.size() / 2 * 2);
        std::u16string cipher;
        std::vector<uint8_t> again;
        Check(crypto.Encrypt(plain, settings.password, cipher) == error::kSuccess);
        Check(Base64Decode(cipher, again) == error::kSuccess && again == cipherBytes);
    } else {
        Check(plain.empty());
    }

    std::u16string cipher;
    Check(crypto.Encrypt(text, settings.password, cipher) == error::kSuccess);
    Check(crypto.Decrypt(cipher, settings.password, plain) == error::kSuccess && plain == text);
    return 0;
}
