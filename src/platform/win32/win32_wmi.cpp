/*
 * Puts WMI's COM interfaces behind the platform's Wbem types: a locator connects and yields
 * services, services yield enumerators and class objects, and class objects yield qualifier sets.
 * Each wrapper keeps the interface it was given in a ComPtr. Each factory method wraps a result
 * only when the call succeeded with a non-null pointer, otherwise leaving the out parameter alone.
 * Names travel as ScopedBstr, values as ScopedVariant read back through FromVariant, and every COM
 * result returns through FromHresult.
 */
#include "platform/win32/com_values.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

// After windows_api.h, which removes the GetObject macro of wingdi.h.
#include <wbemdisp.h>
#include <wbemidl.h>

namespace orbhelm::platform::win32 {

namespace {

class Win32QualifierSet : public WbemQualifierSet {
public:
    explicit Win32QualifierSet(IWbemQualifierSet* qualifiers) : qualifiers_(qualifiers) {}

    // value is written only on success, converted from the VARIANT that read holds.
    HResult Get(std::u16string_view name, Variant& value) override {
        ScopedBstr qualifier(name);
        ScopedVariant read;
        HRESULT hr = qualifiers_->Get(qualifier.get(), 0, read.get(), nullptr);
        if (SUCCEEDED(hr)) {
            value = FromVariant(*read.get());
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IWbemQualifierSet> qualifiers_;
};

class Win32ClassObject : public WbemClassObject {
public:
    explicit Win32ClassObject(IWbemClassObject* object) : object_(object) {}

    // cimType may be null, which skips reporting the property's CIM type.
    HResult Get(std::u16string_view name, Variant& value, int32_t* cimType) override {
        ScopedBstr property(name);
        ScopedVariant read;
        CIMTYPE type = 0;
        HRESULT hr = object_->Get(property.get(), 0, read.get(), &type, nullptr);
        if (SUCCEEDED(hr)) {
            value = FromVariant(*read.get());
            if (cimType != nullptr) {
                *cimType = type;
            }
        }
        return FromHresult(hr);
    }

    // value becomes a VARIANT for the call; cimType is passed through as given.
    HResult Put(std::u16string_view name, const Variant& value, int32_t cimType) override {
        ScopedBstr property(name);
        ScopedVariant written(value);
        return FromHresult(object_->Put(property.get(), 0, written.get(), cimType));
    }

    HResult GetPropertyQualifierSet(std::u16string_view property,
                                    std::unique_ptr<WbemQualifierSet>& qualifiers) override {
        ScopedBstr name(property);
        IWbemQualifierSet* set = nullptr;
        HRESULT hr = object_->GetPropertyQualifierSet(name.get(), &set);
        if (SUCCEEDED(hr) && set != nullptr) {
            qualifiers = std::make_unique<Win32QualifierSet>(set);
        }
        return FromHresult(hr);
    }

    // Exposes the raw object so PutInstance can hand it back to COM.
    IWbemClassObject* get() const { return object_.get(); }

private:
    ComPtr<IWbemClassObject> object_;
};

class Win32Enumerator : public EnumWbemClassObject {
public:
    explicit Win32Enumerator(IEnumWbemClassObject* enumerator) : enumerator_(enumerator) {}

    // object is cleared first and set only when exactly one object came back, so a timeout or the
    // end of the enumeration leaves it empty while hr tells which.
    HResult Next(int32_t timeout, std::unique_ptr<WbemClassObject>& object) override {
        IWbemClassObject* next = nullptr;
        ULONG returned = 0;
        HRESULT hr = enumerator_->Next(timeout, 1, &next, &returned);
        object.reset();
        if (returned == 1 && next != nullptr) {
            object = std::make_unique<Win32ClassObject>(next);
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IEnumWbemClassObject> enumerator_;
};

class Win32WbemServices : public WbemServices {
public:
    explicit Win32WbemServices(IWbemServices* services) : services_(services) {}

    // Server principal and authentication identity are passed as null, the other settings as
    // given.
    HResult SetProxyBlanket(uint32_t authnService, uint32_t authzService, uint32_t authnLevel,
                            uint32_t impLevel, uint32_t capabilities) override {
        return FromHresult(CoSetProxyBlanket(services_.get(), authnService, authzService, nullptr,
                                             authnLevel, impLevel, nullptr, capabilities));
    }

    HResult CreateInstanceEnum(std::u16string_view className, int32_t flags,
                               std::unique_ptr<EnumWbemClassObject>& enumerator) override {
        ScopedBstr name(className);
        IEnumWbemClassObject* created = nullptr;
        HRESULT hr = services_->CreateInstanceEnum(name.get(), flags, nullptr, &created);
        if (SUCCEEDED(hr) && created != nullptr) {
            enumerator = std::make_unique<Win32Enumerator>(created);
        }
        return FromHresult(hr);
    }

    HResult GetObject(std::u16string_view objectPath, int32_t flags,
                      std::unique_ptr<WbemClassObject>& object) override {
        ScopedBstr path(objectPath);
        IWbemClassObject* found = nullptr;
        HRESULT hr = services_->GetObject(path.get(), flags, nullptr, &found, nullptr);
        if (SUCCEEDED(hr) && found != nullptr) {
            object = std::make_unique<Win32ClassObject>(found);
        }
        return FromHresult(hr);
    }

    // Only a Win32ClassObject carries an IWbemClassObject, so any other WbemClassObject is refused
    // before COM is called.
    HResult PutInstance(WbemClassObject& instance, int32_t flags) override {
        auto* object = dynamic_cast<Win32ClassObject*>(&instance);
        if (object == nullptr) {
            return wbem::kInvalidParameter;
        }
        return FromHresult(services_->PutInstance(object->get(), flags, nullptr, nullptr));
    }

    // Passes no context, no input parameters and no call-result object; outParameters is set only
    // when an object comes back.
    HResult ExecMethod(std::u16string_view objectPath, std::u16string_view methodName,
                       int32_t flags, std::unique_ptr<WbemClassObject>& outParameters) override {
        ScopedBstr path(objectPath);
        ScopedBstr method(methodName);
        IWbemClassObject* out = nullptr;
        HRESULT hr =
            services_->ExecMethod(path.get(), method.get(), flags, nullptr, nullptr, &out, nullptr);
        if (SUCCEEDED(hr) && out != nullptr) {
            outParameters = std::make_unique<Win32ClassObject>(out);
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IWbemServices> services_;
};

class Win32Locator : public WbemLocator {
public:
    explicit Win32Locator(IWbemLocator* locator) : locator_(locator) {}

    HResult ConnectServer(std::u16string_view networkResource,
                          std::unique_ptr<WbemServices>& services) override {
        ScopedBstr resource(networkResource);
        IWbemServices* connected = nullptr;
        // User, password, locale, authority and context are null and the flags 0.
        HRESULT hr = locator_->ConnectServer(resource.get(), nullptr, nullptr, nullptr, 0, nullptr,
                                             nullptr, &connected);
        if (SUCCEEDED(hr) && connected != nullptr) {
            services = std::make_unique<Win32WbemServices>(connected);
        }
        return FromHresult(hr);
    }

private:
    ComPtr<IWbemLocator> locator_;
};

class Win32DateTime : public SWbemDateTime {
public:
    explicit Win32DateTime(ISWbemDateTime* dateTime) : dateTime_(dateTime) {}

    HResult SetValue(std::u16string_view dmtfDateTime) override {
        ScopedBstr value(dmtfDateTime);
        return FromHresult(dateTime_->put_Value(value.get()));
    }

    // local selects local time or UTC for the returned date.
    HResult GetVarDate(bool local, double& date) override {
        return FromHresult(dateTime_->GetVarDate(local ? VARIANT_TRUE : VARIANT_FALSE, &date));
    }

private:
    ComPtr<ISWbemDateTime> dateTime_;
};

}  // namespace

HResult Win32Wmi::CreateLocator(uint32_t context, std::unique_ptr<WbemLocator>& locator) {
    IWbemLocator* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, context, IID_IWbemLocator,
                                  reinterpret_cast<void**>(&created));
    if (SUCCEEDED(hr) && created != nullptr) {
        locator = std::make_unique<Win32Locator>(created);
    }
    return FromHresult(hr);
}

HResult Win32Wmi::CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) {
    ISWbemDateTime* created = nullptr;
    // Always in-process, unlike CreateLocator, which takes its context from the caller.
    HRESULT hr = CoCreateInstance(CLSID_SWbemDateTime, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ISWbemDateTime, reinterpret_cast<void**>(&created));
    if (SUCCEEDED(hr) && created != nullptr) {
        dateTime = std::make_unique<Win32DateTime>(created);
    }
    return FromHresult(hr);
}

}  // namespace orbhelm::platform::win32
