#include <ole2.h>
#include <oleauto.h>

#include "platform/win32/com_values.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

// A BSTR for the length of one call.
class Bstr {
public:
    explicit Bstr(std::u16string_view text)
        : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                   static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return value_; }

private:
    BSTR value_;
};

class Win32Interface : public ComInterface {
public:
    explicit Win32Interface(IUnknown* pointer) : pointer_(pointer) {}
    ~Win32Interface() override { pointer_->Release(); }
    Win32Interface(const Win32Interface&) = delete;
    Win32Interface& operator=(const Win32Interface&) = delete;

    HResult QueryInterface(const Guid& iid, std::unique_ptr<ComInterface>& result) override {
        GUID id = ToGuid(iid);
        void* queried = nullptr;
        HRESULT hr = pointer_->QueryInterface(id, &queried);
        if (SUCCEEDED(hr) && queried != nullptr) {
            result = std::make_unique<Win32Interface>(static_cast<IUnknown*>(queried));
        }
        return hr;
    }

    HResult CallWithTwoStrings(uint32_t index, std::u16string_view first,
                               std::u16string_view second) override {
        using Entry = HRESULT(STDMETHODCALLTYPE*)(void*, BSTR, BSTR);
        Bstr a(first);
        Bstr b(second);
        if (a.get() == nullptr || b.get() == nullptr) {
            return E_OUTOFMEMORY;
        }
        void** table = *reinterpret_cast<void***>(pointer_);
        return reinterpret_cast<Entry>(table[index])(pointer_, a.get(), b.get());
    }

    IUnknown* get() const { return pointer_; }

private:
    IUnknown* pointer_;
};

}  // namespace

HResult Win32Com::CoInitialize() { return ::CoInitialize(nullptr); }

void Win32Com::CoUninitialize() { ::CoUninitialize(); }

HResult Win32Com::CoCreateInstance(const Guid& clsid, uint32_t context, const Guid& iid,
                                   std::unique_ptr<ComInterface>& object) {
    GUID classId = ToGuid(clsid);
    GUID interfaceId = ToGuid(iid);
    void* created = nullptr;
    HRESULT hr = ::CoCreateInstance(classId, nullptr, context, interfaceId, &created);
    if (SUCCEEDED(hr) && created != nullptr) {
        object = std::make_unique<Win32Interface>(static_cast<IUnknown*>(created));
    }
    return hr;
}

HResult Win32Com::OleRun(ComInterface& object) {
    return ::OleRun(static_cast<Win32Interface&>(object).get());
}

}  // namespace orbhelm::platform::win32
