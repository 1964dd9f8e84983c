// Arbitrary bytes as the answer of each PTHI command the program issues. The sanitizers catch
// a read outside the bytes; the checks below catch a taken answer whose decoded fields reach
// past what arrived or differ from it, and a refused one that still carries something.
#include <cstdint>
#include <cstring>
#include <span>

#include "common/bytes.h"
#include "fuzz_support.h"
#include "heci/pthi_answers.h"

namespace {

using namespace orbhelm;
using orbhelm::fuzz::Check;

constexpr uint32_t kResponseBit = 0x00800000;

bool SameBytes(std::span<const uint8_t> bytes, size_t offset, const void* field, size_t size) {
    return offset + size <= bytes.size() && std::memcmp(bytes.data() + offset, field, size) == 0;
}

// What every taken answer is: its length field counts exactly the bytes after the header, the
// engine said success, and the command code is the request's with the response bit.
void CheckTaken(const ByteReader& answer, uint32_t requestCode) {
    Check(answer.size() >= 16);
    Check(answer.size() == static_cast<uint64_t>(answer.U32Le(8)) + 12);
    Check(answer.U32Le(12) == 0);
    Check(answer.U32Le(4) == (requestCode | kResponseBit));
    Check(answer.U16Le(2) == 0);
}

// One decoder on the bytes: a refused answer carries nothing, and its result is the engine's
// status or one of the program's; a taken one passes `checkPayload`.
template <typename Payload, typename CheckPayload>
bool CheckDecoder(std::span<const uint8_t> bytes,
                  PthiAnswer<Payload> (*decode)(std::span<const uint8_t>), uint32_t requestCode,
                  CheckPayload checkPayload) {
    ByteReader answer(bytes);
    PthiAnswer<Payload> decoded = decode(bytes);
    if (decoded.status != pthi_result::kSuccess) {
        Check(decoded.payload == Payload{});
        bool engineStatus = answer.size() >= 16 && ToCode(decoded.status) == answer.U32Le(12);
        Check(engineStatus || decoded.status == pthi_result::kInternalError ||
              decoded.status == pthi_result::kUnexpectedLength);
        return false;
    }
    CheckTaken(answer, requestCode);
    checkPayload(bytes, decoded.payload);
    return true;
}

void CheckCodeVersions(std::span<const uint8_t> bytes, const CodeVersions& versions) {
    Check(versions.count <= kMaxCodeVersionEntries);
    Check(85 + 44 * static_cast<size_t>(versions.count) <= bytes.size());
    Check(SameBytes(bytes, 16, versions.biosVersion.data(), versions.biosVersion.size()));
    for (uint32_t i = 0; i < kMaxCodeVersionEntries; ++i) {
        const CodeVersionEntry& entry = versions.entries[i];
        if (i >= versions.count) {
            Check(entry == CodeVersionEntry{});
            continue;
        }
        size_t offset = 85 + 44 * static_cast<size_t>(i);
        Check(entry.descriptionLength <= entry.description.size());
        Check(entry.versionLength < entry.version.size());
        Check(std::strlen(entry.version.data()) == entry.versionLength);
        Check(SameBytes(bytes, offset + 2, entry.description.data(), entry.description.size()));
        Check(SameBytes(bytes, offset + 24, entry.version.data(), entry.version.size()));
    }
}

void CheckProvisioningState(std::span<const uint8_t> bytes, uint32_t state) {
    Check(bytes.size() == 20);
    Check(state == ByteReader(bytes).U32Le(16));
}

void CheckSetupAuditRecord(std::span<const uint8_t> bytes, const SetupAuditRecord& record) {
    Check(173 + record.serverName.size() == bytes.size());
    Check(ByteReader(bytes).U16Le(171) == record.serverName.size());
    Check(SameBytes(bytes, 16, record.fixedPart.data(), record.fixedPart.size()));
    Check(SameBytes(bytes, 173, record.serverName.data(), record.serverName.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    int taken = CheckDecoder(bytes, DecodeCodeVersionsAnswer, pthi_request::kCodeVersions,
                             CheckCodeVersions) +
                CheckDecoder(bytes, DecodeProvisioningStateAnswer, pthi_request::kProvisioningState,
                             CheckProvisioningState) +
                CheckDecoder(bytes, DecodeSetupAuditRecordAnswer, pthi_request::kSetupAuditRecord,
                             CheckSetupAuditRecord);
    // Each command's answer code is its own.
    Check(taken <= 1);
    return 0;
}
