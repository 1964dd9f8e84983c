// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value all ones, result
// inverted), as zlib's crc32 and the Ethernet frame check compute it.
#pragma once

#include <cstdint>
#include <span>

namespace orbhelm {

// `previous` continues a checksum over data that came before (0 to start).
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t previous = 0);

}  // namespace orbhelm
