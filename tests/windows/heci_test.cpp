// The management engine transport and its platform families against Wine's real services:
// SetupAPI there lists no management engine driver, and a named pipe stands in for a device
// to show overlapped I/O as Windows carries it out.
#include <gtest/gtest.h>

#include "heci/heci_win.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "support/trace.h"

namespace orbhelm {
namespace {

// The device interface class is given both to GetClassDevs and to EnumDeviceInterfaces below.
constexpr platform::Guid kHeciInterfaceClass = {
    0xE2D1FF34, 0x3458, 0x49A9, {0x88, 0xDA, 0x8E, 0x69, 0x15, 0xCE, 0x9B, 0xE5}};

// Keeps each debug string in the order it was written, so a test can search for a traced line.
class RecordedTrace : public platform::DebugOutput {
public:
    void OutputDebugString(std::u16string_view text) override { lines.emplace_back(text); }
    std::vector<std::u16string> lines;
};

// The Windows services with the trace at level 4 caught in memory.
class HeciOnWindows : public ::testing::Test {
protected:
    HeciOnWindows() {
        // KEY_WOW64_64KEY writes to the 64-bit view of the key whatever the process's bitness.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &traceKey_, nullptr);
        DWORD level = 4;
        RegSetValueExW(traceKey_, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level),
                       sizeof level);
    }
    // Only the value is removed; the key created above is left in place.
    ~HeciOnWindows() override {
        RegDeleteValueW(traceKey_, L"TraceLevel");
        RegCloseKey(traceKey_);
    }

    // services is taken by value, so only this copy has its debug output replaced, not windows_'s
    // own services.
    static platform::Services WithTrace(platform::Services services, RecordedTrace& trace) {
        services.debugOutput = &trace;
        return services;
    }

    platform::win32::Win32Services windows_;
    RecordedTrace trace_;
    // windows_ and trace_ are declared before this member, so both exist when the services are
    // installed.
    platform::ScopedServices installed_{WithTrace(windows_.services(), trace_)};
    HKEY traceKey_ = nullptr;
};

TEST_F(HeciOnWindows, NoManagementEngineDriver) {
    std::unique_ptr<platform::DeviceInfoSet> devices;
    ASSERT_EQ(platform::deviceIo().GetClassDevs(kHeciInterfaceClass,
                                                platform::device_set_flags::kPresent |
                                                    platform::device_set_flags::kDeviceInterface,
                                                devices),
              error::kSuccess);
    platform::DeviceInterfaceData data;
    // Index 0 already gives kNoMoreItems, so the set holds no interfaces of this class.
    EXPECT_EQ(devices->EnumDeviceInterfaces(kHeciInterfaceClass, 0, data), error::kNoMoreItems);

    HECIWin heci(kWatchdogClientGuid, true);
    EXPECT_FALSE(heci.Init());
    EXPECT_EQ(heci.GetBufferSize(), 0u);
    // The trace level of 4 set in the constructor is what lets this error line reach the recorder.
    EXPECT_NE(std::find(trace_.lines.begin(), trace_.lines.end(), u"HECIWin::Err(16)  "),
              trace_.lines.end());
}

TEST_F(HeciOnWindows, MessageTexts) {
    std::u16string text = u"left over";
    // The call fails and clears text even though text started out non-empty.
    EXPECT_NE(platform::messages().LoadString(4, 300, text), error::kSuccess);  // no string table
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(platform::messages().FormatMessage(error::kGenFailure, 2047, text), error::kSuccess);
    EXPECT_TRUE(text.ends_with(u".\r\n"));
    // A code with no message gives kMrMidNotFound and leaves text empty.
    EXPECT_EQ(platform::messages().FormatMessage(Status{0x2000FFFF}, 2047, text),
              error::kMrMidNotFound);
    EXPECT_TRUE(text.empty());
}

// The sequence the host's overlapped tests run on its stand-in, here on a real pipe.
TEST_F(HeciOnWindows, OverlappedReadPendsUntilCancelled) {
    const wchar_t* name = L"\\\\.\\pipe\\orbhelm-overlapped-test";
    HANDLE server =
        CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                         512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::unique_ptr<platform::Device> device;
    ASSERT_EQ(
        platform::deviceIo().CreateFile(
            platform::win32::FromWide(name),
            platform::file_access::kGenericRead | platform::file_access::kGenericWrite, 0,
            platform::file_access::kOpenExisting, platform::file_access::kFlagOverlapped, device),
        error::kSuccess);
    std::unique_ptr<platform::Event> event;
    ASSERT_EQ(platform::deviceIo().CreateEvent(false, false, event), error::kSuccess);
    platform::Overlapped overlapped;
    overlapped.event = event->handle();

    uint8_t buffer[64];
    uint32_t bytes = 0;
    Status waitError = error::kSuccess;
    // Nothing has been written to the pipe yet, so the read pends and the event stays unsignalled
    // for the 100 ms wait.
    ASSERT_EQ(device->ReadFile(buffer, sizeof buffer, overlapped), error::kIoPending);
    EXPECT_EQ(event->Wait(100, waitError), wait::kTimeout);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kIoIncomplete);
    // Cancelling completes the read as aborted and signals the event. A second cancel then finds
    // no request and returns kNotFound.
    EXPECT_EQ(device->CancelIoEx(overlapped), error::kSuccess);
    EXPECT_EQ(event->Wait(1000, waitError), wait::kObject0);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, true), error::kOperationAborted);
    EXPECT_EQ(device->CancelIoEx(overlapped), error::kNotFound);

    // A message that arrives completes the read.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(server, "ping", 4, &written, nullptr));
    // The message is already waiting, so the read may finish at once or pend; either way, the
    // event and the result must show 4 bytes.
    Status started = device->ReadFile(buffer, sizeof buffer, overlapped);
    EXPECT_TRUE(started == error::kSuccess || started == error::kIoPending) << ToCode(started);
    EXPECT_EQ(event->Wait(1000, waitError), wait::kObject0);
    EXPECT_EQ(device->GetOverlappedResult(overlapped, bytes, false), error::kSuccess);
    EXPECT_EQ(bytes, 4u);
    // The device is closed before the server end of the pipe.
    device.reset();
    CloseHandle(server);
}

}  // namespace
}  // namespace orbhelm
