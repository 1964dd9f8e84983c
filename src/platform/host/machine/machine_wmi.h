// The WMI repository of a simulated PC: namespaces, classes with typed properties, qualifiers,
// methods and instances, and whether the scripting date-time object is registered. Names of
// namespaces, classes, properties and methods ignore case; a namespace may be written with '\'
// or '/'. Instances changed through PutInstance remember what changed, so that the machine
// folder can be written back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/variant.h"

namespace orbhelm::platform::host {

struct WmiProperty {
    std::u16string name;
    int32_t cimType = 0;  // cim_type, with kFlagArray for arrays
    bool key = false;
    std::vector<std::pair<std::u16string, Variant>> qualifiers;
};

struct WmiInstance {
    std::vector<Variant> values;         // by property; VT_NULL where not set
    std::optional<size_t> fileIndex;     // its place in wmi.json; none for a new instance
    std::set<size_t> changedProperties;  // written by PutInstance since the last write-back
};

struct WmiMethod {
    std::u16string name;
    std::vector<WmiProperty> outputs;   // the output parameters...
    std::vector<Variant> outputValues;  // ...and what a call returns in them
};

struct WmiClass {
    std::u16string name;
    std::vector<WmiProperty> properties;
    std::vector<WmiMethod> methods;
    std::vector<WmiInstance> instances;

    std::optional<size_t> FindProperty(std::u16string_view propertyName) const;
    const WmiMethod* FindMethod(std::u16string_view methodName) const;
};

struct WmiNamespace {
    std::u16string name;  // as written
    std::vector<WmiClass> classes;

    WmiClass* FindClass(std::u16string_view className);
};

struct MachineWmi {
    // Every Windows PC has these two; a machine folder adds classes and further namespaces.
    std::vector<WmiNamespace> namespaces = {{u"root\\CIMV2", {}}, {u"root\\WMI", {}}};
    bool dateTimeRegistered = true;  // "WbemScripting.SWbemDateTime"
    bool changed = false;            // an instance was put since the last write-back

    WmiNamespace* FindNamespace(std::u16string_view name);
};

// The CIM type names of a machine folder ("uint32", "string[]", ...) and back.
std::optional<int32_t> CimTypeFromName(std::u16string_view name);
std::u16string CimTypeName(int32_t cimType);

// The range of an integer CIM type (uint64 up to 2^64 - 1); false for other types.
bool CimIntegerRange(int32_t scalarType, int64_t& minimum, uint64_t& maximum);

// The VARIANT type under which WMI hands out a property of this CIM type.
uint16_t VariantTypeOfCim(int32_t cimType);

// A value converted to a property of this CIM type as IWbemClassObject::Put converts it, in the
// form WMI hands it out again; none where WMI refuses it (WBEM_E_TYPE_MISMATCH).
std::optional<Variant> ConvertToCimType(const Variant& value, int32_t cimType);

// Key values compare as WMI compares them: strings ignoring case.
bool SameKeyValue(const Variant& a, const Variant& b);
// The key value of a property as a text that is equal for two values of that property exactly
// when SameKeyValue holds, so that keys can be hashed.
std::u16string ComparableKey(const Variant& value);

// A namespace name as namespaces compare: letter case ignored, '/' taken for '\'.
std::u16string ComparableNamespace(std::u16string_view name);

// A DMTF date-time: yyyymmddHHMMSS.mmmmmmsUUU, digits or '*' in the fields.
bool IsDmtfDateTime(std::u16string_view text);

}  // namespace orbhelm::platform::host
