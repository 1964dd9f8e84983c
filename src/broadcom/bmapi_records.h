// The records that cross the bmapi.dll interface, as byte layouts with named offsets: the
// library fills and reads their bytes, the program reads and writes them through
// ByteReader/ByteWriter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace orbhelm {

// The NIC information record that BmapiGetPhyNic fills (little-endian). The caller sets the
// record version in the first word; the library fills the rest. Version 16 is asked for by
// the ASF searches, version 14 by the DASH search.
class BmapiNicInfo {
public:
    static constexpr size_t kSize = 1288;

    static constexpr size_t kVersion = 0;
    static constexpr size_t kFlags = 4;           // bit 0 set: not for the DASH search
    static constexpr size_t kNicType = 8;         // 2 is the only type the searches take
    static constexpr size_t kName = 16;           // version 14: the adapter's name, NUL-terminated
    static constexpr size_t kAsfText = 180;       // version 16: the text ASF detection reports
    static constexpr size_t kDriverLoaded = 324;  // version 14: non-zero when loaded
    static constexpr size_t kDriverVersionA = 368;  // version 14: the driver version is
    static constexpr size_t kDriverVersionB = 372;  // printed as the words at A, B, the
    static constexpr size_t kDriverVersionD = 636;  // record version word, then D

    static constexpr uint32_t kAsfVersion = 16;
    static constexpr uint32_t kDashVersion = 14;
    static constexpr uint32_t kUsableNicType = 2;

    uint32_t Word(size_t offset) const { return ByteReader(bytes_).U32Le(offset); }
    uint32_t version() const { return Word(kVersion); }
    uint32_t flags() const { return Word(kFlags); }
    uint32_t nicType() const { return Word(kNicType); }
    std::string Name() const { return Text(kName); }
    std::string AsfText() const { return Text(kAsfText); }

    void SetVersion(uint32_t version) { ByteWriter(bytes_).U32Le(kVersion, version); }

    uint8_t* data() { return bytes_.data(); }
    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

private:
    // A NUL-terminated text, never read past the record.
    std::string Text(size_t offset) const {
        return ByteReader(bytes_).Text(offset, kSize - offset);
    }

    std::array<uint8_t, kSize> bytes_{};
};

// The adapter's ASF table as BmapiGetASFTable reads it and ordinal 53 writes it back. Numbers
// are little-endian unless marked; every byte without a name is carried unchanged.
class BmapiAsfTable {
public:
    static constexpr size_t kSize = 1604;

    static constexpr size_t kVersion = 0;  // set by the caller before every read
    static constexpr size_t kSmbusAddress = 1;
    // Configuration bits: see asf_config below.
    static constexpr size_t kGuiConfig = 188;
    static constexpr size_t kHeartbeatTime = 208;  // u16, big-endian
    static constexpr size_t kDelayedPollTime = 212;
    static constexpr size_t kPetRetransmit = 214;
    static constexpr size_t kLegacyPollTime = 215;
    static constexpr size_t kSourceAddress = 216;       // IPv4, first octet first
    static constexpr size_t kDestinationAddress = 220;  // IPv4
    static constexpr size_t kGatewayAddress = 224;      // IPv4
    static constexpr size_t kSubnetMask = 228;          // IPv4
    static constexpr size_t kCommunityName = 232;       // char[20], not always terminated
    static constexpr size_t kGenerationKeyLength = 464;
    static constexpr size_t kGenerationKey = 468;  // char[20]
    static constexpr size_t kOperatorKeyLength = 488;
    static constexpr size_t kOperatorKey = 492;  // char[20]
    static constexpr size_t kAdminKeyLength = 512;
    static constexpr size_t kAdminKey = 516;  // char[20]
    // Words whose value is held in their fourth byte.
    static constexpr size_t kOperatorRights = 536;
    static constexpr size_t kAdminRights = 540;
    static constexpr size_t kSecureSessionTimeout = 544;
    static constexpr size_t kFirmwareVersion = 1576;  // narrow text up to the flags word
    static constexpr size_t kFlags = 1600;            // bit 0: ASF level 2

    static constexpr size_t kTextSize = 20;  // the community name and the keys
    static constexpr uint8_t kReadVersion = 8;

    uint32_t guiConfig() const { return reader().U32Le(kGuiConfig); }
    uint32_t flags() const { return reader().U32Le(kFlags); }
    void SetVersion(uint8_t version) { writer().U8(kVersion, version); }

    ByteReader reader() const { return ByteReader(bytes_); }
    ByteWriter writer() { return ByteWriter(bytes_); }
    uint8_t* data() { return bytes_.data(); }
    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

private:
    std::array<uint8_t, kSize> bytes_{};
};

// Bits of the ASF table's configuration word (kGuiConfig).
namespace asf_config {
inline constexpr uint32_t kAsfEnabled = 1u << 0;
inline constexpr uint32_t kHeartbeatEnabled = 1u << 1;
inline constexpr uint32_t kRemoteManagementEnabled = 1u << 2;
inline constexpr uint32_t kPetEnabled = 1u << 3;
inline constexpr uint32_t kWakeOnLanEnabled = 1u << 4;
inline constexpr uint32_t kSecureRmcp = 1u << 6;
inline constexpr uint32_t kAsf1CompatibilityOff = 1u << 7;
}  // namespace asf_config

// Bits of the ASF table's flags word (kFlags).
namespace asf_table_flags {
inline constexpr uint32_t kLevel2 = 1u << 0;
}  // namespace asf_table_flags

}  // namespace orbhelm
