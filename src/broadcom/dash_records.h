// The records of the DASH configuration blob as this program decodes them: each a fixed
// structure image (the fields at named offsets, with their defaults) and the table that maps
// its fields to tags. Fields are read and set by name, as the property access does; a field
// is written under its tag with a fixed length (text one byte shorter than its field, so the
// terminator stays).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broadcom/config_blob.h"

namespace orbhelm {

class DashRecord;

enum class FieldKind : uint8_t {
    kNumber,  // unsigned little-endian of 1, 2 or 4 bytes
    kText,    // single-byte text, NUL-terminated inside its field
    kBytes,   // raw bytes (keys, addresses)
};

struct DashField {
    std::string_view name;
    uint8_t tag;
    uint16_t offset;  // in the structure image
    uint16_t size;
    FieldKind kind;
    uint32_t defaultNumber = 0;
    std::string_view defaultText = {};

    uint16_t writtenLength() const {
        return kind == FieldKind::kText ? static_cast<uint16_t>(size - 1) : size;
    }
};

struct DashRecordLayout {
    std::string_view name;
    uint8_t type;
    uint16_t structureSize;
    uint16_t dataLength;  // of the record as written; 0 for records only read
    std::span<const DashField> fields;
    // Defaults that depend on the instance, over the fields' own.
    void (*instanceDefaults)(DashRecord& record, uint32_t instance) = nullptr;
};

extern const DashRecordLayout kManagementRecord;   // type 48
extern const DashRecordLayout kIpv4Record;         // type 49
extern const DashRecordLayout kRecord50;           // type 50, read only
extern const DashRecordLayout kPetRecord;          // type 51
extern const DashRecordLayout kRspRecord;          // type 52
extern const DashRecordLayout kSmBusRecord;        // type 56
extern const DashRecordLayout kUserAccountRecord;  // type 64, instances 0 to 31
extern const DashRecordLayout kRoleRecord;         // type 65, read only

inline constexpr int32_t kMaxUserAccounts = 32;

// Field names the codec itself uses.
inline constexpr std::string_view kFlagsField = "flags";
inline constexpr std::string_view kRoleNumberField = "roleNumber";

namespace management_flags {
inline constexpr uint32_t kAsfEnabled = 1u << 0;  // also remote management
inline constexpr uint32_t kRmcpPingOnly = 1u << 1;
inline constexpr uint32_t kSecureRmcp = 1u << 2;
inline constexpr uint32_t kAsf1CompatibilityOff = 1u << 3;
inline constexpr uint32_t kHttp = 1u << 4;
inline constexpr uint32_t kHttps = 1u << 5;
inline constexpr uint32_t kHttpDigestAuth = 1u << 6;
inline constexpr uint32_t kHttpGet = 1u << 7;
}  // namespace management_flags

namespace pet_flags {
inline constexpr uint32_t kPetEnabled = 1u << 0;
inline constexpr uint32_t kHeartbeatEnabled = 1u << 1;
}  // namespace pet_flags

// Bit 0 set with bit 1 clear is an account in use; both set, one enabled but offline.
namespace account_flags {
inline constexpr uint32_t kEnabled = 1u << 0;
inline constexpr uint32_t kOffline = 1u << 1;
}  // namespace account_flags

namespace role_flags {
inline constexpr uint32_t kAdministrator = 1u << 0;
}  // namespace role_flags

// One record's structure. Unknown field names and a field of another kind throw
// std::invalid_argument; a number too large for its field throws std::out_of_range.
class DashRecord {
public:
    // With the defaults of the instance (-1: as the first).
    explicit DashRecord(const DashRecordLayout& layout, int32_t instance = -1);

    const DashRecordLayout& layout() const { return *layout_; }
    std::span<const uint8_t> image() const { return image_; }

    void SetDefaults(int32_t instance);

    const DashField& Field(std::string_view name) const;

    uint32_t Number(std::string_view name) const;
    void SetNumber(std::string_view name, uint32_t value);
    // Up to the first NUL, at most one byte shorter than the field.
    std::string Text(std::string_view name) const;
    // Zeroes the field and copies at most its size - 1 bytes of `text`.
    void SetText(std::string_view name, std::string_view text);
    std::vector<uint8_t> Bytes(std::string_view name) const;
    // Zeroes the field and copies at most its size of `bytes`.
    void SetBytes(std::string_view name, std::span<const uint8_t> bytes);

    // Takes the tagged fields of record data over the structure. A missing tag or a value
    // longer than its field leaves the field as it was; a text keeps its terminator. Returns
    // kOk, or kBadField (structure unchanged) when the tag list is broken.
    [[nodiscard]] BlobResult Overlay(std::span<const uint8_t> data);
    // The record data: the layout's data length, every field under its tag with its written
    // length, in table order, then zeros. Returns kOk or the result of a failed field.
    [[nodiscard]] BlobResult Serialize(std::vector<uint8_t>& data) const;

    bool operator==(const DashRecord& other) const {
        return layout_ == other.layout_ && image_ == other.image_;
    }

private:
    const DashField& FieldOf(std::string_view name, FieldKind kind) const;

    const DashRecordLayout* layout_;
    std::vector<uint8_t> image_;
};

}  // namespace orbhelm
