// HECI over the Windows driver of the management engine: the first device interface of the
// driver's class whose detail can be read is opened for overlapped I/O, asked for the
// driver's version, and connected to the client. A failed read or a write that does not get
// through re-initialises the connection in place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/status.h"
#include "heci/heci.h"
#include "platform/device_io.h"

namespace orbhelm {

class HECIWin : public HECI {
public:
    // As the driver packs it: major, minor, hotfix (one byte each), build (two bytes).
    struct DriverVersion {
        uint8_t major = 0;
        uint8_t minor = 0;
        uint8_t hotfix = 0;
        uint16_t build = 0;
    };

    HECIWin(const HeciClientGuid& clientGuid, bool verbose) : HECI(clientGuid, verbose) {}
    // Closes the device handle if it is open.
    ~HECIWin() override = default;

    bool Init() override;
    void Deinit() override;
    int32_t ReceiveMessage(uint8_t* buffer, uint32_t length, uint32_t timeout) override;
    int32_t SendMessage(const uint8_t* buffer, uint32_t length, uint32_t timeout) override;
    uint32_t GetBufferSize() override;

    // What the last successful Init read.
    const DriverVersion& driverVersion() const { return driverVersion_; }

protected:
    static constexpr uint32_t kIoControlFailed = 0xFFFFFFFF;

    // One driver control request: the bytes returned, or kIoControlFailed, after which the
    // device is closed.
    uint32_t IoControl(uint32_t controlCode, const void* input, uint32_t inputLength, void* output,
                       uint32_t outputLength);
    // The error line of failure point `id`, with the system's text of a non-zero `error`.
    void Err(uint32_t id, Status error);
    // The data line of `id`.
    void Data(uint32_t id);

private:
    std::optional<std::u16string> FirstReadableInterface(platform::DeviceInfoSet& devices);

    DriverVersion driverVersion_;
    std::unique_ptr<platform::Device> device_;  // none: the invalid handle
};

}  // namespace orbhelm
