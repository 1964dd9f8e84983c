/*
 * Binds the oleaut32.dll functions once, at the first call of Oleaut32(), and converts values both
 * ways through them. FromVariant reads a scalar through ElementAt or a one-dimensional SAFEARRAY
 * through ArrayOf, with each element decoded at the width WidthOf gives. ScopedVariant's
 * constructor goes the other way: StoreElement writes into the VARIANT's union or into a new
 * zero-based SAFEARRAY. ScopedBstr and ScopedVariant free what they hold through the same bound
 * functions, and ask for the DLL only when they hold something, so a wrapper left empty never
 * loads it.
 */
#include "platform/win32/com_values.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace orbhelm::platform::win32 {

namespace {

struct Automation {
    explicit Automation(SystemLibrary& library)
        : sysAllocStringLen(library.Find<decltype(::SysAllocStringLen)>("SysAllocStringLen")),
          sysFreeString(library.Find<decltype(::SysFreeString)>("SysFreeString")),
          sysStringLen(library.Find<decltype(::SysStringLen)>("SysStringLen")),
          variantClear(library.Find<decltype(::VariantClear)>("VariantClear")),
          safeArrayCreateVector(
              library.Find<decltype(::SafeArrayCreateVector)>("SafeArrayCreateVector")),
          safeArrayGetDim(library.Find<decltype(::SafeArrayGetDim)>("SafeArrayGetDim")),
          safeArrayGetLBound(library.Find<decltype(::SafeArrayGetLBound)>("SafeArrayGetLBound")),
          safeArrayGetUBound(library.Find<decltype(::SafeArrayGetUBound)>("SafeArrayGetUBound")),
          safeArrayAccessData(library.Find<decltype(::SafeArrayAccessData)>("SafeArrayAccessData")),
          safeArrayUnaccessData(
              library.Find<decltype(::SafeArrayUnaccessData)>("SafeArrayUnaccessData")),
          bound(library.status() == error::kSuccess) {}

    decltype(&::SysAllocStringLen) sysAllocStringLen;
    decltype(&::SysFreeString) sysFreeString;
    decltype(&::SysStringLen) sysStringLen;
    decltype(&::VariantClear) variantClear;
    decltype(&::SafeArrayCreateVector) safeArrayCreateVector;
    decltype(&::SafeArrayGetDim) safeArrayGetDim;
    decltype(&::SafeArrayGetLBound) safeArrayGetLBound;
    decltype(&::SafeArrayGetUBound) safeArrayGetUBound;
    decltype(&::SafeArrayAccessData) safeArrayAccessData;
    decltype(&::SafeArrayUnaccessData) safeArrayUnaccessData;
    // Declared last so it is initialised after every Find above: members initialise in declaration
    // order, and Find records the first failure in status().
    bool bound;  // every function above is there
};

// nullptr when oleaut32.dll or one of its functions is missing.
const Automation* Oleaut32() {
    // Both are function-local statics: the DLL loads at the first call, C++ runs each initialiser
    // once even under concurrent first calls, and the library exists before the Automation that
    // reads it.
    static SystemLibrary library(L"oleaut32.dll");
    static const Automation automation(library);
    return automation.bound ? &automation : nullptr;
}

// Bytes per element of the array element types of the core's Variant; 0 for others.
size_t WidthOf(VARTYPE type) {
    switch (type) {
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_DATE:
        case VT_BSTR:
            return 8;
        default:
            return 0;
    }
}

Variant ElementAt(VARTYPE type, const void* element) {
    switch (type) {
        case VT_UI1:
            return Variant::Integer(type, *static_cast<const BYTE*>(element));
        case VT_I2:
        // A VT_BOOL is a 16-bit VARIANT_BOOL, so true arrives as the integer -1.
        case VT_BOOL:
            return Variant::Integer(type, *static_cast<const SHORT*>(element));
        case VT_UI2:
            return Variant::Integer(type, *static_cast<const USHORT*>(element));
        case VT_I4:
        case VT_INT:
            return Variant::Integer(type, *static_cast<const LONG*>(element));
        case VT_UI4:
        case VT_UINT:
            return Variant::Integer(type, *static_cast<const ULONG*>(element));
        case VT_DATE:
            return Variant::Date(*static_cast<const DATE*>(element));
        case VT_BSTR: {
            BSTR text = *static_cast<const BSTR*>(element);
            const Automation* automation = Oleaut32();
            // A null BSTR is an empty text and needs no function; a non-null one can only be
            // measured with SysStringLen, so without the DLL the element is VT_EMPTY.
            if (text != nullptr && automation == nullptr) {
                return {};
            }
            return Variant::Bstr(text == nullptr ? u""
                                                 : FromWide(text, automation->sysStringLen(text)));
        }
        default:
            return {};
    }
}

void StoreElement(const Variant& value, VARTYPE type, void* element) {
    // Chosen by width, so signed and unsigned types of one size share a branch; the cast keeps the
    // low bits, e.g. 300 stored as VT_UI1 becomes 44.
    switch (WidthOf(type)) {
        case 1:
            *static_cast<BYTE*>(element) = static_cast<BYTE>(value.integer());
            break;
        case 2:
            *static_cast<SHORT*>(element) = static_cast<SHORT>(value.integer());
            break;
        case 4:
            *static_cast<LONG*>(element) = static_cast<LONG>(value.integer());
            break;
        default:
            if (type == VT_DATE) {
                *static_cast<DATE*>(element) = value.date();
            } else {
                *static_cast<BSTR*>(element) = ScopedBstr(value.text()).release();
            }
            break;
    }
}

Variant ArrayOf(VARTYPE type, SAFEARRAY* array) {
    size_t width = WidthOf(type);
    const Automation* automation = Oleaut32();
    LONG lower = 0;
    LONG upper = -1;
    // A null array, an element type without a width, a missing DLL or more than one dimension all
    // read as VT_EMPTY.
    if (array == nullptr || width == 0 || automation == nullptr ||
        automation->safeArrayGetDim(array) != 1 ||
        FAILED(automation->safeArrayGetLBound(array, 1, &lower)) ||
        FAILED(automation->safeArrayGetUBound(array, 1, &upper))) {
        return {};
    }
    void* data = nullptr;
    if (FAILED(automation->safeArrayAccessData(array, &data))) {
        return {};
    }
    std::vector<Variant> elements;
    // The loop runs upper - lower + 1 times from the data's start, so bounds 1 to 3 give three
    // elements, and an empty array, whose upper bound is lower - 1, gives none.
    for (LONG i = 0; i <= upper - lower; ++i) {
        elements.push_back(ElementAt(type, static_cast<const BYTE*>(data) + i * width));
    }
    // Unlocked only after every element is copied, BSTR texts included, so the result keeps
    // nothing from the array.
    automation->safeArrayUnaccessData(array);
    return Variant::Array(type, std::move(elements));
}

}  // namespace

GUID ToGuid(const Guid& id) {
    GUID guid;
    guid.Data1 = id.data1;
    guid.Data2 = id.data2;
    guid.Data3 = id.data3;
    std::copy(id.data4.begin(), id.data4.end(), guid.Data4);
    return guid;
}

Guid FromGuid(const GUID& id) {
    Guid guid;
    guid.data1 = id.Data1;
    guid.data2 = id.Data2;
    guid.data3 = id.Data3;
    std::copy(std::begin(id.Data4), std::end(id.Data4), guid.data4.begin());
    return guid;
}

ScopedBstr::ScopedBstr(std::u16string_view text) {
    if (const Automation* automation = Oleaut32()) {
        bstr_ = automation->sysAllocStringLen(reinterpret_cast<const wchar_t*>(text.data()),
                                              static_cast<UINT>(text.size()));
    }
}

// A BSTR is only ever held where oleaut32.dll is loaded: whoever made it loaded it.
ScopedBstr::~ScopedBstr() {
    if (const Automation* automation = bstr_ != nullptr ? Oleaut32() : nullptr) {
        automation->sysFreeString(bstr_);
    }
}

BSTR* ScopedBstr::out() {
    // Frees the BSTR held before, so a second use of out() does not leak it; the call then writes
    // into the emptied slot.
    if (const Automation* automation = bstr_ != nullptr ? Oleaut32() : nullptr) {
        automation->sysFreeString(bstr_);
    }
    bstr_ = nullptr;
    return &bstr_;
}

// The caller now owns the BSTR; this object is left empty and its destructor frees nothing.
BSTR ScopedBstr::release() { return std::exchange(bstr_, nullptr); }

std::u16string ScopedBstr::text() const {
    const Automation* automation = bstr_ != nullptr ? Oleaut32() : nullptr;
    return automation == nullptr ? std::u16string()
                                 : FromWide(bstr_, automation->sysStringLen(bstr_));
}

ScopedVariant::ScopedVariant(const Variant& value) {
    // For an array this is the element type, which WidthOf and StoreElement need; VT_ARRAY is
    // added only when the VARIANT is tagged.
    VARTYPE type = value.IsArray() ? value.elementType() : value.type();
    if (value.IsArray()) {
        const Automation* automation = Oleaut32();
        if (automation == nullptr) {
            return;
        }
        SAFEARRAY* array =
            automation->safeArrayCreateVector(type, 0, static_cast<ULONG>(value.elements().size()));
        void* data = nullptr;
        if (array == nullptr || FAILED(automation->safeArrayAccessData(array, &data))) {
            return;
        }
        for (size_t i = 0; i < value.elements().size(); ++i) {
            StoreElement(value.elements()[i], type, static_cast<BYTE*>(data) + i * WidthOf(type));
        }
        automation->safeArrayUnaccessData(array);
        // Tagged only after the elements are stored, so VariantClear in the destructor frees the
        // array and each BSTR in it.
        V_VT(&variant_) = VT_ARRAY | type;
        V_ARRAY(&variant_) = array;
        return;
    }
    if (value.type() == VT_EMPTY || value.type() == VT_NULL) {
        V_VT(&variant_) = value.type();
        return;
    }
    StoreElement(value, type, &V_UI1(&variant_));  // the union's value starts at one place
    V_VT(&variant_) = type;
}

// A VARIANT that holds more than VT_EMPTY was filled where oleaut32.dll is loaded.
ScopedVariant::~ScopedVariant() {
    // An empty VARIANT needs no clearing, so one never filled never loads the DLL.
    if (const Automation* automation = V_VT(&variant_) != VT_EMPTY ? Oleaut32() : nullptr) {
        automation->variantClear(&variant_);
    }
}

Variant FromVariant(const VARIANT& variant) {
    VARTYPE type = V_VT(&variant);
    if (type & VT_ARRAY) {
        return ArrayOf(type & VT_TYPEMASK, V_ARRAY(&variant));
    }
    if (type == VT_NULL) {
        return Variant::Null();
    }
    // A VT_BYREF value points to data elsewhere and is not followed; a type without a width,
    // VT_EMPTY among them, reads as VT_EMPTY.
    if (type & VT_BYREF || WidthOf(type) == 0) {
        return {};
    }
    return ElementAt(type, &V_UI1(&variant));
}

}  // namespace orbhelm::platform::win32
