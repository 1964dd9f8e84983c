/*
 * Wraps COM creation, interface queries and OleRun: each interface pointer received is owned by a
 * Win32Interface, which holds one reference and releases it when destroyed. OleRun casts its
 * argument back to Win32Interface, so every ComInterface passed to it is taken to be one made
 * here.
 */
#include <ole2.h>
#include <oleauto.h>

#include "platform/win32/com_values.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32Interface : public ComInterface {
public:
    explicit Win32Interface(IUnknown* pointer) : pointer_(pointer) {}

    HResult QueryInterface(const Guid& iid, std::unique_ptr<ComInterface>& result) override {
        GUID id = ToGuid(iid);
        void* queried = nullptr;
        HRESULT hr = pointer_->QueryInterface(id, &queried);
        // The result is replaced only on success with a pointer, so on failure it keeps what it
        // held.
        if (SUCCEEDED(hr) && queried != nullptr) {
            result = std::make_unique<Win32Interface>(static_cast<IUnknown*>(queried));
        }
        return FromHresult(hr);
    }

    HResult CallWithTwoStrings(uint32_t index, std::u16string_view first,
                               std::u16string_view second) override {
        using Entry = HRESULT(STDMETHODCALLTYPE*)(void*, BSTR, BSTR);
        ScopedBstr a(first);
        ScopedBstr b(second);
        // Null means the allocation failed or oleaut32.dll is missing; both report E_OUTOFMEMORY
        // without calling.
        if (a.get() == nullptr || b.get() == nullptr) {
            return FromHresult(E_OUTOFMEMORY);
        }
        // The object's first word points at its method table; index counts IUnknown's three
        // entries too, so index 3 is the first method after Release. Both BSTRs are freed when the
        // call returns.
        void** table = *reinterpret_cast<void***>(pointer_.get());
        return FromHresult(reinterpret_cast<Entry>(table[index])(pointer_.get(), a.get(), b.get()));
    }

    IUnknown* get() const { return pointer_.get(); }

private:
    ComPtr<IUnknown> pointer_;
};

}  // namespace

HResult Win32Com::CoInitialize() { return FromHresult(::CoInitialize(nullptr)); }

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
    return FromHresult(hr);
}

HResult Win32Com::OleRun(ComInterface& object) {
    return FromHresult(::OleRun(static_cast<Win32Interface&>(object).get()));
}

}  // namespace orbhelm::platform::win32
