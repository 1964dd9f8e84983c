/*
 * Opens registry keys and reads values and subkey names through the Windows registry API. OpenKey
 * hands a key to a Win32Key only when it opened, and every call returns the Windows status
 * unchanged.
 */
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

// Sole owner of one open key: the destructor closes it, and copying is deleted so it is closed
// once.
class Win32Key : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    Status QueryValue(std::u16string_view name, RegistryValue& value) override {
        std::u16string valueName(name);
        // With data empty and a 12-byte value, the first call passes no buffer and gets size 12,
        // the data grows to 12, and the retry fills it; kMoreData from a small buffer retries the
        // same way.
        for (;;) {
            DWORD type = 0;
            DWORD size = static_cast<DWORD>(value.data.size());
            auto status = static_cast<Status>(
                RegQueryValueExW(key_, Wide(valueName), nullptr, &type,
                                 value.data.empty() ? nullptr : value.data.data(), &size));
            if (status == error::kMoreData ||
                (status == error::kSuccess && value.data.empty() && size > 0)) {
                value.data.resize(size);
                continue;
            }
            // On success the data shrinks to the bytes written, so no stale tail from a larger
            // buffer remains.
            if (status == error::kSuccess) {
                value.type = type;
                value.data.resize(size);
            }
            return status;
        }
    }

    // A name that does not fit the fixed 256-character buffer fails, leaving name untouched.
    Status EnumKey(uint32_t index, std::u16string& name) override {
        wchar_t buffer[256];
        DWORD length = 256;
        auto status = static_cast<Status>(
            RegEnumKeyExW(key_, index, buffer, &length, nullptr, nullptr, nullptr, nullptr));
        if (status == error::kSuccess) {
            name = FromWide(buffer, length);
        }
        return status;
    }

private:
    HKEY key_;
};

}  // namespace

Status Win32Registry::OpenKey(RootKey root, std::u16string_view subKey, uint32_t access,
                              std::unique_ptr<RegistryKey>& key) {
    HKEY opened = nullptr;
    std::u16string path(subKey);
    // The RootKey value itself serves as the predefined key handle.
    auto status = static_cast<Status>(RegOpenKeyExW(
        reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root)), Wide(path), 0, access, &opened));
    if (status == error::kSuccess) {
        key = std::make_unique<Win32Key>(opened);
    }
    return status;
}

}  // namespace orbhelm::platform::win32
