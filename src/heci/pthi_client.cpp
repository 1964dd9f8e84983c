/*
 * Runs the PTHI commands over the HECI connection inherited from HECIWin. Each getter checks its
 * output pointer, then Run has Exchange send the fixed twelve-byte request and read the answer
 * into a buffer sized from the client's announced size. It hands those bytes to the matching
 * decoder in pthi_answers and copies the payload out only on success. A partial send, a failed
 * allocation, or an empty or failed read all become kInternalError before any decoding.
 */
#include "heci/pthi_client.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace orbhelm {

namespace {

constexpr uint32_t kHeaderSize = 12;

// A wedged driver must not hang detection: the request gets as long as its answer.
constexpr uint32_t kSendTimeout = 2000;     // ms
constexpr uint32_t kReceiveTimeout = 2000;  // ms
// Room for the whole code-versions answer (16 + 2,269 bytes) whatever the client announces,
// and never more than 64 KiB: the client's claim (up to 2 GiB) must not decide the allocation.
// A longer answer fails the read, as on Windows.
constexpr uint32_t kMinimumReceiveBuffer = 2285;
constexpr uint32_t kMaximumReceiveBuffer = 64 * 1024;

// The requests without payload: version 1.1, reserved 0, the command, length 0.
constexpr std::array<uint8_t, kHeaderSize> Request(uint32_t code) {
    // The command goes in little-endian from byte 4: 0x0400001A becomes 1A 00 00 04.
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
    {pthi_request::kCodeVersions, Request(pthi_request::kCodeVersions)},
    {pthi_request::kProvisioningState, Request(pthi_request::kProvisioningState)},
    {pthi_request::kSetupAuditRecord, Request(pthi_request::kSetupAuditRecord)},
};

}  // namespace

PthiStatus PTHIClient::Exchange(uint32_t requestCode, std::vector<uint8_t>& answer) {
    // Exchange is private and reached only through the three getters, whose codes are all listed
    // in kRequests, so the search finds its entry.
    const RequestEntry& request =
        *std::find_if(std::begin(kRequests), std::end(kRequests),
                      [&](const RequestEntry& entry) { return entry.code == requestCode; });
    if (SendMessage(request.bytes.data(), kHeaderSize, kSendTimeout) !=
        static_cast<int32_t>(kHeaderSize)) {
        return pthi_result::kInternalError;
    }

    // A client announcing 512 bytes gets 2285; one announcing 1 MiB gets 65536.
    uint32_t bufferSize = std::clamp(GetBufferSize(), kMinimumReceiveBuffer, kMaximumReceiveBuffer);
    // nothrow turns an allocation failure into a null pointer rather than an exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]());
    if (!buffer) {
        return pthi_result::kInternalError;
    }
    int32_t received = ReceiveMessage(buffer.get(), bufferSize, kReceiveTimeout);
    // Zero bytes is treated like a failed read: there is no header to decode.
    if (received <= 0) {
        return pthi_result::kInternalError;
    }
    // Only the received bytes are kept, so the decoders' length check compares the length field
    // with what actually arrived.
    answer.assign(buffer.get(), buffer.get() + received);
    return pthi_result::kSuccess;
}

template <typename Payload>
PthiStatus PTHIClient::Run(uint32_t requestCode,
                           PthiAnswer<Payload> (*decode)(std::span<const uint8_t>),
                           Payload& output) {
    std::vector<uint8_t> answer;
    PthiStatus result = Exchange(requestCode, answer);
    if (result != pthi_result::kSuccess) {
        return result;
    }
    PthiAnswer<Payload> decoded = decode(answer);
    if (decoded.status == pthi_result::kSuccess) {
        output = std::move(decoded.payload);
    }
    return decoded.status;
}

PthiStatus PTHIClient::GetCodeVersions(CodeVersions* versions) {
    // A null output fails before any request is sent.
    if (versions == nullptr) {
        return pthi_result::kNoOutput;
    }
    return Run(pthi_request::kCodeVersions, DecodeCodeVersionsAnswer, *versions);
}

PthiStatus PTHIClient::GetProvisioningState(uint32_t* state) {
    if (state == nullptr) {
        return pthi_result::kNoOutput;
    }
    return Run(pthi_request::kProvisioningState, DecodeProvisioningStateAnswer, *state);
}

PthiStatus PTHIClient::GetAMTSetupAuditRecord(SetupAuditRecord* record) {
    if (record == nullptr) {
        return pthi_result::kNoOutput;
    }
    return Run(pthi_request::kSetupAuditRecord, DecodeSetupAuditRecordAnswer, *record);
}

}  // namespace orbhelm
