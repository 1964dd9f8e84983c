// The management engine of a simulated PC: its Windows driver (device interfaces, version),
// the firmware clients it connects to, the AMT facts behind the host-interface (PTHI) client,
// and the faults the PC shows. A machine folder keeps it in heci.json.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/device_io.h"

namespace orbhelm::platform::host {

// {E2D1FF34-3458-49A9-88DA-8E6915CE9BE5}: the device interface class of the driver.
inline constexpr Guid kHeciInterfaceClass = {
    0xE2D1FF34, 0x3458, 0x49A9, {0x88, 0xDA, 0x8E, 0x69, 0x15, 0xCE, 0x9B, 0xE5}};
// The two firmware clients the program talks to.
inline constexpr Guid kPthiClient = {
    0x12F80028, 0xB4B7, 0x4B2D, {0xAC, 0xA8, 0x46, 0xE0, 0xFF, 0x65, 0x81, 0x4C}};
inline constexpr Guid kWatchdogClient = {
    0x05B79A6F, 0x4628, 0x4D7F, {0x89, 0x9D, 0xA9, 0x15, 0x14, 0xCB, 0x32, 0xAB}};

// "{12F80028-B4B7-4B2D-ACA8-46E0FF65814C}", letters of either case.
std::optional<Guid> ParseGuid(std::u16string_view text);

struct HeciInterface {
    std::u16string path;                   // the device path CreateFileW opens
    Status detailError = error::kSuccess;  // SetupDiGetDeviceInterfaceDetailW fails with this
    Status openError = error::kSuccess;    // CreateFileW of the path fails with this
};

struct HeciDriverVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t hotfix = 0;
    uint16_t build = 0;
};

struct FirmwareClient {
    Guid guid;
    uint32_t maxMessageLength = 0;
    uint8_t protocolVersion = 1;
};

// One entry of the code-versions answer; single-byte texts.
struct CodeVersionFact {
    std::string description;  // at most 20 bytes
    std::string version;      // at most 19 bytes, so that its zero fits
};

// What the PTHI client answers.
struct AmtFacts {
    std::string biosVersion;                    // at most 64 bytes
    std::vector<CodeVersionFact> codeVersions;  // at most 50
    uint32_t provisioningState = 0;
    std::array<uint8_t, 155> auditRecordFixedPart{};
    std::string provisioningServer;  // at most 255 bytes
};

// The PTHI request codes the stand-in answers.
namespace pthi_command {
inline constexpr uint32_t kCodeVersions = 0x0400001A;
inline constexpr uint32_t kProvisioningState = 0x04000011;
inline constexpr uint32_t kSetupAuditRecord = 0x04000027;
}  // namespace pthi_command

// A fault of the engine and when it applies: the opening of the device (1 for the first in
// the run) for the faults of Init, the client and opening for the client connect, the PTHI
// command and its occurrence (1 for the first time it is sent in the run) for the faults of
// an exchange. An absent opening or occurrence means every one.
struct HeciFault {
    enum class Kind {
        ShortVersionAnswer,  // the version request returns `bytes` (< 5) bytes
        ConnectFailure,      // the client connect completes with `error`
        ConnectTimeout,      // the client connect never completes
        WriteTimeout,        // the request's write never completes
        ReadTimeout,         // the answer never comes: the read stays pending
        ReadFailure,         // the read fails with `error`, at once when `synchronous`
        EmptyAnswer,         // the read completes with 0 bytes
        CommandCode,         // the answer's command code is `value`
        ReservedField,       // the answer's reserved field is `value`
        StatusField,         // the answer's status is `value`
        LengthField,         // the answer's length field is `value`
        CodeVersionsCount,   // the code-versions answer's entry count is `value`
        RawAnswer,           // the answer is exactly `answer`
    };

    Kind kind = Kind::ReadTimeout;
    std::optional<uint32_t> opening;
    std::optional<Guid> client;
    std::optional<uint32_t> command;
    std::optional<uint32_t> occurrence;
    uint32_t bytes = 0;
    Status error = error::kGenFailure;
    bool synchronous = false;
    uint32_t value = 0;
    std::vector<uint8_t> answer;
};

// What happened to the engine during the run; tests read it.
struct HeciActivity {
    uint32_t openings = 0;       // successful CreateFileW of an interface
    uint32_t openHandles = 0;    // of those, not closed yet
    uint32_t pending = 0;        // requests in progress now
    uint32_t cancelled = 0;      // requests ended by CancelIoEx
    uint32_t closedPending = 0;  // requests still in progress when their handle was closed
    std::map<uint32_t, uint32_t> commandsSent;   // PTHI request code: times written
    std::vector<std::vector<uint8_t>> messages;  // every message written, in order
};

struct ManagementEngine {
    bool driverInstalled = false;
    std::vector<HeciInterface> interfaces;
    HeciDriverVersion driverVersion;
    std::vector<FirmwareClient> clients;
    std::optional<AmtFacts> amt;
    std::vector<HeciFault> faults;
    HeciActivity activity;
};

}  // namespace orbhelm::platform::host
