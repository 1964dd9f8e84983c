/*
 * Implements the management engine transport over the HECI driver's Windows device interface,
 * issuing every request overlapped. Init finds the first interface of the class whose detail path
 * can be read, opens it, reads the driver version and connects to the client GUID, taking the
 * client's largest message size from the answer. IoControl, ReceiveMessage and SendMessage each
 * wrap one request in a scoped OverlappedRequest, so an unfinished request is cancelled and waited
 * for before any Deinit closes the device. A failed control call closes the device, while a failed
 * read, a write that timed out or a write that moved nothing closes and reopens it.
 */
#include "heci/heci_win.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/trace.h"

namespace orbhelm {

namespace {

using platform::Device;
using platform::Overlapped;

// {E2D1FF34-3458-49A9-88DA-8E6915CE9BE5}
constexpr platform::Guid kHeciInterfaceClass = {
    0xE2D1FF34, 0x3458, 0x49A9, {0x88, 0xDA, 0x8E, 0x69, 0x15, 0xCE, 0x9B, 0xE5}};

// METHOD_BUFFERED, device type 0x8000, read and write access.
constexpr uint32_t kDriverVersionControl = 0x8000E000;
// Connecting sends the 16-byte client GUID and expects five answer bytes.
constexpr uint32_t kConnectClientControl = 0x8000E004;
// The version answer is three single bytes followed by a little-endian 16-bit build, decoded in
// Init.
constexpr uint32_t kDriverVersionSize = 5;
constexpr uint32_t kConnectAnswerSize = 5;  // maximum message length u32, protocol version u8

// IoControl waits this long for its request, then collects the result without waiting.
constexpr uint32_t kControlWait = 10000;  // ms

// The labels of the failure points on the error line, and of the data line.
namespace line_id {
// The line_id values are also the string table ids whose texts Err and Data put on the trace.
constexpr uint32_t kHeading = 4;
constexpr uint32_t kWriteTimedOut = 7;
constexpr uint32_t kControlFailed = 10;
constexpr uint32_t kWriteFailed = 11;
constexpr uint32_t kReadFailed = 12;
constexpr uint32_t kNoDeviceSet = 13;
constexpr uint32_t kDetailUnreadable = 14;
constexpr uint32_t kNoInterface = 16;
constexpr uint32_t kOpenFailed = 17;
constexpr uint32_t kVersionNotRead = 18;
constexpr uint32_t kNotConnected = 20;
constexpr uint32_t kNoMemoryForDetail = 22;
constexpr uint32_t kDriverVersion = 30;
}  // namespace line_id

constexpr size_t kStringTableTextSize = 300;
constexpr size_t kSystemTextSize = 2047;

// The module's string table has no texts for these ids (the module carries none); the lines
// still ask for them, so that a build that adds a table shows its texts.
std::u16string StringTableText(uint32_t id) {
    std::u16string text;
    platform::messages().LoadString(id, kStringTableTextSize, text);
    return text;
}

// One overlapped request with its own auto-reset event. A request that is still in progress
// when this object goes is cancelled and waited for first: until it completes, the driver
// writes into the overlapped structure and sets the event.
class OverlappedRequest {
public:
    explicit OverlappedRequest(Device* device) : device_(device) {
        // A failed event creation is kept in eventError_, and Start then refuses every request
        // with it; the overlapped structure gets no event.
        eventError_ = platform::deviceIo().CreateEvent(false, false, event_);
        if (eventError_ == error::kSuccess) {
            overlapped_.event = event_->handle();
        }
    }

    ~OverlappedRequest() {
        if (inProgress_) {
            device_->CancelIoEx(overlapped_);
            uint32_t ignored = 0;
            device_->GetOverlappedResult(overlapped_, ignored, true);
        }
    }

    OverlappedRequest(const OverlappedRequest&) = delete;
    OverlappedRequest& operator=(const OverlappedRequest&) = delete;

    // Issues the request: 0 when it completed at once, ERROR_IO_PENDING when it goes on,
    // otherwise the error that refused it. Nothing is issued without a device or an event.
    template <typename Issue>
    Status Start(Issue issue) {
        if (device_ == nullptr) {
            return error::kInvalidHandle;
        }
        if (eventError_ != error::kSuccess) {
            return eventError_;
        }
        Status status = issue(*device_, overlapped_);
        // A request that completed at once still counts as in progress until Collect has seen it
        // finish.
        inProgress_ = status == error::kSuccess || status == error::kIoPending;
        return status;
    }

    uint32_t Wait(uint32_t milliseconds) {
        Status ignored = error::kSuccess;
        // Returns the wait outcome, such as wait::kTimeout; a failure of the wait itself is
        // dropped, and Collect then reports the request's state.
        return event_->Wait(milliseconds, ignored);
    }

    Status Collect(uint32_t& bytes, bool wait) {
        Status status = device_->GetOverlappedResult(overlapped_, bytes, wait);
        // Only kIoIncomplete, meaning the request is still running, keeps it in progress; success
        // or any other error means the driver is done with it.
        inProgress_ = status == error::kIoIncomplete;
        return status;
    }

private:
    Device* device_;
    std::unique_ptr<platform::Event> event_;
    Status eventError_;
    Overlapped overlapped_;
    bool inProgress_ = false;
};

bool Started(Status status) { return status == error::kSuccess || status == error::kIoPending; }

}  // namespace

bool HECIWin::Init() {
    using namespace platform;
    // Init can be called again because a connected object closes first; ReceiveMessage and
    // SendMessage rely on this to reconnect.
    if (initialized_) {
        Deinit();
    }
    std::unique_ptr<DeviceInfoSet> devices;
    // Lists only present devices, by device interface class.
    Status status = deviceIo().GetClassDevs(
        kHeciInterfaceClass, device_set_flags::kPresent | device_set_flags::kDeviceInterface,
        devices);
    if (status != error::kSuccess) {
        if (verbose_) {
            Err(line_id::kNoDeviceSet, status);
        }
        return false;
    }
    std::optional<std::u16string> path = FirstReadableInterface(*devices);
    // The device set is released as soon as the path has been copied out of it.
    devices.reset();
    if (!path) {
        if (verbose_) {
            Err(line_id::kNoInterface, error::kSuccess);
        }
        return false;
    }

    Trace(kTraceProgress, u"HECIWin::Init( %s )", *path);
    // The device is opened for overlapped I/O, since every request here passes an Overlapped
    // structure.
    status =
        deviceIo().CreateFile(*path, file_access::kGenericRead | file_access::kGenericWrite,
                              file_access::kShareRead | file_access::kShareWrite,
                              file_access::kOpenExisting, file_access::kFlagOverlapped, device_);
    if (status != error::kSuccess) {
        if (verbose_) {
            Err(line_id::kOpenFailed, status);
        }
        return false;
    }
    // Set before the version request, since IoControl refuses to run while not initialized.
    initialized_ = true;

    uint8_t version[kDriverVersionSize] = {};
    // A failed control call has already closed the device, but a short answer has not, hence the
    // Deinit below; calling it twice does no harm.
    if (IoControl(kDriverVersionControl, nullptr, 0, version, sizeof version) !=
        kDriverVersionSize) {
        if (verbose_) {
            Err(line_id::kVersionNotRead, error::kSuccess);
        }
        Deinit();
        return false;
    }
    ByteReader versionBytes(version);
    // Example: the bytes 1, 2, 3, 0x10, 0x27 give 1.2.3.10000, because the build is read low byte
    // first.
    driverVersion_ = {versionBytes.U8(0), versionBytes.U8(1), versionBytes.U8(2),
                      versionBytes.U16Le(3)};
    if (verbose_) {
        Data(line_id::kDriverVersion);
        // Digits and dots: the same bytes in any code page.
        process().WriteStandardOutput(
            ToUtf8(Format(u"%d.%d.%d.%d\n", driverVersion_.major, driverVersion_.minor,
                          driverVersion_.hotfix, driverVersion_.build)));
        Trace(kTraceProgress, u"HECIWin::Init(): version=%d.%d.%d.%d\n", driverVersion_.major,
              driverVersion_.minor, driverVersion_.hotfix, driverVersion_.build);
    }

    uint8_t client[16];
    ByteWriter clientBytes(client);
    for (size_t word = 0; word < 4; ++word) {
        // Each word is written low byte first, so a word 0x11223344 goes in as 44 33 22 11, giving
        // the GUID's 16-byte in-memory form.
        clientBytes.U32Le(4 * word, clientGuid_[word]);
    }
    uint8_t answer[kConnectAnswerSize] = {};
    if (IoControl(kConnectClientControl, client, sizeof client, answer, sizeof answer) !=
        kConnectAnswerSize) {
        // A failure inside IoControl has closed the device; a short answer leaves it open.
        if (verbose_) {
            Err(line_id::kNotConnected, error::kSuccess);
        }
        return false;
    }
    // The first four bytes, little-endian, are the client's largest message length; the fifth, the
    // protocol version, is not kept.
    bufferSize_ = ByteReader(answer).U32Le(0);
    return true;
}

std::optional<std::u16string> HECIWin::FirstReadableInterface(platform::DeviceInfoSet& devices) {
    using namespace platform;
    DeviceInterfaceData interfaceData;
    for (uint32_t index = 0;
         devices.EnumDeviceInterfaces(kHeciInterfaceClass, index, interfaceData) == error::kSuccess;
         ++index) {
        uint32_t requiredSize = 0;
        // This first call only asks for the size. kInsufficientBuffer is the expected answer, and
        // any other status skips this interface.
        Status status = devices.GetDeviceInterfaceDetail(interfaceData, nullptr, 0, &requiredSize);
        if (status != error::kInsufficientBuffer) {
            if (verbose_) {
                Err(line_id::kDetailUnreadable, status);
            }
            continue;
        }
        // Never smaller than the header whose size field is set below.
        uint32_t detailSize = std::max(requiredSize, kDeviceInterfaceDetailHeaderSize);
        // The buffer is zero-filled, so bytes the call leaves unwritten read as NUL. An allocation
        // failure skips the interface instead of throwing.
        std::unique_ptr<uint8_t[]> detail(new (std::nothrow) uint8_t[detailSize]());
        if (!detail) {
            if (verbose_) {
                Err(line_id::kNoMemoryForDetail, error::kSuccess);
            }
            continue;
        }
        std::span<uint8_t> detailBytes(detail.get(), detailSize);
        // The detail structure's size field gets the header size, not the buffer size, as the
        // device interface detail call requires.
        ByteWriter(detailBytes).U32Le(0, kDeviceInterfaceDetailHeaderSize);
        status = devices.GetDeviceInterfaceDetail(interfaceData, detail.get(), detailSize, nullptr);
        if (status != error::kSuccess) {
            if (verbose_) {
                Err(line_id::kDetailUnreadable, status);
            }
            continue;
        }
        Trace(kTraceProgress, u"interfaceData.Flags=0x%X\n", interfaceData.flags);
        // The path is read as UTF-16LE from its offset to the end of the buffer, then cut at the
        // first NUL.
        std::u16string path = Utf16LeText(detailBytes.subspan(kDeviceInterfaceDetailPathOffset));
        return path.substr(0, path.find(u'\0'));
    }
    // Reached when enumeration ends without any interface whose detail could be read.
    return std::nullopt;
}

void HECIWin::Deinit() {
    Trace(kTraceProgress, u"HECIWin::Deinit()");
    // Closing the device and zeroing bufferSize_ make GetBufferSize report not connected.
    device_.reset();
    bufferSize_ = 0;
    initialized_ = false;
}

uint32_t HECIWin::IoControl(uint32_t controlCode, const void* input, uint32_t inputLength,
                            void* output, uint32_t outputLength) {
    if (!initialized_) {
        // Without an open device nothing is issued, and the device is not closed a second time.
        return kIoControlFailed;
    }
    uint32_t result = kIoControlFailed;
    {
        // The enclosing block ends this request, cancelling and waiting for it if unfinished,
        // before the Deinit below closes the device it points to.
        OverlappedRequest request(device_.get());
        Status status = request.Start([&](Device& device, Overlapped& overlapped) {
            return device.DeviceIoControl(controlCode, input, inputLength, output, outputLength,
                                          overlapped);
        });
        if (Started(status)) {
            request.Wait(kControlWait);  // a request still going on fails the collection
            uint32_t bytes = 0;
            // A request still running after the wait returns kIoIncomplete here, so the result
            // stays failed and the destructor cancels the request.
            status = request.Collect(bytes, false);
            if (status == error::kSuccess) {
                result = bytes;
            }
        }
        if (status != error::kSuccess && verbose_) {
            Err(line_id::kControlFailed, status);
        }
    }
    if (result == kIoControlFailed) {
        // Every failure, a timeout included, closes the device; the caller must call Init again
        // before the next request.
        Deinit();
    }
    return result;
}

int32_t HECIWin::ReceiveMessage(uint8_t* buffer, uint32_t length, uint32_t timeout) {
    int32_t result = -1;
    {
        OverlappedRequest request(device_.get());
        Status status = request.Start([&](Device& device, Overlapped& overlapped) {
            return device.ReadFile(buffer, length, overlapped);
        });
        if (!Started(status)) {
            Trace(kTraceProgress, u"ReadFile failed: %i", status);
            if (verbose_) {
                Err(line_id::kReadFailed, status);
            }
        } else if (request.Wait(timeout) == wait::kTimeout) {
            Trace(kTraceProgress, u"WaitForSingleObject == WAIT_TIMEOUT");
            result = 0;
        } else {
            uint32_t bytes = 0;
            // The event has fired, so this wait only collects the finished request's byte count.
            status = request.Collect(bytes, true);
            if (status != error::kSuccess) {
                Trace(kTraceProgress, u"GetOverlappedResult == 0");
                if (verbose_) {
                    Err(line_id::kReadFailed, status);
                }
            } else {
                result = static_cast<int32_t>(bytes);
                // A zero-byte success returns 0, the same value as a timeout, and is only noted on
                // the trace.
                if (bytes == 0) {
                    Trace(kTraceNotice, u"GetOverlappedResult succeeded, but 'bytesRead' == 0");
                }
            }
        }
    }
    // Any failure, including Start refusing a closed device, closes and reopens the connection; -1
    // is returned even when Init succeeds.
    if (result == -1) {
        Deinit();
        Trace(kTraceFailure, u"ReceiveMessage failed, reinitializing...");
        Init();
    }
    return result;
}

int32_t HECIWin::SendMessage(const uint8_t* buffer, uint32_t length, uint32_t timeout) {
    int32_t result = -1;
    {
        OverlappedRequest request(device_.get());
        Status status = request.Start([&](Device& device, Overlapped& overlapped) {
            return device.WriteFile(buffer, length, overlapped);
        });
        if (!Started(status)) {
            // A write that cannot start returns -1 without reconnecting.
            if (verbose_) {
                Err(line_id::kWriteFailed, status);
            }
        } else if (request.Wait(timeout) == wait::kTimeout) {
            if (verbose_) {
                Err(line_id::kWriteTimedOut, error::kSuccess);
            }
            result = 0;
        } else {
            uint32_t bytes = 0;
            status = request.Collect(bytes, false);
            if (status != error::kSuccess) {
                if (verbose_) {
                    Err(line_id::kWriteFailed, status);
                }
            } else {
                result = static_cast<int32_t>(bytes);
            }
        }
    }
    // A write that timed out or moved nothing leaves the connection in doubt.
    if (result == 0) {
        Deinit();
        // Init's result is not checked; if the reopen fails, the device stays closed and the next
        // request is refused by Start.
        Init();
    }
    return result;
}

// Set by a successful connect in Init and cleared by Deinit.
uint32_t HECIWin::GetBufferSize() { return bufferSize_; }

void HECIWin::Err(uint32_t id, Status error) {
    // Both texts come from the string table and are empty when it has no entry for the id.
    std::u16string heading = StringTableText(line_id::kHeading);
    std::u16string text = StringTableText(id);
    if (error != error::kSuccess) {
        std::u16string systemText;
        // With a system error, the line also carries the error number and the system's message
        // text, up to kSystemTextSize characters.
        platform::messages().FormatMessage(error, kSystemTextSize, systemText);
        Trace(kTraceFailure, u"HECIWin::Err(%d/%d) %s %s (%d): %s\n", id, error, heading, text,
              error, systemText);
    } else {
        Trace(kTraceFailure, u"HECIWin::Err(%d) %s %s", id, heading, text);
    }
}

void HECIWin::Data(uint32_t id) {
    // The data line carries only the label's string table text; Init writes the version values to
    // standard output.
    Trace(kTraceProgress, u"HECIWin::Data(%d) %s ", id, StringTableText(id));
}

}  // namespace orbhelm
