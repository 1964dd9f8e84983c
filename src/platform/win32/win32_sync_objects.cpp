/*
 * Opens named events and creates named mutexes, each held by an owner that closes its handle on
 * destruction and forbids copying so the handle is closed once. A failed open or create returns
 * LastError() and leaves the out pointer untouched. CreateMutex parses its SDDL text first and
 * stops with that error before any mutex exists.
 */
#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32NamedEvent : public NamedEvent {
public:
    explicit Win32NamedEvent(HANDLE handle) : handle_(handle) {}
    ~Win32NamedEvent() override { CloseHandle(handle_); }
    Win32NamedEvent(const Win32NamedEvent&) = delete;
    Win32NamedEvent& operator=(const Win32NamedEvent&) = delete;

    Status Set() override { return SetEvent(handle_) ? error::kSuccess : LastError(); }

private:
    HANDLE handle_;
};

class Win32NamedMutex : public NamedMutex {
public:
    explicit Win32NamedMutex(HANDLE handle) : handle_(handle) {}
    ~Win32NamedMutex() override { CloseHandle(handle_); }
    Win32NamedMutex(const Win32NamedMutex&) = delete;
    Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;

    // Returns the raw wait result, such as WAIT_OBJECT_0 or WAIT_TIMEOUT; error is written only
    // for WAIT_FAILED and otherwise keeps what the caller set.
    uint32_t Wait(uint32_t milliseconds, Status& error) override {
        DWORD result = WaitForSingleObject(handle_, milliseconds);
        if (result == WAIT_FAILED) {
            error = LastError();
        }
        return result;
    }

    Status Release() override { return ReleaseMutex(handle_) ? error::kSuccess : LastError(); }

private:
    HANDLE handle_;
};

}  // namespace

Status Win32SyncObjects::OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                                   std::unique_ptr<NamedEvent>& event) {
    std::u16string eventName(name);
    HANDLE handle = OpenEventW(access, inheritHandle ? TRUE : FALSE, Wide(eventName));
    if (handle == nullptr) {
        return LastError();
    }
    event = std::make_unique<Win32NamedEvent>(handle);
    return error::kSuccess;
}

Status Win32SyncObjects::CreateMutex(std::u16string_view sddl, std::u16string_view name,
                                     uint32_t access, std::unique_ptr<NamedMutex>& mutex) {
    SecurityDescriptor descriptor{std::u16string(sddl)};
    if (descriptor.error() != error::kSuccess) {
        return descriptor.error();
    }
    // The descriptor lives in this scope until after CreateMutexExW, and the handle is not
    // inheritable.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    std::u16string mutexName(name);
    // Flags 0 leaves the mutex unowned; a caller takes it through Wait.
    HANDLE handle = CreateMutexExW(&attributes, Wide(mutexName), 0, access);
    if (handle == nullptr) {
        return LastError();
    }
    mutex = std::make_unique<Win32NamedMutex>(handle);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
