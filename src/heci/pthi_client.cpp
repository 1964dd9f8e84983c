#include "heci/pthi_client.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "common/bytes.h"

namespace orbhelm {

namespace {

constexpr uint32_t kCodeVersionsRequest = 0x0400001A;
constexpr uint32_t kProvisioningStateRequest = 0x04000011;
constexpr uint32_t kSetupAuditRecordRequest = 0x04000027;
constexpr uint32_t kResponseBit = 0x00800000;

// Header: version 1.1, reserved u16, command u32, length u32 (of what follows the header).
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kReservedOffset = 2;
constexpr uint32_t kCommandOffset = 4;
constexpr uint32_t kLengthOffset = 8;
constexpr uint32_t kStatusOffset = 12;
constexpr uint32_t kPayloadOffset = 16;  // after the header and the status

// A wedged driver must not hang detection: the request gets as long as its answer.
constexpr uint32_t kSendTimeout = 2000;     // ms
constexpr uint32_t kReceiveTimeout = 2000;  // ms
// Room for the whole code-versions answer (16 + 2,269 bytes) whatever the client announces,
// and never more than 64 KiB: the client's claim (up to 2 GiB) must not decide the allocation.
// A longer answer fails the read, as on Windows.
constexpr uint32_t kMinimumReceiveBuffer = 2285;
constexpr uint32_t kMaximumReceiveBuffer = 64 * 1024;

// Code-versions answer: BIOS version, entry count, then entries of 44 bytes.
constexpr uint32_t kBiosVersionOffset = 16;
constexpr uint32_t kEntryCountOffset = 81;
constexpr uint32_t kFirstEntryOffset = 85;
constexpr uint32_t kEntrySize = 44;
constexpr uint32_t kEntryTextSize = 20;
constexpr uint32_t kEntryVersionLengthOffset = 22;  // within the entry
constexpr uint32_t kEntryVersionTextOffset = 24;    // within the entry
// Status, BIOS version and entry count: what the length field counts besides the entries.
constexpr uint32_t kCodeVersionsFixedLength = 73;

constexpr uint32_t kProvisioningStateLength = 8;

// Audit record answer: the fixed part, the name's length, the name.
constexpr uint32_t kAuditFixedPartOffset = 16;
constexpr uint32_t kServerNameLengthOffset = 171;
constexpr uint32_t kServerNameOffset = 173;
constexpr uint32_t kAuditRecordLengthBeforeName = 161;

// The requests without payload: version 1.1, reserved 0, the command, length 0.
constexpr std::array<uint8_t, kHeaderSize> Request(uint32_t code) {
    return {1,
            1,
            0,
            0,
            static_cast<uint8_t>(code),
            static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(code >> 16),
            static_cast<uint8_t>(code >> 24),
            0,
            0,
            0,
            0};
}

struct RequestEntry {
    uint32_t code;
    std::array<uint8_t, kHeaderSize> bytes;
};

constexpr RequestEntry kRequests[] = {
    {kCodeVersionsRequest, Request(kCodeVersionsRequest)},
    {kProvisioningStateRequest, Request(kProvisioningStateRequest)},
    {kSetupAuditRecordRequest, Request(kSetupAuditRecordRequest)},
};

template <size_t N>
void CopyOut(const ByteReader& bytes, size_t offset, std::array<char, N>& field) {
    std::span<const uint8_t> source = bytes.Span(offset, N);
    std::copy(source.begin(), source.end(), field.begin());
}

// The consistency check of a code-versions answer: every entry the count names lies inside
// the bytes received and inside the 50 the block holds, with texts that fit their fields.
bool ReadCodeVersions(const ByteReader& answer, CodeVersions& versions) {
    uint32_t length = answer.U32Le(kLengthOffset);
    if (length < kCodeVersionsFixedLength) {
        return false;
    }
    uint32_t count = answer.U32Le(kEntryCountOffset);
    if (count > kMaxCodeVersionEntries ||
        count != (length - kCodeVersionsFixedLength) / kEntrySize ||
        kFirstEntryOffset + count * kEntrySize > answer.size()) {
        return false;
    }
    CodeVersions read;
    CopyOut(answer, kBiosVersionOffset, read.biosVersion);
    read.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = kFirstEntryOffset + i * kEntrySize;
        CodeVersionEntry& target = read.entries[i];
        target.descriptionLength = answer.U16Le(entry);
        target.versionLength = answer.U16Le(entry + kEntryVersionLengthOffset);
        CopyOut(answer, entry + 2, target.description);
        CopyOut(answer, entry + kEntryVersionTextOffset, target.version);
        auto versionTextLength = static_cast<size_t>(
            std::find(target.version.begin(), target.version.end(), '\0') - target.version.begin());
        if (target.descriptionLength > kEntryTextSize || target.versionLength >= kEntryTextSize ||
            target.version[target.versionLength] != '\0' ||
            versionTextLength != target.versionLength) {
            return false;
        }
    }
    versions = read;
    return true;
}

}  // namespace

PthiStatus PTHIClient::Exchange(uint32_t requestCode, std::vector<uint8_t>& answer) {
    const RequestEntry& request =
        *std::find_if(std::begin(kRequests), std::end(kRequests),
                      [&](const RequestEntry& entry) { return entry.code == requestCode; });
    if (SendMessage(request.bytes.data(), kHeaderSize, kSendTimeout) !=
        static_cast<int32_t>(kHeaderSize)) {
        return pthi_result::kInternalError;
    }

    uint32_t bufferSize = std::clamp(GetBufferSize(), kMinimumReceiveBuffer, kMaximumReceiveBuffer);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]());
    if (!buffer) {
        return pthi_result::kInternalError;
    }
    int32_t received = ReceiveMessage(buffer.get(), bufferSize, kReceiveTimeout);
    // Nothing received, or too little to hold a status.
    if (received < static_cast<int32_t>(kPayloadOffset)) {
        return pthi_result::kInternalError;
    }
    std::span<const uint8_t> bytes(buffer.get(), static_cast<size_t>(received));
    ByteReader reader(bytes);
    // An answer whose length field disagrees with what arrived is not taken at all.
    if (bytes.size() != static_cast<uint64_t>(reader.U32Le(kLengthOffset)) + kHeaderSize) {
        return pthi_result::kInternalError;
    }
    if (PthiStatus status{reader.U32Le(kStatusOffset)}; status != pthi_result::kSuccess) {
        return status;
    }
    if (reader.U32Le(kCommandOffset) != (requestCode | kResponseBit) ||
        reader.U16Le(kReservedOffset) != 0) {
        return pthi_result::kInternalError;
    }
    answer.assign(bytes.begin(), bytes.end());
    return pthi_result::kSuccess;
}

PthiStatus PTHIClient::GetCodeVersions(CodeVersions* versions) {
    if (versions == nullptr) {
        return pthi_result::kNoOutput;
    }
    std::vector<uint8_t> answer;
    PthiStatus result = Exchange(kCodeVersionsRequest, answer);
    if (result != pthi_result::kSuccess) {
        return result;
    }
    return ReadCodeVersions(ByteReader(answer), *versions) ? pthi_result::kSuccess
                                                           : pthi_result::kInternalError;
}

PthiStatus PTHIClient::GetProvisioningState(uint32_t* state) {
    if (state == nullptr) {
        return pthi_result::kNoOutput;
    }
    std::vector<uint8_t> answer;
    PthiStatus result = Exchange(kProvisioningStateRequest, answer);
    if (result != pthi_result::kSuccess) {
        return result;
    }
    ByteReader reader(answer);
    if (reader.U32Le(kLengthOffset) != kProvisioningStateLength) {
        return pthi_result::kUnexpectedLength;
    }
    *state = reader.U32Le(kPayloadOffset);
    return pthi_result::kSuccess;
}

PthiStatus PTHIClient::GetAMTSetupAuditRecord(SetupAuditRecord* record) {
    if (record == nullptr) {
        return pthi_result::kNoOutput;
    }
    std::vector<uint8_t> answer;
    PthiStatus result = Exchange(kSetupAuditRecordRequest, answer);
    if (result != pthi_result::kSuccess) {
        return result;
    }
    if (answer.size() < kServerNameOffset) {
        return pthi_result::kInternalError;
    }
    ByteReader reader(answer);
    uint16_t nameLength = reader.U16Le(kServerNameLengthOffset);
    if (reader.U32Le(kLengthOffset) != kAuditRecordLengthBeforeName + nameLength) {
        return pthi_result::kUnexpectedLength;
    }
    if (answer.size() < kServerNameOffset + static_cast<size_t>(nameLength)) {
        return pthi_result::kInternalError;
    }
    std::copy_n(answer.begin() + kAuditFixedPartOffset, record->fixedPart.size(),
                record->fixedPart.begin());
    record->serverName.assign(answer.begin() + kServerNameOffset,
                              answer.begin() + kServerNameOffset + nameLength);
    return pthi_result::kSuccess;
}

}  // namespace orbhelm
