// The management configuration blob of a DASH adapter: a chain of typed records in a byte
// buffer, each a 16-byte header and a data area holding tagged fields. This is the record
// level: walking the chain, reading a record (checksum, unscrambling), allocating one with
// reuse of free space, writing it back, and reading and writing single tagged fields. It
// makes no platform call; the adapter or the emulation file fills and takes the buffer.
//
// Header (little-endian):
//   0  u8   type: 255 ends the chain (a fresh buffer is all 0xFF), 0 marks a free record
//   1  u8   flags: bit 0 data scrambled, bit 1 no checksum, bit 2 written by this program
//   2  u16  zero
//   4  u32  allocated data size, a multiple of 16; the next header follows the data area
//   8  u32  data length, at most the allocated size
//   12 u32  CRC-32 of the data (meaningless with flag bit 1)
// The n-th record of a type in chain order is its instance n.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbhelm {

// Results of the blob operations; traced as their numbers.
enum class BlobResult : int32_t {};

namespace blob_result {
inline constexpr BlobResult kOk{0};
inline constexpr BlobResult kNoBlob{-1};    // no buffer to work on
inline constexpr BlobResult kNotFound{-2};  // record or tag not found, no room for a tag
inline constexpr BlobResult kNoRoom{-3};    // no room, or the record may not move
inline constexpr BlobResult kBadChecksum{-4};
inline constexpr BlobResult kBadField{-5};  // value over 255 bytes, or a tag past its data
inline constexpr BlobResult kBadAccountInstance{-12};
}  // namespace blob_result

namespace record_flags {
inline constexpr uint8_t kScrambled = 0x01;
inline constexpr uint8_t kNoChecksum = 0x02;
inline constexpr uint8_t kWrittenHere = 0x04;
}  // namespace record_flags

namespace record_type {
inline constexpr uint8_t kFree = 0;
inline constexpr uint8_t kManagement = 48;
inline constexpr uint8_t kIpv4 = 49;
inline constexpr uint8_t kRecord50 = 50;
inline constexpr uint8_t kPet = 51;
inline constexpr uint8_t kRsp = 52;
inline constexpr uint8_t kSmBus = 56;
inline constexpr uint8_t kUserAccount = 64;
inline constexpr uint8_t kRole = 65;
inline constexpr uint8_t kRsaKey = 80;
inline constexpr uint8_t kCertificate = 81;
inline constexpr uint8_t kEnd = 255;  // also "any type" where a type is asked for
}  // namespace record_type

// Types whose records are told apart by instance: moving one would renumber the others.
bool IsMultiInstanceType(uint8_t type);

// The inputs of the scrambling digest: a 20-character constant held as a setting
// (broadcom/scrambling_constant.h) and two key words, 0 in this program.
struct ScrambleKey {
    std::string constant;
    uint32_t keyWord1 = 0;
    uint32_t keyWord2 = 0;
};

// The RC4 key of one record: MD5 over its type, its instance (0 for "the first"), the
// constant, key word 2, the constant from (word 1 mod 8), key word 1, and the constant from
// (word 1 mod 8 + word 2 mod 8). Exposed for tests that check the order of the inputs.
std::array<uint8_t, 16> ScrambleDigest(uint8_t type, int32_t instance, const ScrambleKey& key);

// XORs record data with the keystream of that digest, after a key schedule of 2,225 rounds.
// The same call scrambles and unscrambles.
void Scramble(std::span<uint8_t> data, uint8_t type, int32_t instance, const ScrambleKey& key);

inline constexpr uint32_t kRecordHeaderSize = 16;

struct RecordHeader {
    uint32_t offset = 0;  // of the header in the blob
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t allocatedSize = 0;
    uint32_t dataLength = 0;
    uint32_t checksum = 0;

    uint32_t dataOffset() const { return offset + kRecordHeaderSize; }
    uint32_t end() const { return dataOffset() + allocatedSize; }  // the next header
    uint32_t space() const { return kRecordHeaderSize + allocatedSize; }
};

struct RecordCount {
    uint32_t count = 0;
    uint32_t space = 0;  // headers and allocated sizes together
};

class RecordIndex;

class ConfigBlob {
public:
    // A buffer of `capacity` bytes, all 0xFF (an empty chain), all of it in use.
    explicit ConfigBlob(uint32_t capacity);

    uint32_t capacity() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t usedLength() const { return usedLength_; }
    // After a read of fewer bytes than the capacity (the emulation file). At most the capacity.
    void SetUsedLength(uint32_t length);

    // The whole buffer, for the adapter or the file to fill.
    std::span<uint8_t> buffer() { return bytes_; }
    // The bytes in use: what a write to the adapter or the file takes.
    std::span<const uint8_t> used() const { return {bytes_.data(), usedLength_}; }

    // The valid records from the start, in chain order. The chain ends at the end marker,
    // at the first invalid header, or where a record would not fit inside the used length.
    std::vector<RecordHeader> Chain() const;
    // Records of a type (record_type::kEnd for any) and the space they take.
    RecordCount Count(uint8_t type) const;
    // Instance n of a type; -1 means the first.
    std::optional<RecordHeader> Find(uint8_t type, int32_t instance) const;

    // The data of a record, checksum checked unless flag bit 1 says there is none, and
    // unscrambled when flag bit 0 says so.
    [[nodiscard]] BlobResult ReadRecord(uint8_t type, int32_t instance, const ScrambleKey& key,
                                        std::vector<uint8_t>& data) const;
    // The same, looked up in an index of this blob as it stands.
    [[nodiscard]] BlobResult ReadRecord(const RecordIndex& index, uint8_t type, int32_t instance,
                                        const ScrambleKey& key, std::vector<uint8_t>& data) const;

    // Stores `data` as the record of the type and instance (-1: the single one): allocates
    // it (reusing its place or free space, or appending), scrambles the data when the record
    // it replaces was scrambled, and finishes the header with `flags` (bit 0 kept when
    // scrambled) and the checksum.
    [[nodiscard]] BlobResult PutRecord(uint8_t type, int32_t instance,
                                       std::span<const uint8_t> data, uint8_t flags,
                                       const ScrambleKey& key);

    // Makes the record a free one, its data area zeroed and its checksum that of the zeros:
    // nothing of what it held is left, not even a checksum of it.
    void Wipe(const RecordHeader& header);

    // The length a raw record write sends to the adapter: the larger of the records' space
    // and `sizeRead`, plus 4 while that is below the used length, so that the end marker
    // goes along.
    uint32_t RawWriteLength(uint32_t sizeRead) const;

private:
    struct Allocation {
        RecordHeader header;
        uint8_t previousFlags = 0;  // of the record it replaces, 0 for a new one
    };

    std::optional<RecordHeader> HeaderAt(uint64_t offset) const;
    BlobResult ReadFound(const std::optional<RecordHeader>& header, uint8_t type, int32_t instance,
                         const ScrambleKey& key, std::vector<uint8_t>& data) const;
    BlobResult Allocate(uint8_t type, int32_t instance, uint32_t length, uint8_t flags,
                        Allocation& allocation);
    // The space of the record at `index` together with the free records right behind it,
    // taken only as far as needed to reach `size`.
    static uint64_t RoomFrom(const std::vector<RecordHeader>& chain, size_t index, uint64_t size);
    void Claim(uint32_t offset, uint8_t type, uint8_t flags, uint64_t room, uint32_t length,
               RecordHeader& header);
    void Free(const RecordHeader& header);
    void WriteHeader(const RecordHeader& header);
    void Zero(uint32_t offset, uint32_t count);

    std::vector<uint8_t> bytes_;
    uint32_t usedLength_;
};

// The records of a blob by type and instance, from one walk of its chain: a read of the
// whole configuration looks up every record in it. Any change of the blob outdates it.
class RecordIndex {
public:
    explicit RecordIndex(const ConfigBlob& blob);

    // As ConfigBlob::Count and ConfigBlob::Find.
    RecordCount Count(uint8_t type) const;
    std::optional<RecordHeader> Find(uint8_t type, int32_t instance) const;

private:
    std::vector<RecordHeader> chain_;
    std::array<std::vector<uint32_t>, 256> byType_;  // positions in the chain
};

// Tagged fields inside record data: a tag byte, a length byte, the value; a tag byte 0 or
// the end of the data ends the list.

// The value of the first field with the tag. kNotFound when the list ends without it,
// kBadField when the walk meets a field that runs past the data.
[[nodiscard]] BlobResult FindTag(std::span<const uint8_t> data, uint8_t tag,
                                 std::span<const uint8_t>& value);

// One field of a tag list: its tag and where its value lies in the data.
struct TagField {
    uint8_t tag;
    size_t valueOffset;
    uint8_t length;
};

// Every field of the list in order, and where the list ends (the offset of its zero tag, or
// the data size). kBadField when a field runs past the data: a list that reads as nothing.
[[nodiscard]] BlobResult ListTags(std::span<const uint8_t> data, std::vector<TagField>& fields,
                                  size_t& end);

// Writes a field: over an existing one whose value is at least as long (zeroed first, its
// length byte kept), else appended after the last field when it fits in the data.
// kBadField for a value over 255 bytes, kNotFound when it does not fit, kNoRoom when the
// existing field is shorter (it stays as it was).
[[nodiscard]] BlobResult WriteTag(std::span<uint8_t> data, uint8_t tag,
                                  std::span<const uint8_t> value);

}  // namespace orbhelm
