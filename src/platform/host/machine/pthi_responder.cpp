/*
 * Builds the replies of a simulated PTHI host interface: PthiRequestCode checks a request's
 * 12-byte header and pulls out its code, and AnswerPthiRequest picks a payload for that code from
 * the AMT facts. Message collects little-endian fields in a byte vector, and its Finish puts the
 * header in front once the payload length is known.
 */
#include "platform/host/machine/pthi_responder.h"

#include <string>

namespace orbhelm::platform::host {

namespace {

constexpr uint32_t kResponseBit = 0x00800000;
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusInternalError = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kBiosVersionSize = 65;
constexpr size_t kEntryTextSize = 20;

// Appends fields to a growing byte vector, least significant byte first, so U32(0x12345678) adds
// 78 56 34 12.
class Message {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    // The text, then zeros up to `size` bytes.
    void Text(const std::string& text, size_t size) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        // A fixed-width field: "abc" with size 20 adds 3 text bytes then 17 zeros.
        bytes_.resize(bytes_.size() + size - text.size(), 0);
    }
    void Bytes(std::span<const uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    // The header before what was written so far.
    std::vector<uint8_t> Finish(uint32_t requestCode) {
        // The payload length is only known here, so the header goes into a fresh message and the
        // payload is copied after it; a provisioning-state answer of 8 bytes becomes 20 bytes with
        // 8 in the length field.
        Message message;
        message.U8(1);
        message.U8(1);
        message.U16(0);
        message.U32(requestCode | kResponseBit);
        message.U32(static_cast<uint32_t>(bytes_.size()));
        message.Bytes(bytes_);
        return std::move(message.bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
};

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

std::optional<uint32_t> PthiRequestCode(std::span<const uint8_t> request) {
    // Bytes 2 and 3 are not checked; the length at offset 8 must count exactly the bytes after the
    // header, so a bare 12-byte request needs length 0.
    if (request.size() < kHeaderSize || request[0] != 1 || request[1] != 1 ||
        ReadU32(request, 8) != request.size() - kHeaderSize) {
        return std::nullopt;
    }
    return ReadU32(request, 4);
}

std::vector<uint8_t> AnswerPthiRequest(const AmtFacts& facts, uint32_t requestCode) {
    Message answer;
    switch (requestCode) {
        case pthi_command::kCodeVersions:
            answer.U32(kStatusSuccess);
            // Each code-version entry takes 44 bytes, so with two entries the payload is 4 + 65 +
            // 4 + 88 = 161 bytes.
            answer.Text(facts.biosVersion, kBiosVersionSize);
            answer.U32(static_cast<uint32_t>(facts.codeVersions.size()));
            for (const CodeVersionFact& entry : facts.codeVersions) {
                answer.U16(static_cast<uint16_t>(entry.description.size()));
                answer.Text(entry.description, kEntryTextSize);
                answer.U16(static_cast<uint16_t>(entry.version.size()));
                answer.Text(entry.version, kEntryTextSize);
            }
            break;
        case pthi_command::kProvisioningState:
            answer.U32(kStatusSuccess);
            answer.U32(facts.provisioningState);
            break;
        case pthi_command::kSetupAuditRecord:
            answer.U32(kStatusSuccess);
            answer.Bytes(facts.auditRecordFixedPart);
            answer.U16(static_cast<uint16_t>(facts.provisioningServer.size()));
            // The server name goes out at its own length with no padding, after that length as 16
            // bits.
            answer.Text(facts.provisioningServer, facts.provisioningServer.size());
            break;
        default:
            answer.U32(kStatusInternalError);
            break;
    }
    return answer.Finish(requestCode);
}

}  // namespace orbhelm::platform::host
