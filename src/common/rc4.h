// RC4 stream cipher. The key schedule may run longer than the usual 256 rounds: round r swaps
// at index r mod 256 with key byte (r mod 256) mod key length, so 256 rounds is plain RC4.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orbhelm {

class Rc4 {
public:
    static constexpr uint32_t kStandardRounds = 256;

    // `key` holds 1 to 256 bytes; an empty key is taken as one zero byte.
    explicit Rc4(std::span<const uint8_t> key, uint32_t scheduleRounds = kStandardRounds);

    // XORs the bytes with the next bytes of the keystream: encrypts and decrypts alike.
    void Apply(std::span<uint8_t> bytes);

private:
    std::array<uint8_t, 256> state_;
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};

}  // namespace orbhelm
