// The management engine transport: whole messages to and from one firmware client of the
// Intel management engine, named by its GUID, each with its own time limit. The transport
// knows nothing of what the messages say.
#pragma once

#include <array>
#include <cstdint>

namespace orbhelm {

// A firmware client's GUID as four 32-bit words: the GUID's in-memory form.
using HeciClientGuid = std::array<uint32_t, 4>;

// {12F80028-B4B7-4B2D-ACA8-46E0FF65814C}: the AMT host interface (PTHI).
inline constexpr HeciClientGuid kPthiClientGuid = {0x12F80028, 0x4B2DB4B7, 0xE046A8AC, 0x4C8165FF};
// {05B79A6F-4628-4D7F-899D-A91514CB32AB}: the watchdog client.
inline constexpr HeciClientGuid kWatchdogClientGuid = {0x05B79A6F, 0x4D7F4628, 0x15A99D89,
                                                       0xAB32CB14};

// Use: Init; when it succeeds, GetBufferSize, then SendMessage / ReceiveMessage pairs; Deinit
// or destruction at the end. With `verbose` every failure is reported on the trace.
class HECI {
public:
    HECI(const HeciClientGuid& clientGuid, bool verbose)
        : clientGuid_(clientGuid), verbose_(verbose) {}
    virtual ~HECI() = default;
    HECI(const HECI&) = delete;
    HECI& operator=(const HECI&) = delete;

    // Finds, opens and connects; a connected object is disconnected first.
    virtual bool Init() = 0;
    virtual void Deinit() = 0;
    // Bytes transferred, 0 when the wait timed out, -1 on failure.
    virtual int32_t ReceiveMessage(uint8_t* buffer, uint32_t length, uint32_t timeout) = 0;
    virtual int32_t SendMessage(const uint8_t* buffer, uint32_t length, uint32_t timeout) = 0;
    // The connected client's largest message; 0 when not connected.
    virtual uint32_t GetBufferSize() = 0;

protected:
    HeciClientGuid clientGuid_;
    bool initialized_ = false;  // the device handle is open
    bool verbose_;
    uint32_t bufferSize_ = 0;
};

}  // namespace orbhelm
