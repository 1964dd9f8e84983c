#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32NamedMutex : public NamedMutex {
public:
    explicit Win32NamedMutex(HANDLE handle) : handle_(handle) {}
    ~Win32NamedMutex() override { CloseHandle(handle_); }
    Win32NamedMutex(const Win32NamedMutex&) = delete;
    Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;

    uint32_t Wait(uint32_t milliseconds, Status& error) override {
        DWORD result = WaitForSingleObject(handle_, milliseconds);
        if (result == WAIT_FAILED) {
            error = GetLastError();
        }
        return result;
    }

    Status Release() override { return ReleaseMutex(handle_) ? ERROR_SUCCESS : GetLastError(); }

private:
    HANDLE handle_;
};

}  // namespace

Status Win32SyncObjects::CreateMutex(std::u16string_view sddl, std::u16string_view name,
                                     uint32_t access, std::unique_ptr<NamedMutex>& mutex) {
    SecurityDescriptor descriptor{std::u16string(sddl)};
    if (descriptor.error() != ERROR_SUCCESS) {
        return descriptor.error();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    std::u16string mutexName(name);
    HANDLE handle = CreateMutexExW(&attributes, Wide(mutexName), 0, access);
    if (handle == nullptr) {
        return GetLastError();
    }
    mutex = std::make_unique<Win32NamedMutex>(handle);
    return ERROR_SUCCESS;
}

}  // namespace orbhelm::platform::win32
