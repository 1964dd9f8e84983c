/*
 * Loads DLLs with LoadLibraryW and hands them out as Module objects that free the library when
 * destroyed and find exports by name or by ordinal.
 */
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32Module : public Module {
public:
    explicit Win32Module(HMODULE module) : module_(module) {}
    // Export addresses from GetProcAddress become invalid once the Module is destroyed.
    ~Win32Module() override { FreeLibrary(module_); }
    Win32Module(const Win32Module&) = delete;
    Win32Module& operator=(const Win32Module&) = delete;

    void* GetProcAddress(const char* name) override {
        return reinterpret_cast<void*>(::GetProcAddress(module_, name));
    }

    // An ordinal is passed as the low word of the name pointer, which GetProcAddress recognizes
    // because the high bits are zero.
    void* GetProcAddress(uint16_t ordinal) override {
        return reinterpret_cast<void*>(
            ::GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
    }

private:
    HMODULE module_;
};

}  // namespace

Status Win32Libraries::LoadLibrary(std::u16string_view nameOrPath,
                                   std::unique_ptr<Module>& module) {
    std::u16string name(nameOrPath);
    HMODULE loaded = LoadLibraryW(Wide(name));
    if (loaded == nullptr) {
        return LastError();
    }
    module = std::make_unique<Win32Module>(loaded);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
