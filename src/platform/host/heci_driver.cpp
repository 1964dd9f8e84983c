/*
 * Simulates the management engine driver behind one handle, turning each request into a
 * DriverOutcome. A client must be connected before Write or Read. Write logs the message, builds
 * the host-interface answer and lets matching faults alter or withhold it, and Read hands that
 * answer over once. Faults come from the shared engine, chosen by opening, client, command and
 * occurrence.
 */
#include "platform/host/heci_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/host/machine/pthi_responder.h"

namespace orbhelm::platform::host {

namespace {

// Version answer: major, minor and hotfix one byte each, then a two-byte build. Connect answer: a
// four-byte maximum message length, then a one-byte protocol version.
constexpr size_t kDriverVersionSize = 5;
constexpr size_t kConnectAnswerSize = 5;
constexpr size_t kGuidSize = 16;

DriverOutcome Completed(Status error, uint32_t bytes) {
    return {DriverOutcome::Kind::Completed, error, bytes};
}
DriverOutcome Pending() { return {DriverOutcome::Kind::Pending, error::kSuccess, 0}; }
DriverOutcome FailedAtOnce(Status error) { return {DriverOutcome::Kind::FailedAtOnce, error, 0}; }

// Little-endian; bytes past the end of the span are dropped, so patching a short answer never
// lengthens it.
void Put(std::span<uint8_t> bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width && offset + i < bytes.size(); ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The first three GUID fields are little-endian, and the last eight bytes are taken as they stand.
Guid GuidFrom(std::span<const uint8_t> bytes) {
    Guid guid;
    guid.data1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    guid.data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    guid.data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    std::memcpy(guid.data4.data(), bytes.data() + 8, 8);
    return guid;
}

// An unset ordinal matches every opening or occurrence.
bool Applies(const std::optional<uint32_t>& ordinal, uint32_t actual) {
    return !ordinal || *ordinal == actual;
}

}  // namespace

DriverOutcome HeciDriver::Control(uint32_t controlCode, std::span<const uint8_t> input,
                                  std::span<uint8_t> output) {
    switch (controlCode) {
        case heci_control::kDriverVersion: {
            if (output.size() < kDriverVersionSize) {
                return FailedAtOnce(error::kInsufficientBuffer);
            }
            uint8_t version[kDriverVersionSize];
            Put(version, 0, engine_.driverVersion.major, 1);
            Put(version, 1, engine_.driverVersion.minor, 1);
            Put(version, 2, engine_.driverVersion.hotfix, 1);
            Put(version, 3, engine_.driverVersion.build, 2);
            // A ShortVersionAnswer fault for this opening cuts the answer to its byte count.
            const HeciFault* shortAnswer = InitFault(HeciFault::Kind::ShortVersionAnswer, nullptr);
            uint32_t bytes = shortAnswer != nullptr ? shortAnswer->bytes : kDriverVersionSize;
            std::copy_n(version, bytes, output.begin());
            return Completed(error::kSuccess, bytes);
        }
        case heci_control::kConnectClient:
            return Connect(input, output);
        default:
            return FailedAtOnce(error::kInvalidFunction);
    }
}

DriverOutcome HeciDriver::Connect(std::span<const uint8_t> input, std::span<uint8_t> output) {
    if (input.size() != kGuidSize) {
        return FailedAtOnce(error::kInvalidParameter);
    }
    if (output.size() < kConnectAnswerSize) {
        return FailedAtOnce(error::kInsufficientBuffer);
    }
    Guid wanted = GuidFrom(input);
    // This is checked before ConnectFailure, so a client with both faults only pends; an unknown
    // GUID completes with kNotFound instead of failing at issue.
    if (InitFault(HeciFault::Kind::ConnectTimeout, &wanted) != nullptr) {
        return Pending();
    }
    if (const HeciFault* failure = InitFault(HeciFault::Kind::ConnectFailure, &wanted)) {
        return Completed(failure->error, 0);
    }
    auto found = std::find_if(engine_.clients.begin(), engine_.clients.end(),
                              [&](const FirmwareClient& client) { return client.guid == wanted; });
    if (found == engine_.clients.end()) {
        return Completed(error::kNotFound, 0);
    }
    // Connecting, even again, replaces the client and drops any unread answer.
    client_ = *found;
    answer_.reset();
    Put(output, 0, found->maxMessageLength, 4);
    Put(output, 4, found->protocolVersion, 1);
    return Completed(error::kSuccess, kConnectAnswerSize);
}

// Faults are searched in list order; one naming a client never matches the version request, which
// passes no client.
const HeciFault* HeciDriver::InitFault(HeciFault::Kind kind, const Guid* client) const {
    for (const HeciFault& fault : engine_.faults) {
        if (fault.kind == kind && Applies(fault.opening, opening_) &&
            (!fault.client || (client != nullptr && *fault.client == *client))) {
            return &fault;
        }
    }
    return nullptr;
}

DriverOutcome HeciDriver::Write(std::span<const uint8_t> message) {
    if (!client_) {
        return FailedAtOnce(error::kDeviceNotConnected);
    }
    if (message.size() > client_->maxMessageLength) {
        return FailedAtOnce(error::kInvalidParameter);
    }
    engine_.activity.messages.emplace_back(message.begin(), message.end());
    // A new request discards any answer not yet read, even when this one gets none.
    answer_.reset();
    // Only the host-interface client answers; the firmware drops a malformed request.
    std::optional<uint32_t> command = PthiRequestCode(message);
    if (!(client_->guid == kPthiClient) || !command) {
        return Completed(error::kSuccess, static_cast<uint32_t>(message.size()));
    }
    // The count lives in the shared engine, so occurrences run across every opening.
    uint32_t occurrence = ++engine_.activity.commandsSent[*command];
    std::vector<const HeciFault*> faults;
    for (const HeciFault& fault : engine_.faults) {
        if (fault.command == command && Applies(fault.occurrence, occurrence)) {
            faults.push_back(&fault);
        }
    }

    // Faults act in list order. A WriteTimeout returns before any answer is stored, and the
    // delivery kinds decide what Read does. The field faults patch header bytes at offsets 2, 4, 8
    // and 12, and a RawAnswer replaces the bytes, undoing earlier patches.
    Answer answer{AnswerPthiRequest(engine_.amt.value_or(AmtFacts{}), *command)};
    for (const HeciFault* fault : faults) {
        switch (fault->kind) {
            case HeciFault::Kind::WriteTimeout:
                return Pending();
            case HeciFault::Kind::ReadTimeout:
                answer.delivery = Delivery::Timeout;
                break;
            case HeciFault::Kind::ReadFailure:
                answer.delivery = Delivery::Failure;
                answer.failure = fault;
                break;
            case HeciFault::Kind::EmptyAnswer:
                answer.delivery = Delivery::Empty;
                break;
            case HeciFault::Kind::ReservedField:
                Put(answer.bytes, 2, fault->value, 2);
                break;
            case HeciFault::Kind::CommandCode:
                Put(answer.bytes, 4, fault->value, 4);
                break;
            case HeciFault::Kind::LengthField:
                Put(answer.bytes, 8, fault->value, 4);
                break;
            case HeciFault::Kind::StatusField:
                Put(answer.bytes, 12, fault->value, 4);
                break;
            case HeciFault::Kind::CodeVersionsCount:
                Put(answer.bytes, 81, fault->value, 4);
                break;
            case HeciFault::Kind::RawAnswer:
                answer.bytes = fault->answer;
                break;
            default:
                break;
        }
    }
    answer_ = std::move(answer);
    return Completed(error::kSuccess, static_cast<uint32_t>(message.size()));
}

DriverOutcome HeciDriver::Read(std::span<uint8_t> buffer) {
    if (!client_) {
        return FailedAtOnce(error::kDeviceNotConnected);
    }
    if (!answer_) {
        return Pending();  // the firmware has nothing to say
    }
    // The answer is taken out before delivery, so each answer is read at most once whatever the
    // outcome; a timed-out one is lost and this read pends.
    Answer answer = std::move(*answer_);
    answer_.reset();
    switch (answer.delivery) {
        case Delivery::Timeout:
            return Pending();
        case Delivery::Failure:
            // A synchronous failure is refused as the read is issued; otherwise the read completes
            // with the fault's error and no bytes.
            return answer.failure->synchronous ? FailedAtOnce(answer.failure->error)
                                               : Completed(answer.failure->error, 0);
        case Delivery::Empty:
            return Completed(error::kSuccess, 0);
        case Delivery::Normal:
            break;
    }
    // A buffer too small completes with kInsufficientBuffer, and the answer is already gone.
    if (answer.bytes.size() > buffer.size()) {
        return Completed(error::kInsufficientBuffer, 0);
    }
    std::copy(answer.bytes.begin(), answer.bytes.end(), buffer.begin());
    return Completed(error::kSuccess, static_cast<uint32_t>(answer.bytes.size()));
}

}  // namespace orbhelm::platform::host
