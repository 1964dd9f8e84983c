// COM values at the platform boundary: interface pointers, BSTRs and VARIANTs held by RAII,
// and the conversion between a VARIANT and the core's Variant.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/variant.h"
#include "platform/guid.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

GUID ToGuid(const Guid& id);
Guid FromGuid(const GUID& id);

struct ComRelease {
    void operator()(IUnknown* pointer) const { pointer->Release(); }
};

// An interface pointer that is released with its owner.
template <typename Interface>
using ComPtr = std::unique_ptr<Interface, ComRelease>;

// The BSTR, VARIANT and SAFEARRAY functions below come from oleaut32.dll, loaded at the first
// value made or read (system_library.h): a run that makes none does not load it at start. Were
// it missing, a text would be made as a null BSTR (as when memory runs out) and a value read as
// VT_EMPTY.

// The one owner of a BSTR: made from a text, or received from a call through out(). A null
// BSTR is an empty text.
class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(std::u16string_view text);
    ~ScopedBstr();
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR get() const { return bstr_; }
    // The place for a call to store a BSTR it gives; the one held before is freed.
    BSTR* out();
    // Hands the BSTR to an owner that frees it (a VARIANT or a SAFEARRAY).
    BSTR release();
    std::u16string text() const;

private:
    BSTR bstr_ = nullptr;
};

// The one owner of a VARIANT, empty (VT_EMPTY) until a value is stored or a call fills it.
class ScopedVariant {
public:
    ScopedVariant() = default;
    explicit ScopedVariant(const Variant& value);
    ~ScopedVariant();
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* get() { return &variant_; }

private:
    VARIANT variant_{};  // all zero: VT_EMPTY
};

// Types outside the core's Variant (floating point, objects, multi-dimensional arrays) become
// VT_EMPTY.
Variant FromVariant(const VARIANT& variant);

}  // namespace orbhelm::platform::win32
