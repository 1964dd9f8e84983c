// MD5 message digest (RFC 1321), fed in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orbhelm {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    Md5();

    void Update(std::span<const uint8_t> bytes);
    // The digest of everything fed so far; the object then starts afresh.
    Md5Digest Final();

    static Md5Digest Of(std::span<const uint8_t> bytes);

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 4> state_;
    std::array<uint8_t, 64> pending_{};
    uint64_t length_ = 0;  // bytes fed
};

}  // namespace orbhelm
