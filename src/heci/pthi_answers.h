// The answers of the AMT host-interface (PTHI) commands: what each carries, and the checks and
// decoding that turn the bytes received into a result. The decoders are plain code over the
// bytes: they trace nothing and keep nothing, so every rule can be shown on bytes alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orbhelm {

inline constexpr size_t kMaxCodeVersionEntries = 50;

// One entry of the code-versions block: single-byte texts as the firmware sends them.
struct CodeVersionEntry {
    uint16_t descriptionLength = 0;  // at most 20
    std::array<char, 20> description{};
    uint16_t versionLength = 0;  // at most 19: the version text ends in a zero inside its field
    std::array<char, 20> version{};

    bool operator==(const CodeVersionEntry&) const = default;
};

// The code-versions block: the BIOS version text and the firmware's named versions.
struct CodeVersions {
    std::array<char, 65> biosVersion{};
    uint32_t count = 0;  // entries in use, at most 50
    std::array<CodeVersionEntry, kMaxCodeVersionEntries> entries{};

    bool operator==(const CodeVersions&) const = default;
};

// The setup audit record: its fixed part is kept as it stands, the name of the provisioning
// server exactly as long as the record says (not terminated).
struct SetupAuditRecord {
    std::array<uint8_t, 155> fixedPart{};
    std::string serverName;

    bool operator==(const SetupAuditRecord&) const = default;
};

// A command's result: the status the engine answered, or one of the program's own below.
enum class PthiStatus : uint32_t {};

inline constexpr uint32_t ToCode(PthiStatus status) { return static_cast<uint32_t>(status); }

namespace pthi_result {
inline constexpr PthiStatus kSuccess{0};
inline constexpr PthiStatus kInternalError{1};  // not sent, nothing received, or inconsistent
inline constexpr PthiStatus kUnexpectedLength{0x1000};
inline constexpr PthiStatus kNoOutput{0x1003};
}  // namespace pthi_result

// The request codes of the commands the program issues; an answer carries its request's code
// with the response bit set.
namespace pthi_request {
inline constexpr uint32_t kCodeVersions = 0x0400001A;
inline constexpr uint32_t kProvisioningState = 0x04000011;
inline constexpr uint32_t kSetupAuditRecord = 0x04000027;
}  // namespace pthi_request

// A checked answer: its result and, only when that is success, what it carried (otherwise
// `payload` stays as value-initialised).
template <typename Payload>
struct PthiAnswer {
    PthiStatus status = pthi_result::kInternalError;
    Payload payload{};
};

// `answer` is exactly the bytes received for the command's request.
[[nodiscard]] PthiAnswer<CodeVersions> DecodeCodeVersionsAnswer(std::span<const uint8_t> answer);
[[nodiscard]] PthiAnswer<uint32_t> DecodeProvisioningStateAnswer(std::span<const uint8_t> answer);
[[nodiscard]] PthiAnswer<SetupAuditRecord> DecodeSetupAuditRecordAnswer(
    std::span<const uint8_t> answer);

}  // namespace orbhelm
