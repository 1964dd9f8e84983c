// Device I/O on the simulated PC: SetupAPI enumeration of the management engine driver's
// device interfaces, and the driver itself behind an opened path, with Windows' overlapped
// semantics. Nothing runs in the background: a request completes while it is issued, or stays
// pending until it is cancelled or its handle is closed. A wait that nothing could ever end
// would hang the program; the backend ends the process with a message instead.
#pragma once

#include "platform/device_io.h"
#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

class HostDeviceIo : public DeviceIo {
public:
    explicit HostDeviceIo(Machine& machine) : machine_(machine) {}

    Status GetClassDevs(const Guid& classGuid, uint32_t flags,
                        std::unique_ptr<DeviceInfoSet>& set) override;
    Status CreateFile(std::u16string_view path, uint32_t desiredAccess, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes,
                      std::unique_ptr<Device>& device) override;
    Status CreateEvent(bool manualReset, bool initialState, std::unique_ptr<Event>& event) override;

private:
    Machine& machine_;
};

}  // namespace orbhelm::platform::host
