// WMI through COM: the locator, the services of one namespace, instance enumerations, class
// objects with their properties and qualifiers, method calls, and the scripting date-time
// object. Results are the HRESULTs WMI gives. Properties come as VARIANTs with their CIM type:
// string, datetime, sint64 and uint64 as BSTR; sint32, uint32 and uint16 as I4; sint16 and
// sint8 as I2; uint8 as UI1; boolean as BOOL; arrays as arrays of the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"
#include "common/variant.h"

namespace orbhelm::platform {

namespace cim_type {
inline constexpr int32_t kSint16 = 2;
inline constexpr int32_t kSint32 = 3;
inline constexpr int32_t kString = 8;
inline constexpr int32_t kBoolean = 11;
inline constexpr int32_t kSint8 = 16;
inline constexpr int32_t kUint8 = 17;
inline constexpr int32_t kUint16 = 18;
inline constexpr int32_t kUint32 = 19;
inline constexpr int32_t kSint64 = 20;
inline constexpr int32_t kUint64 = 21;
inline constexpr int32_t kDateTime = 101;
inline constexpr int32_t kFlagArray = 0x2000;
}  // namespace cim_type

namespace wbem {
inline constexpr HResult kFalse{1};  // WBEM_S_FALSE: the end of an enumeration
inline constexpr HResult kFailed = static_cast<HResult>(0x80041001);
inline constexpr HResult kNotFound = static_cast<HResult>(0x80041002);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80041003);
inline constexpr HResult kTypeMismatch = static_cast<HResult>(0x80041005);
inline constexpr HResult kInvalidParameter = static_cast<HResult>(0x80041008);
inline constexpr HResult kInvalidNamespace = static_cast<HResult>(0x8004100E);
inline constexpr HResult kInvalidClass = static_cast<HResult>(0x80041010);
inline constexpr HResult kIllegalNull = static_cast<HResult>(0x80041028);
inline constexpr HResult kInvalidMethod = static_cast<HResult>(0x8004102E);
inline constexpr HResult kInvalidObjectPath = static_cast<HResult>(0x8004103A);
inline constexpr HResult kInvalidSyntax = static_cast<HResult>(0x80041045);

inline constexpr int32_t kFlagForwardOnly = 0x20;
inline constexpr int32_t kFlagUseAmendedQualifiers = 0x20000;
inline constexpr int32_t kInfinite = -1;

// CoCreateInstance context of the locator: in-process, local or remote server (0x17).
inline constexpr uint32_t kLocatorContext = 23;
// CoSetProxyBlanket values.
inline constexpr uint32_t kAuthnWinNt = 10;
inline constexpr uint32_t kAuthzNone = 0;
inline constexpr uint32_t kAuthnLevelCall = 3;
inline constexpr uint32_t kImpLevelImpersonate = 3;
inline constexpr uint32_t kEoacNone = 0;
}  // namespace wbem

// IWbemQualifierSet.
class WbemQualifierSet {
public:
    virtual ~WbemQualifierSet() = default;
    [[nodiscard]] virtual HResult Get(std::u16string_view name, Variant& value) = 0;
};

// IWbemClassObject: an instance or a class definition, a copy that Put changes until the
// services commit it.
class WbemClassObject {
public:
    virtual ~WbemClassObject() = default;
    // `cimType` may be null.
    [[nodiscard]] virtual HResult Get(std::u16string_view name, Variant& value,
                                      int32_t* cimType) = 0;
    // Type 0: the property keeps its CIM type and WMI converts the value to it.
    [[nodiscard]] virtual HResult Put(std::u16string_view name, const Variant& value,
                                      int32_t cimType) = 0;
    [[nodiscard]] virtual HResult GetPropertyQualifierSet(
        std::u16string_view property, std::unique_ptr<WbemQualifierSet>& qualifiers) = 0;
};

// IEnumWbemClassObject.
class EnumWbemClassObject {
public:
    virtual ~EnumWbemClassObject() = default;
    // Next with a count of one: S_OK with an object, WBEM_S_FALSE at the end.
    [[nodiscard]] virtual HResult Next(int32_t timeout,
                                       std::unique_ptr<WbemClassObject>& object) = 0;
};

// IWbemServices of one namespace.
class WbemServices {
public:
    virtual ~WbemServices() = default;
    // CoSetProxyBlanket on this proxy, without principal name or identity.
    [[nodiscard]] virtual HResult SetProxyBlanket(uint32_t authnService, uint32_t authzService,
                                                  uint32_t authnLevel, uint32_t impLevel,
                                                  uint32_t capabilities) = 0;
    [[nodiscard]] virtual HResult CreateInstanceEnum(
        std::u16string_view className, int32_t flags,
        std::unique_ptr<EnumWbemClassObject>& enumerator) = 0;
    // An instance by its object path (`Class.Key="value"`), or a class definition by name.
    [[nodiscard]] virtual HResult GetObject(std::u16string_view objectPath, int32_t flags,
                                            std::unique_ptr<WbemClassObject>& object) = 0;
    [[nodiscard]] virtual HResult PutInstance(WbemClassObject& instance, int32_t flags) = 0;
    // A method without input parameters.
    [[nodiscard]] virtual HResult ExecMethod(std::u16string_view objectPath,
                                             std::u16string_view methodName, int32_t flags,
                                             std::unique_ptr<WbemClassObject>& outParameters) = 0;
};

// IWbemLocator.
class WbemLocator {
public:
    virtual ~WbemLocator() = default;
    // Without user, password, locale, authority or context; flags 0.
    [[nodiscard]] virtual HResult ConnectServer(std::u16string_view networkResource,
                                                std::unique_ptr<WbemServices>& services) = 0;
};

// ISWbemDateTime of "WbemScripting.SWbemDateTime".
class SWbemDateTime {
public:
    virtual ~SWbemDateTime() = default;
    [[nodiscard]] virtual HResult SetValue(std::u16string_view dmtfDateTime) = 0;
    [[nodiscard]] virtual HResult GetVarDate(bool local, double& date) = 0;
};

class Wmi {
public:
    virtual ~Wmi() = default;
    // CoCreateInstance of the WMI locator {4590F811-1D3A-11D0-891F-00AA004B2E24}.
    [[nodiscard]] virtual HResult CreateLocator(uint32_t context,
                                                std::unique_ptr<WbemLocator>& locator) = 0;
    // CoCreateInstance of "WbemScripting.SWbemDateTime" (in-process): REGDB_E_CLASSNOTREG
    // where it is not registered.
    [[nodiscard]] virtual HResult CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) = 0;
};

}  // namespace orbhelm::platform
