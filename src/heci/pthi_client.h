// The AMT host-interface (PTHI) commands: one request and one answer each, over HECI to the
// PTHI firmware client. An answer is taken only after its header, its length and its content
// have been checked against the bytes that really arrived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "heci/heci_win.h"

namespace orbhelm {

inline constexpr size_t kMaxCodeVersionEntries = 50;

// One entry of the code-versions block: single-byte texts as the firmware sends them.
struct CodeVersionEntry {
    uint16_t descriptionLength = 0;  // at most 20
    std::array<char, 20> description{};
    uint16_t versionLength = 0;  // at most 19: the version text ends in a zero inside its field
    std::array<char, 20> version{};
};

// The code-versions block: the BIOS version text and the firmware's named versions.
struct CodeVersions {
    std::array<char, 65> biosVersion{};
    uint32_t count = 0;  // entries in use, at most 50
    std::array<CodeVersionEntry, kMaxCodeVersionEntries> entries{};
};

// The setup audit record: its fixed part is kept as it stands, the name of the provisioning
// server exactly as long as the record says (not terminated).
struct SetupAuditRecord {
    std::array<uint8_t, 155> fixedPart{};
    std::string serverName;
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

class PTHIClient : public HECIWin {
public:
    explicit PTHIClient(bool verbose) : HECIWin(kPthiClientGuid, verbose) {}

    [[nodiscard]] PthiStatus GetCodeVersions(CodeVersions* versions);
    [[nodiscard]] PthiStatus GetProvisioningState(uint32_t* state);
    [[nodiscard]] PthiStatus GetAMTSetupAuditRecord(SetupAuditRecord* record);

private:
    // The common steps: send the request of `requestCode`, receive the answer, check its
    // status and header. On success `answer` holds the bytes received, nothing more.
    [[nodiscard]] PthiStatus Exchange(uint32_t requestCode, std::vector<uint8_t>& answer);
};

}  // namespace orbhelm
