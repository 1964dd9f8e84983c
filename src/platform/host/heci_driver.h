// The management engine driver behind one opened handle of the simulated PC: the version and
// connect control codes, and the messages exchanged with the connected firmware client, with
// the machine's faults applied. It decides what each request does; HostDeviceIo carries that
// out with Windows' overlapped semantics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/machine/management_engine.h"

namespace orbhelm::platform::host {

namespace heci_control {
inline constexpr uint32_t kDriverVersion = 0x8000E000;
inline constexpr uint32_t kConnectClient = 0x8000E004;
}  // namespace heci_control

// What the driver does with a request.
struct DriverOutcome {
    enum class Kind {
        Completed,    // done, with `error` (0 for success) and `bytes` transferred
        Pending,      // never completes by itself
        FailedAtOnce  // refused while being issued, with `error`
    };
    Kind kind = Kind::Completed;
    Status error = error::kSuccess;
    uint32_t bytes = 0;
};

class HeciDriver {
public:
    // `opening`: this handle is the engine's nth opening in the run, from 1.
    HeciDriver(ManagementEngine& engine, uint32_t opening) : engine_(engine), opening_(opening) {}

    DriverOutcome Control(uint32_t controlCode, std::span<const uint8_t> input,
                          std::span<uint8_t> output);
    DriverOutcome Write(std::span<const uint8_t> message);
    DriverOutcome Read(std::span<uint8_t> buffer);

private:
    enum class Delivery { Normal, Timeout, Failure, Empty };
    struct Answer {
        std::vector<uint8_t> bytes;
        Delivery delivery = Delivery::Normal;
        const HeciFault* failure = nullptr;
    };

    DriverOutcome Connect(std::span<const uint8_t> input, std::span<uint8_t> output);
    // The first fault of this kind that applies to this opening (and client).
    const HeciFault* InitFault(HeciFault::Kind kind, const Guid* client) const;

    ManagementEngine& engine_;
    uint32_t opening_;
    std::optional<FirmwareClient> client_;
    std::optional<Answer> answer_;  // the firmware's message waiting to be read
};

}  // namespace orbhelm::platform::host
