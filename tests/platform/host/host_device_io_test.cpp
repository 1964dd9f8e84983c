// The host's SetupAPI and overlapped I/O answer as Windows does (the Windows tests run the same
// overlapped sequence against Wine's real services).
#include "platform/host/host_device_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/text.h"
#include "support/management_engine.h"
#include "support/test_pc.h"

namespace orbhelm::platform {
namespace {

using host::kHeciInterfaceClass;

TEST(HostDeviceIo, InterfaceDetailAsSetupApiGivesIt) {
    test::TestPc pc;
    pc.machine.managementEngine = test::AmtEngine();
    std::unique_ptr<DeviceInfoSet> set;
    ASSERT_EQ(deviceIo().GetClassDevs(
                  kHeciInterfaceClass,
                  device_set_flags::kPresent | device_set_flags::kDeviceInterface, set),
              error::kSuccess);
    DeviceInterfaceData data;
    ASSERT_EQ(set->EnumDeviceInterfaces(kHeciInterfaceClass, 0, data), error::kSuccess);
    // Index 1 gives kNoMoreItems, so the engine exposes exactly one interface.
    EXPECT_EQ(set->EnumDeviceInterfaces(kHeciInterfaceClass, 1, data), error::kNoMoreItems);
    // data is filled again from index 0 so it does not depend on what the failed enumeration left
    // in it.
    ASSERT_EQ(set->EnumDeviceInterfaces(kHeciInterfaceClass, 0, data), error::kSuccess);

    uint32_t required = 0;
    // A null buffer of size 0 is only a size query: it fails with kInsufficientBuffer and reports
    // the size needed.
    EXPECT_EQ(set->GetDeviceInterfaceDetail(data, nullptr, 0, &required),
              error::kInsufficientBuffer);
    size_t pathLength = std::char_traits<char16_t>::length(test::kHeciPath);
    // Four header bytes are followed by the UTF-16 path and its terminator. A path of 20
    // characters, for example, needs 4 + 2 × 21 = 46 bytes.
    EXPECT_EQ(required, 4 + 2 * (pathLength + 1));

    std::vector<uint8_t> detail(required);
    // The 32-bit header size is refused by a 64-bit SetupAPI: the driver would never be found.
    uint32_t sizeField = 6;
    std::memcpy(detail.data(), &sizeField, 4);
    EXPECT_EQ(set->GetDeviceInterfaceDetail(data, detail.data(), required, nullptr),
              error::kInvalidUserBuffer);
    sizeField = kDeviceInterfaceDetailHeaderSize;
    std::memcpy(detail.data(), &sizeField, 4);
    // A buffer two bytes short, one UTF-16 character, is refused even though the header size is
    // right.
    EXPECT_EQ(set->GetDeviceInterfaceDetail(data, detail.data(), required - 2, nullptr),
              error::kInsufficientBuffer);
    ASSERT_EQ(set->GetDeviceInterfaceDetail(data, detail.data(), required, nullptr),
              error::kSuccess);
    // The device path starts right after the four header bytes and ends with a terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(detail.data() + 4)),
              test::kHeciPath);
}

TEST(HostDeviceIo, OverlappedReadPendsUntilCancelled) {
    test::TestPc pc;
    pc.machine.managementEngine = test::AmtEngine();
    std::unique_ptr<Device> device;
    ASSERT_EQ(
        deviceIo().CreateFile(test::kHeciPath, file_access::kGenericRead, 0,
                              file_access::kOpenExisting, file_access::kFlagOverlapped, device),
        error::kSuccess);
    const uint8_t connect[16] = {0x28, 0x00, 0xF8, 0x12, 0xB7, 0xB4, 0x2D, 0x4B,
                                 0xAC, 0xA8, 0x46, 0xE0, 0xFF, 0x65, 0x81, 0x4C};
    uint8_t properties[5] = {};
    std::unique_ptr<Event> event;
    ASSERT_EQ(deviceIo().CreateEvent(false, false, event), error::kSuccess);
    Overlapped overlapped;
    overlapped.event = event->handle();
    // The control call first reports kIoPending, but its event is already signalled and five bytes
    // are ready, so a zero wait succeeds.
    ASSERT_EQ(device->DeviceIoControl(0x8000E004, connect, 16, properties, 5, overlapped),
              error::kIoPending);
    Status waitError = error::kSuccess;
    EXPECT_EQ(event->Wait(0, waitError), wait::kObject0);
    uint32_t bytes = 0;
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kSuccess);
    EXPECT_EQ(bytes, 5u);

    // Nothing was asked, so nothing will come.
    uint8_t buffer[64];
    // With no request sent to the engine, the read stays pending. The wait times out, and the
    // non-waiting result call gives kIoIncomplete.
    ASSERT_EQ(device->ReadFile(buffer, sizeof buffer, overlapped), error::kIoPending);
    EXPECT_EQ(event->Wait(100, waitError), wait::kTimeout);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kIoIncomplete);
    // Cancelling completes the read: the event is signalled, the result is kOperationAborted, and
    // a second cancel finds nothing pending.
    EXPECT_EQ(device->CancelIoEx(overlapped), error::kSuccess);
    EXPECT_EQ(event->Wait(0, waitError), wait::kObject0);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, true), error::kOperationAborted);
    EXPECT_EQ(device->CancelIoEx(overlapped), error::kNotFound);

    // Closing the handle ends what is still in progress.
    ASSERT_EQ(device->ReadFile(buffer, sizeof buffer, overlapped), error::kIoPending);
    // Closing the device while a read is pending completes that read as aborted.
    device.reset();
    // The aborted status is kept in the low 16 bits of internal.
    EXPECT_EQ(overlapped.internal & 0xFFFF, ToCode(error::kOperationAborted));
    // The counters show one cancel, from CancelIoEx, and one pending read closed by the reset.
    EXPECT_EQ(pc.machine.managementEngine.activity.cancelled, 1u);
    EXPECT_EQ(pc.machine.managementEngine.activity.closedPending, 1u);
}

TEST(HostDeviceIo, OnlyTheDriversInterfacesOpen) {
    test::TestPc pc;
    std::unique_ptr<Device> device;
    // Without a management engine the HECI path does not exist.
    EXPECT_EQ(deviceIo().CreateFile(test::kHeciPath, 0, 0, file_access::kOpenExisting, 0, device),
              error::kFileNotFound);
    pc.machine.managementEngine = test::AmtEngine();
    // The path is matched without regard to letter case, so the upper-case path opens the same
    // device.
    EXPECT_EQ(deviceIo().CreateFile(ToUpper(test::kHeciPath), 0, 0, file_access::kOpenExisting, 0,
                                    device),
              error::kSuccess);
}

}  // namespace
}  // namespace orbhelm::platform
