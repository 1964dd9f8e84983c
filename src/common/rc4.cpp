/*
 * Implements RC4 with a key schedule of any round count, where the round index wraps at 256 and
 * keeps cycling the key bytes. Apply draws keystream from the state and its two indices, which
 * persist between calls, so split calls continue one stream.
 */
#include "common/rc4.h"

#include <numeric>
#include <utility>

namespace orbhelm {

Rc4::Rc4(std::span<const uint8_t> key, uint32_t scheduleRounds) {
    std::iota(state_.begin(), state_.end(), uint8_t{0});
    const uint8_t zero = 0;
    if (key.empty()) {
        key = {&zero, 1};
    }
    uint8_t j = 0;
    for (uint32_t round = 0; round < scheduleRounds; ++round) {
        size_t i = round % 256;
        j = static_cast<uint8_t>(j + state_[i] + key[i % key.size()]);
        std::swap(state_[i], state_[j]);
    }
}

void Rc4::Apply(std::span<uint8_t> bytes) {
    for (uint8_t& byte : bytes) {
        ++i_;
        j_ = static_cast<uint8_t>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        byte ^= state_[static_cast<uint8_t>(state_[i_] + state_[j_])];
    }
}

}  // namespace orbhelm
