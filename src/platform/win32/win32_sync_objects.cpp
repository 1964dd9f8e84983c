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

    Status Set() override { return SetEvent(handle_) ? ERROR_SUCCESS : GetLastError(); }

private:
    HANDLE handle_;
};

}  // namespace

Status Win32SyncObjects::OpenEvent(uint32_t access, bool inheritHandle, std::u16string_view name,
                                   std::unique_ptr<NamedEvent>& event) {
    std::u16string eventName(name);
    HANDLE handle = OpenEventW(access, inheritHandle ? TRUE : FALSE, Wide(eventName));
    if (handle == nullptr) {
        return GetLastError();
    }
    event = std::make_unique<Win32NamedEvent>(handle);
    return ERROR_SUCCESS;
}

}  // namespace orbhelm::platform::win32
