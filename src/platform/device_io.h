// Device I/O: finding a device interface through SetupAPI, opening its path for overlapped
// I/O, and control requests, reads and writes that complete through an event.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"
#include "platform/guid.h"

namespace orbhelm::platform {

namespace device_set_flags {
inline constexpr uint32_t kPresent = 0x02;          // DIGCF_PRESENT
inline constexpr uint32_t kDeviceInterface = 0x10;  // DIGCF_DEVICEINTERFACE
}  // namespace device_set_flags

// SP_DEVICE_INTERFACE_DATA without its size field, which the backend sets.
struct DeviceInterfaceData {
    Guid interfaceClassGuid;
    uint32_t flags = 0;
    uintptr_t reserved = 0;  // SetupAPI's own reference to the interface
};

// The size field of SP_DEVICE_INTERFACE_DETAIL_DATA_W is the size of its fixed header as this
// build's SetupAPI declares it: byte-packed (6) in 32-bit builds, 8-byte aligned (8) in 64-bit
// builds. SetupAPI refuses any other value with ERROR_INVALID_USER_BUFFER.
inline constexpr uint32_t kDeviceInterfaceDetailHeaderSize = sizeof(void*) == 8 ? 8 : 6;
// The device path (UTF-16, terminated) follows the size field.
inline constexpr uint32_t kDeviceInterfaceDetailPathOffset = 4;

// A device information set (SetupDiGetClassDevsW); the destructor destroys the list.
class DeviceInfoSet {
public:
    virtual ~DeviceInfoSet() = default;
    // SetupDiEnumDeviceInterfaces over every device of the set: ERROR_NO_MORE_ITEMS past the
    // last interface.
    [[nodiscard]] virtual Status EnumDeviceInterfaces(const Guid& interfaceClassGuid,
                                                      uint32_t index,
                                                      DeviceInterfaceData& data) = 0;
    // SetupDiGetDeviceInterfaceDetailW into an SP_DEVICE_INTERFACE_DETAIL_DATA_W of `detailSize`
    // bytes whose size field the caller has set. Without a buffer it asks for the size:
    // ERROR_INSUFFICIENT_BUFFER with `requiredSize` set.
    [[nodiscard]] virtual Status GetDeviceInterfaceDetail(const DeviceInterfaceData& data,
                                                          void* detail, uint32_t detailSize,
                                                          uint32_t* requiredSize) = 0;
};

// OVERLAPPED, laid out as Windows lays it out: the driver keeps writing into it and signals
// its event until the request completes, so it must stay where it is, with its event open,
// until then (or until the request is cancelled and waited for).
struct Overlapped {
    uintptr_t internal = 0;      // the request's status; reserved for the system
    uintptr_t internalHigh = 0;  // bytes transferred; reserved for the system
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
    void* event = nullptr;  // Event::handle()
};

// An event object (CreateEventW); the destructor closes it.
class Event {
public:
    virtual ~Event() = default;
    // WaitForSingleObject: wait::kObject0, wait::kTimeout, or wait::kFailed with `error` set.
    virtual uint32_t Wait(uint32_t milliseconds, Status& error) = 0;
    // The handle an Overlapped carries.
    virtual void* handle() = 0;
};

// A device opened for overlapped I/O (CreateFileW); the destructor closes the handle. Each
// request answers 0 when it completed at once, ERROR_IO_PENDING when it goes on, or the error
// it failed with; either of the first two signals the overlapped structure's event when done.
class Device {
public:
    virtual ~Device() = default;
    [[nodiscard]] virtual Status DeviceIoControl(uint32_t controlCode, const void* input,
                                                 uint32_t inputSize, void* output,
                                                 uint32_t outputSize, Overlapped& overlapped) = 0;
    [[nodiscard]] virtual Status ReadFile(void* buffer, uint32_t size, Overlapped& overlapped) = 0;
    [[nodiscard]] virtual Status WriteFile(const void* buffer, uint32_t size,
                                           Overlapped& overlapped) = 0;
    // GetOverlappedResult: ERROR_IO_INCOMPLETE when the request goes on and `wait` is false;
    // with `wait` it waits without limit.
    virtual Status GetOverlappedResult(Overlapped& overlapped, uint32_t& bytesTransferred,
                                       bool wait) = 0;
    // CancelIoEx of one request: ERROR_NOT_FOUND when it is no longer in progress. The
    // cancelled request completes with ERROR_OPERATION_ABORTED.
    virtual Status CancelIoEx(Overlapped& overlapped) = 0;
};

namespace file_access {
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kShareRead = 0x1;
inline constexpr uint32_t kShareWrite = 0x2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFlagOverlapped = 0x40000000;
}  // namespace file_access

class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    // SetupDiGetClassDevsW of one class, without enumerator or window.
    [[nodiscard]] virtual Status GetClassDevs(const Guid& classGuid, uint32_t flags,
                                              std::unique_ptr<DeviceInfoSet>& set) = 0;
    // CreateFileW without security attributes or template.
    [[nodiscard]] virtual Status CreateFile(std::u16string_view path, uint32_t desiredAccess,
                                            uint32_t shareMode, uint32_t creationDisposition,
                                            uint32_t flagsAndAttributes,
                                            std::unique_ptr<Device>& device) = 0;
    // CreateEventW without name or security attributes.
    [[nodiscard]] virtual Status CreateEvent(bool manualReset, bool initialState,
                                             std::unique_ptr<Event>& event) = 0;
};

}  // namespace orbhelm::platform
