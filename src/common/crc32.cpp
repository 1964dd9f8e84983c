/*
 * Computes the IEEE CRC-32 byte by byte with a 256-entry table built at compile time.
 */
#include "common/crc32.h"

#include <array>

namespace orbhelm {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? 0xEDB88320 ^ (value >> 1) : value >> 1;
        }
        table[n] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t previous) {
    // Undoing the final inversion of `previous` makes Crc32(b, Crc32(a)) equal the checksum of a
    // followed by b.
    uint32_t crc = ~previous;
    for (uint8_t byte : bytes) {
        crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace orbhelm
