/*
 * Wraps the Windows device APIs behind the platform's DeviceInfoSet, Device and Event interfaces.
 * Enumeration uses SetupAPI functions bound at run time from setupapi.dll, while I/O and events
 * call the kernel directly. GetClassDevs yields a set whose EnumDeviceInterfaces and
 * GetDeviceInterfaceDetail calls find a device path that CreateFile can open as a Device. Each
 * wrapper owns one handle, releases it in its destructor, and cannot be copied, so the handle is
 * released once. The portable Guid and Overlapped structs are passed to Windows by reinterpreting
 * them in place, which the static_asserts tie to the Windows layouts.
 */
#include <cstddef>

#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

// These constants describe the Windows detail struct to code that sees only portable types, so a
// mismatch fails the build instead of misplacing DevicePath.
static_assert(kDeviceInterfaceDetailHeaderSize == sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
static_assert(kDeviceInterfaceDetailPathOffset ==
              offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath));
static_assert(sizeof(Guid) == sizeof(GUID));
// Overlapped goes to Windows through a pointer cast (see Native), so its size and every field
// offset must equal OVERLAPPED's.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(Overlapped, internal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, internalHigh) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, event) == offsetof(OVERLAPPED, hEvent));

// Reinterprets in place; the cast is sound only because the asserts above match sizes.
const GUID* Native(const Guid& guid) { return reinterpret_cast<const GUID*>(&guid); }

OVERLAPPED* Native(Overlapped& overlapped) { return reinterpret_cast<OVERLAPPED*>(&overlapped); }

// Overlapped requests answer FALSE with ERROR_IO_PENDING while they go on.
Status Issued(BOOL done) { return done ? error::kSuccess : LastError(); }

// SetupAPI: only the search for the management engine's device calls it.
struct SetupApi {
    // Members initialize in declaration order, so status is read from the library only after all
    // four Find calls have run; it must stay declared last.
    explicit SetupApi(SystemLibrary& library)
        : getClassDevs(library.Find<decltype(::SetupDiGetClassDevsW)>("SetupDiGetClassDevsW")),
          enumDeviceInterfaces(
              library.Find<decltype(::SetupDiEnumDeviceInterfaces)>("SetupDiEnumDeviceInterfaces")),
          getDeviceInterfaceDetail(library.Find<decltype(::SetupDiGetDeviceInterfaceDetailW)>(
              "SetupDiGetDeviceInterfaceDetailW")),
          destroyDeviceInfoList(library.Find<decltype(::SetupDiDestroyDeviceInfoList)>(
              "SetupDiDestroyDeviceInfoList")),
          status(library.status()) {}

    decltype(&::SetupDiGetClassDevsW) getClassDevs;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) getDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
    Status status;  // every function is bound when it is kSuccess
};

// Function-local statics load the DLL and bind the exports once, on the first call, with
// thread-safe initialization; a failed load is kept as well, so every later call sees the same
// status.
const SetupApi& BoundSetupApi() {
    static SystemLibrary library(L"setupapi.dll");
    static const SetupApi api(library);
    return api;
}

// Rebuilds the Windows struct from the portable copy; cbSize has to be set to the struct size or
// SetupAPI rejects it.
SP_DEVICE_INTERFACE_DATA NativeInterface(const DeviceInterfaceData& data) {
    SP_DEVICE_INTERFACE_DATA native{};
    native.cbSize = sizeof native;
    native.InterfaceClassGuid = *Native(data.interfaceClassGuid);
    native.Flags = data.flags;
    native.Reserved = data.reserved;
    return native;
}

// Owns an HDEVINFO and destroys it through the bound SetupAPI function; api_ refers to the static
// SetupApi, which outlives every set.
class Win32DeviceInfoSet : public DeviceInfoSet {
public:
    Win32DeviceInfoSet(const SetupApi& api, HDEVINFO set) : api_(api), set_(set) {}
    ~Win32DeviceInfoSet() override { api_.destroyDeviceInfoList(set_); }
    Win32DeviceInfoSet(const Win32DeviceInfoSet&) = delete;
    Win32DeviceInfoSet& operator=(const Win32DeviceInfoSet&) = delete;

    Status EnumDeviceInterfaces(const Guid& interfaceClassGuid, uint32_t index,
                                DeviceInterfaceData& data) override {
        SP_DEVICE_INTERFACE_DATA native{};
        native.cbSize = sizeof native;
        // A null device-data pointer enumerates interfaces across all devices in the set; index
        // counts from 0, and past the last one the call fails with ERROR_NO_MORE_ITEMS.
        if (!api_.enumDeviceInterfaces(set_, nullptr, Native(interfaceClassGuid), index, &native)) {
            return LastError();
        }
        // Copies back only the portable fields; cbSize is not part of DeviceInterfaceData and is
        // restored by NativeInterface.
        data.interfaceClassGuid = *reinterpret_cast<const Guid*>(&native.InterfaceClassGuid);
        data.flags = native.Flags;
        data.reserved = native.Reserved;
        return error::kSuccess;
    }

    Status GetDeviceInterfaceDetail(const DeviceInterfaceData& data, void* detail,
                                    uint32_t detailSize, uint32_t* requiredSize) override {
        SP_DEVICE_INTERFACE_DATA native = NativeInterface(data);
        DWORD required = 0;
        // With a null or short buffer the call fails with ERROR_INSUFFICIENT_BUFFER and still sets
        // required, so a caller can allocate that many bytes and call again.
        BOOL done = api_.getDeviceInterfaceDetail(
            set_, &native, static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detail), detailSize,
            &required, nullptr);
        Status status = done ? error::kSuccess : LastError();
        // required is reported even on failure, because the size query is expected to fail.
        if (requiredSize != nullptr) {
            *requiredSize = required;
        }
        return status;
    }

private:
    const SetupApi& api_;
    HDEVINFO set_;
};

// Owns an event handle; handle() lends it, for example to an Overlapped's event field, without
// giving up ownership.
class Win32Event : public Event {
public:
    explicit Win32Event(HANDLE event) : event_(event) {}
    ~Win32Event() override { CloseHandle(event_); }
    Win32Event(const Win32Event&) = delete;
    Win32Event& operator=(const Win32Event&) = delete;

    // Returns the raw wait code, such as WAIT_OBJECT_0 or WAIT_TIMEOUT; error is written only on
    // WAIT_FAILED, so callers should preset it.
    uint32_t Wait(uint32_t milliseconds, Status& error) override {
        DWORD result = WaitForSingleObject(event_, milliseconds);
        if (result == WAIT_FAILED) {
            error = LastError();
        }
        return result;
    }

    void* handle() override { return event_; }

private:
    HANDLE event_;
};

class Win32Device : public Device {
public:
    explicit Win32Device(HANDLE device) : device_(device) {}
    ~Win32Device() override { CloseHandle(device_); }
    Win32Device(const Win32Device&) = delete;
    Win32Device& operator=(const Win32Device&) = delete;

    // The interface takes const input but DeviceIoControl wants a non-const pointer; the byte
    // count is left null because with an OVERLAPPED it comes from GetOverlappedResult.
    Status DeviceIoControl(uint32_t controlCode, const void* input, uint32_t inputSize,
                           void* output, uint32_t outputSize, Overlapped& overlapped) override {
        return Issued(::DeviceIoControl(device_, controlCode, const_cast<void*>(input), inputSize,
                                        output, outputSize, nullptr, Native(overlapped)));
    }

    Status ReadFile(void* buffer, uint32_t size, Overlapped& overlapped) override {
        return Issued(::ReadFile(device_, buffer, size, nullptr, Native(overlapped)));
    }

    Status WriteFile(const void* buffer, uint32_t size, Overlapped& overlapped) override {
        return Issued(::WriteFile(device_, buffer, size, nullptr, Native(overlapped)));
    }

    // wait true blocks until the request ends; false fails with ERROR_IO_INCOMPLETE while it still
    // runs. bytesTransferred is left untouched on failure.
    Status GetOverlappedResult(Overlapped& overlapped, uint32_t& bytesTransferred,
                               bool wait) override {
        DWORD bytes = 0;
        if (!::GetOverlappedResult(device_, Native(overlapped), &bytes, wait ? TRUE : FALSE)) {
            return LastError();
        }
        bytesTransferred = bytes;
        return error::kSuccess;
    }

    // Cancels only the request tied to this overlapped; that request still completes afterwards,
    // so the overlapped and its buffers must stay alive until it does.
    Status CancelIoEx(Overlapped& overlapped) override {
        return Issued(::CancelIoEx(device_, Native(overlapped)));
    }

private:
    HANDLE device_;
};

}  // namespace

// Returns the bind status from the first BoundSetupApi call before touching any SetupAPI function,
// so an unbound export is never called.
Status Win32DeviceIo::GetClassDevs(const Guid& classGuid, uint32_t flags,
                                   std::unique_ptr<DeviceInfoSet>& set) {
    const SetupApi& api = BoundSetupApi();
    if (api.status != error::kSuccess) {
        return api.status;
    }
    HDEVINFO devices = api.getClassDevs(Native(classGuid), nullptr, nullptr, flags);
    // SetupDiGetClassDevsW signals failure with INVALID_HANDLE_VALUE, not null.
    if (devices == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    set = std::make_unique<Win32DeviceInfoSet>(api, devices);
    return error::kSuccess;
}

// The set's handle is owned by the Device only after opening succeeds; for the Overlapped-based
// calls to run asynchronously, flagsAndAttributes must include FILE_FLAG_OVERLAPPED.
Status Win32DeviceIo::CreateFile(std::u16string_view path, uint32_t desiredAccess,
                                 uint32_t shareMode, uint32_t creationDisposition,
                                 uint32_t flagsAndAttributes, std::unique_ptr<Device>& device) {
    std::u16string terminated(path);
    HANDLE opened = CreateFileW(Wide(terminated), desiredAccess, shareMode, nullptr,
                                creationDisposition, flagsAndAttributes, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    device = std::make_unique<Win32Device>(opened);
    return error::kSuccess;
}

// An unnamed event with default security; unlike CreateFileW, CreateEventW reports failure as
// null.
Status Win32DeviceIo::CreateEvent(bool manualReset, bool initialState,
                                  std::unique_ptr<Event>& event) {
    HANDLE created = CreateEventW(nullptr, manualReset, initialState, nullptr);
    if (created == nullptr) {
        return LastError();
    }
    event = std::make_unique<Win32Event>(created);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
