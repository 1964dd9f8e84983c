#include "heci/pthi_answers.h"

#include <algorithm>

#include "common/bytes.h"

namespace orbhelm {

namespace {

constexpr uint32_t kResponseBit = 0x00800000;

// Header: version 1.1, reserved u16, command u32, length u32 (of what follows the header).
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kReservedOffset = 2;
constexpr uint32_t kCommandOffset = 4;
constexpr uint32_t kLengthOffset = 8;
constexpr uint32_t kStatusOffset = 12;
constexpr uint32_t kPayloadOffset = 16;  // after the header and the status

// Code-versions answer: BIOS version, entry count, then entries of 44 bytes.
constexpr uint32_t kBiosVersionOffset = 16;
constexpr uint32_t kEntryCountOffset = 81;
constexpr uint32_t kFirstEntryOffset = 85;
constexpr uint32_t kEntrySize = 44;
constexpr uint32_t kEntryTextSize = 20;
constexpr uint32_t kEntryDescriptionTextOffset = 2;  // within the entry
constexpr uint32_t kEntryVersionLengthOffset = 22;   // within the entry
constexpr uint32_t kEntryVersionTextOffset = 24;     // within the entry
// Status, BIOS version and entry count: what the length field counts besides the entries.
constexpr uint32_t kCodeVersionsFixedLength = 73;

constexpr uint32_t kProvisioningStateLength = 8;

// Audit record answer: the fixed part, the name's length, the name.
constexpr uint32_t kAuditFixedPartOffset = 16;
constexpr uint32_t kServerNameLengthOffset = 171;
constexpr uint32_t kServerNameOffset = 173;
constexpr uint32_t kAuditRecordLengthBeforeName = 161;

template <typename T, size_t N>
void CopyOut(const ByteReader& answer, size_t offset, std::array<T, N>& field) {
    std::span<const uint8_t> source = answer.Span(offset, N);
    std::copy(source.begin(), source.end(), field.begin());
}

// What every answer passes before its payload is read. An answer whose length field disagrees
// with what arrived is not taken at all, whatever status it carries.
PthiStatus CheckAnswer(const ByteReader& answer, uint32_t requestCode) {
    if (!answer.Has(0, kPayloadOffset) ||
        answer.size() != static_cast<uint64_t>(answer.U32Le(kLengthOffset)) + kHeaderSize) {
        return pthi_result::kInternalError;
    }
    if (PthiStatus status{answer.U32Le(kStatusOffset)}; status != pthi_result::kSuccess) {
        return status;
    }
    if (answer.U32Le(kCommandOffset) != (requestCode | kResponseBit) ||
        answer.U16Le(kReservedOffset) != 0) {
        return pthi_result::kInternalError;
    }
    return pthi_result::kSuccess;
}

// The consistency check of a code-versions answer: every entry the count names lies inside
// the bytes received and inside the 50 the block holds, with texts that fit their fields.
PthiStatus ReadCodeVersions(const ByteReader& answer, CodeVersions& versions) {
    uint32_t length = answer.U32Le(kLengthOffset);
    if (length < kCodeVersionsFixedLength) {
        return pthi_result::kInternalError;
    }
    uint32_t count = answer.U32Le(kEntryCountOffset);
    if (count > kMaxCodeVersionEntries ||
        count != (length - kCodeVersionsFixedLength) / kEntrySize ||
        !answer.Has(kFirstEntryOffset, count * kEntrySize)) {
        return pthi_result::kInternalError;
    }
    CopyOut(answer, kBiosVersionOffset, versions.biosVersion);
    versions.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = kFirstEntryOffset + i * kEntrySize;
        CodeVersionEntry& target = versions.entries[i];
        target.descriptionLength = answer.U16Le(entry);
        target.versionLength = answer.U16Le(entry + kEntryVersionLengthOffset);
        CopyOut(answer, entry + kEntryDescriptionTextOffset, target.description);
        CopyOut(answer, entry + kEntryVersionTextOffset, target.version);
        auto versionTextLength = static_cast<size_t>(
            std::find(target.version.begin(), target.version.end(), '\0') - target.version.begin());
        if (target.descriptionLength > kEntryTextSize || target.versionLength >= kEntryTextSize ||
            target.version[target.versionLength] != '\0' ||
            versionTextLength != target.versionLength) {
            return pthi_result::kInternalError;
        }
    }
    return pthi_result::kSuccess;
}

PthiStatus ReadProvisioningState(const ByteReader& answer, uint32_t& state) {
    if (answer.U32Le(kLengthOffset) != kProvisioningStateLength) {
        return pthi_result::kUnexpectedLength;
    }
    state = answer.U32Le(kPayloadOffset);
    return pthi_result::kSuccess;
}

PthiStatus ReadSetupAuditRecord(const ByteReader& answer, SetupAuditRecord& record) {
    if (!answer.Has(0, kServerNameOffset)) {
        return pthi_result::kInternalError;
    }
    uint16_t nameLength = answer.U16Le(kServerNameLengthOffset);
    if (answer.U32Le(kLengthOffset) != kAuditRecordLengthBeforeName + nameLength) {
        return pthi_result::kUnexpectedLength;
    }
    // The length field counts exactly the bytes received, so the name lies inside them.
    std::span<const uint8_t> name = answer.Span(kServerNameOffset, nameLength);
    CopyOut(answer, kAuditFixedPartOffset, record.fixedPart);
    record.serverName.assign(name.begin(), name.end());
    return pthi_result::kSuccess;
}

// The common checks, then the command's own; a refused answer leaves nothing in the payload.
template <typename Payload, typename Read>
PthiAnswer<Payload> Decode(std::span<const uint8_t> bytes, uint32_t requestCode, Read read) {
    ByteReader answer(bytes);
    PthiAnswer<Payload> decoded;
    decoded.status = CheckAnswer(answer, requestCode);
    if (decoded.status == pthi_result::kSuccess) {
        decoded.status = read(answer, decoded.payload);
        if (decoded.status != pthi_result::kSuccess) {
            decoded.payload = {};
        }
    }
    return decoded;
}

}  // namespace

PthiAnswer<CodeVersions> DecodeCodeVersionsAnswer(std::span<const uint8_t> answer) {
    return Decode<CodeVersions>(answer, pthi_request::kCodeVersions, ReadCodeVersions);
}

PthiAnswer<uint32_t> DecodeProvisioningStateAnswer(std::span<const uint8_t> answer) {
    return Decode<uint32_t>(answer, pthi_request::kProvisioningState, ReadProvisioningState);
}

PthiAnswer<SetupAuditRecord> DecodeSetupAuditRecordAnswer(std::span<const uint8_t> answer) {
    return Decode<SetupAuditRecord>(answer, pthi_request::kSetupAuditRecord, ReadSetupAuditRecord);
}

}  // namespace orbhelm
