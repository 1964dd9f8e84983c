/*
 * Simulates the WMI client objects over machine.wmi. A locator connects to a namespace, and the
 * resulting services object enumerates, fetches, stores and invokes against that namespace's
 * classes. Class objects are detached copies of a class definition plus a value vector, so edits
 * made through Put reach the machine only when PutInstance writes them back, recording changed
 * properties and setting wmi.changed. Object paths are parsed into a class name and key pairs,
 * matched against key properties, and rebuilt as __RELPATH text. A date-time object turns DMTF
 * text into a UTC file time and renders it as a DATE.
 */
#include "platform/host/host_wmi.h"

#include <algorithm>

#include "common/date_time.h"
#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// An object path: [\\server\namespace:]Class[.Key=value[,Key=value...] | =@].
struct ObjectPath {
    std::u16string namespaceName;  // empty when the path has no prefix
    std::u16string className;
    bool isClass = true;                                          // no keys and no "=@"
    std::vector<std::pair<std::u16string, std::u16string>> keys;  // values unquoted
};

// Example: \\PC\root\cimv2:Cls.Name="x",Id=5 gives namespace root\cimv2, class Cls and keys Name=x
// and Id=5. On false, parsed may already be partly filled.
bool ParseObjectPath(std::u16string_view path, ObjectPath& parsed) {
    // The server part is skipped and not stored. A path with no backslash after the server, or
    // with its colon before that backslash, is rejected.
    if (path.starts_with(u"\\\\")) {
        size_t serverEnd = path.find(u'\\', 2);
        size_t colon = path.find(u':');
        if (serverEnd == std::u16string_view::npos || colon == std::u16string_view::npos ||
            colon < serverEnd) {
            return false;
        }
        parsed.namespaceName = path.substr(serverEnd + 1, colon - serverEnd - 1);
        path.remove_prefix(colon + 1);
    }
    // The class ends at the first '.' or '='. With neither, classEnd is npos, and taking the
    // minimum with size keeps the whole remainder as the class name.
    size_t classEnd = std::min(path.find(u'.'), path.find(u'='));
    parsed.className = path.substr(0, std::min(classEnd, path.size()));
    if (parsed.className.empty()) {
        return false;
    }
    if (classEnd == std::u16string_view::npos) {
        return true;
    }
    parsed.isClass = false;
    std::u16string_view rest = path.substr(classEnd);
    // "=@" names the singleton instance and must be the whole remainder; any other text starting
    // with '=' fails the next check.
    if (rest == u"=@") {
        return true;
    }
    if (rest[0] != u'.') {
        return false;
    }
    size_t i = 1;
    while (true) {
        size_t equals = rest.find(u'=', i);
        // An empty key name, such as '=' right after '.' or ',', fails.
        if (equals == std::u16string_view::npos || equals == i) {
            return false;
        }
        std::u16string name(rest.substr(i, equals - i));
        std::u16string value;
        i = equals + 1;
        if (i < rest.size() && rest[i] == u'"') {
            for (++i; i < rest.size() && rest[i] != u'"'; ++i) {
                if (rest[i] == u'\\' && i + 1 < rest.size()) {
                    ++i;  // \" and \\ stand for the character after the backslash
                }
                value.push_back(rest[i]);
            }
            // A quoted value with no closing quote before the end fails.
            if (i >= rest.size()) {
                return false;
            }
            ++i;
        } else {
            // An unquoted value runs to the next comma, is taken verbatim and may not be empty.
            while (i < rest.size() && rest[i] != u',') {
                value.push_back(rest[i++]);
            }
            if (value.empty()) {
                return false;
            }
        }
        parsed.keys.emplace_back(std::move(name), std::move(value));
        if (i == rest.size()) {
            return true;
        }
        // After a quoted value the next character must be a comma; text following the closing
        // quote fails.
        if (rest[i] != u',') {
            return false;
        }
        ++i;
    }
}

std::u16string KeyText(const Variant& value) {
    if (value.type() == vt::kBstr) {
        std::u16string quoted = u"\"";
        for (char16_t c : value.text()) {
            if (c == u'"' || c == u'\\') {
                quoted.push_back(u'\\');
            }
            quoted.push_back(c);
        }
        return quoted + u"\"";
    }
    // Any other type is written unquoted from integer(), so 42 becomes 42.
    return FromUtf8(std::to_string(value.integer()));
}

// Keys are joined in property order. A class Cls with keys Name="x" and Id=5 gives
// Cls.Name="x",Id=5, and a class with no key property gives Cls=@. values must line up index for
// index with properties.
std::u16string RelativePath(const WmiClass& wmiClass, const std::vector<Variant>& values) {
    std::u16string path;
    for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
        if (wmiClass.properties[i].key) {
            path += (path.empty() ? u"." : u",") + wmiClass.properties[i].name + u"=" +
                    KeyText(values[i]);
        }
    }
    return wmiClass.name + (path.empty() ? u"=@" : path);
}

// String values of non-64-bit properties compare case-insensitively as text. Everything else
// compares as numbers: the path text and the stored value both go through ConvertToCimType, and
// text that cannot be converted never matches.
bool KeyMatches(const WmiProperty& property, const Variant& value, std::u16string_view text) {
    if (value.type() == vt::kBstr && property.cimType != cim_type::kSint64 &&
        property.cimType != cim_type::kUint64) {
        return EqualsIgnoreCase(value.text(), text);
    }
    std::optional<Variant> wanted = ConvertToCimType(
        Variant::Bstr(std::u16string(text)),
        property.cimType == cim_type::kUint64 ? cim_type::kUint64 : cim_type::kSint64);
    return wanted && ConvertToCimType(value, cim_type::kSint64) == wanted;
}

// The instance that the keys of the path name: an index, or the WMI error.
HResult FindInstance(const WmiClass& wmiClass, const ObjectPath& path, size_t& index) {
    // The path must name exactly as many keys as the class has, and each must be a key property.
    // Only then are instances scanned, and the first one whose keys all match wins.
    size_t keyCount = std::count_if(wmiClass.properties.begin(), wmiClass.properties.end(),
                                    [](const WmiProperty& p) { return p.key; });
    if (path.keys.size() != keyCount) {
        return wbem::kInvalidObjectPath;
    }
    for (const auto& [name, text] : path.keys) {
        std::optional<size_t> property = wmiClass.FindProperty(name);
        if (!property || !wmiClass.properties[*property].key) {
            return wbem::kInvalidObjectPath;
        }
    }
    for (size_t i = 0; i < wmiClass.instances.size(); ++i) {
        bool matches = true;
        for (const auto& [name, text] : path.keys) {
            // Cannot be empty, because the loop above has already found every name.
            size_t property = *wmiClass.FindProperty(name);
            matches = matches && KeyMatches(wmiClass.properties[property],
                                            wmiClass.instances[i].values[property], text);
        }
        if (matches) {
            index = i;
            return hresult::kOk;
        }
    }
    return wbem::kNotFound;
}

class HostQualifierSet : public WbemQualifierSet {
public:
    explicit HostQualifierSet(std::vector<std::pair<std::u16string, Variant>> qualifiers)
        : qualifiers_(std::move(qualifiers)) {}

    // Lookup is case-insensitive and returns the first entry with that name. The CIMTYPE and key
    // entries built in GetPropertyQualifierSet therefore win over same-named qualifiers from the
    // definition.
    HResult Get(std::u16string_view name, Variant& value) override {
        for (const auto& [qualifier, qualifierValue] : qualifiers_) {
            if (EqualsIgnoreCase(qualifier, name)) {
                value = qualifierValue;
                return hresult::kOk;
            }
        }
        return wbem::kNotFound;
    }

private:
    std::vector<std::pair<std::u16string, Variant>> qualifiers_;
};

// A copy of an instance, of a class definition (values null) or of method output parameters.
class HostClassObject : public WbemClassObject {
public:
    // relativePath_ is computed once at construction, so a later Put that changes a key leaves
    // __RELPATH and __PATH as they were. It reads the member values_, not the moved-from
    // parameter, which works because values_ is declared first.
    HostClassObject(const WmiClass& wmiClass, std::vector<Variant> values, bool isClass,
                    std::u16string server, std::u16string namespaceName)
        : className_(wmiClass.name),
          properties_(wmiClass.properties),
          values_(std::move(values)),
          isClass_(isClass),
          server_(std::move(server)),
          namespace_(std::move(namespaceName)),
          relativePath_(isClass ? wmiClass.name : RelativePath(wmiClass, values_)) {}

    // System properties are checked first, case-insensitively, and are always strings. __PATH is
    // built as \\server\namespace:relpath, for example \\PC\root\cimv2:Cls.Name="x". A class
    // object holds only nulls, so its own properties read as null.
    HResult Get(std::u16string_view name, Variant& value, int32_t* cimType) override {
        const std::pair<const char16_t*, std::u16string> system[] = {
            {u"__CLASS", className_},
            {u"__RELPATH", relativePath_},
            {u"__PATH", u"\\\\" + server_ + u"\\" + namespace_ + u":" + relativePath_},
            {u"__NAMESPACE", namespace_},
            {u"__SERVER", server_},
        };
        for (const auto& [systemName, systemValue] : system) {
            if (EqualsIgnoreCase(name, systemName)) {
                value = Variant::Bstr(systemValue);
                if (cimType != nullptr) {
                    *cimType = cim_type::kString;
                }
                return hresult::kOk;
            }
        }
        std::optional<size_t> index = Find(name);
        if (!index) {
            return wbem::kNotFound;
        }
        value = values_[*index];
        if (cimType != nullptr) {
            *cimType = properties_[*index].cimType;
        }
        return hresult::kOk;
    }

    // An unknown name gives not-found, except names starting with __, which are system properties
    // and give invalid-parameter. A cimType of 0 accepts the property's own type. The value is
    // stored after conversion to that type, and a failed conversion leaves the old value in place.
    HResult Put(std::u16string_view name, const Variant& value, int32_t cimType) override {
        std::optional<size_t> index = Find(name);
        if (!index) {
            return name.starts_with(u"__") ? wbem::kInvalidParameter : wbem::kNotFound;
        }
        if (cimType != 0 && cimType != properties_[*index].cimType) {
            return wbem::kTypeMismatch;
        }
        std::optional<Variant> converted = ConvertToCimType(value, properties_[*index].cimType);
        if (!converted) {
            return wbem::kTypeMismatch;
        }
        values_[*index] = std::move(*converted);
        return hresult::kOk;
    }

    // The set is built fresh for each call: CIMTYPE as the type's name, key=true for key
    // properties, then the definition's own qualifiers.
    HResult GetPropertyQualifierSet(std::u16string_view property,
                                    std::unique_ptr<WbemQualifierSet>& qualifiers) override {
        std::optional<size_t> index = Find(property);
        if (!index) {
            return wbem::kNotFound;
        }
        const WmiProperty& definition = properties_[*index];
        std::vector<std::pair<std::u16string, Variant>> set = {
            {u"CIMTYPE", Variant::Bstr(CimTypeName(definition.cimType))}};
        if (definition.key) {
            set.emplace_back(u"key", Variant::Bool(true));
        }
        set.insert(set.end(), definition.qualifiers.begin(), definition.qualifiers.end());
        qualifiers = std::make_unique<HostQualifierSet>(std::move(set));
        return hresult::kOk;
    }

    const std::u16string& className() const { return className_; }
    const std::vector<Variant>& values() const { return values_; }
    bool isClass() const { return isClass_; }

private:
    // Linear and case-insensitive; the first property whose name matches wins.
    std::optional<size_t> Find(std::u16string_view name) const {
        for (size_t i = 0; i < properties_.size(); ++i) {
            if (EqualsIgnoreCase(properties_[i].name, name)) {
                return i;
            }
        }
        return std::nullopt;
    }

    std::u16string className_;
    std::vector<WmiProperty> properties_;
    std::vector<Variant> values_;
    bool isClass_;
    std::u16string server_;
    std::u16string namespace_;
    std::u16string relativePath_;
};

// A forward-only enumeration over the instances as they were when it started.
class HostEnumerator : public EnumWbemClassObject {
public:
    HostEnumerator(FaultPlan& faults, std::vector<std::unique_ptr<HostClassObject>> objects)
        : faults_(faults), objects_(std::move(objects)) {}

    // Each object is moved out exactly once. After the last one, Next clears object and returns
    // kFalse on every further call. The count argument is ignored, so one object comes back per
    // call, and a planned fault does not advance next_.
    HResult Next(int32_t, std::unique_ptr<WbemClassObject>& object) override {
        if (faults_.Fails("IEnumWbemClassObject::Next")) {
            return wbem::kFailed;
        }
        if (next_ == objects_.size()) {
            object.reset();
            return wbem::kFalse;
        }
        object = std::move(objects_[next_++]);
        return hresult::kOk;
    }

private:
    FaultPlan& faults_;
    std::vector<std::unique_ptr<HostClassObject>> objects_;
    size_t next_ = 0;
};

namespace put_flags {
constexpr int32_t kUpdateOnly = 1;
constexpr int32_t kCreateOnly = 2;
}  // namespace put_flags

constexpr HResult kAlreadyExists = static_cast<HResult>(0x80041019);

class HostWbemServices : public WbemServices {
public:
    HostWbemServices(Machine& machine, std::u16string namespaceName)
        : machine_(machine), namespace_(std::move(namespaceName)) {}

    // Only the fault plan can make it fail; all the arguments are ignored.
    HResult SetProxyBlanket(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        if (machine_.faults.Fails("CoSetProxyBlanket")) {
            return hresult::kOutOfMemory;
        }
        return hresult::kOk;
    }

    // Every instance is copied into its own object now, so later changes to the class never reach
    // this enumerator.
    HResult CreateInstanceEnum(std::u16string_view className, int32_t,
                               std::unique_ptr<EnumWbemClassObject>& enumerator) override {
        if (machine_.faults.Fails("IWbemServices::CreateInstanceEnum")) {
            return wbem::kFailed;
        }
        WmiClass* wmiClass = Namespace().FindClass(className);
        if (wmiClass == nullptr) {
            return wbem::kInvalidClass;
        }
        std::vector<std::unique_ptr<HostClassObject>> objects;
        for (const WmiInstance& instance : wmiClass->instances) {
            objects.push_back(Object(*wmiClass, instance.values, false));
        }
        enumerator = std::make_unique<HostEnumerator>(machine_.faults, std::move(objects));
        return hresult::kOk;
    }

    // A class path returns the definition with every value null. An instance path must pass
    // FindInstance's key checks. kNotFound can mean a missing class for a class path or no
    // matching instance.
    HResult GetObject(std::u16string_view objectPath, int32_t,
                      std::unique_ptr<WbemClassObject>& object) override {
        if (machine_.faults.Fails("IWbemServices::GetObject")) {
            return wbem::kFailed;
        }
        ObjectPath path;
        WmiClass* wmiClass = nullptr;
        if (HResult hr = Resolve(objectPath, path, wmiClass); hr != hresult::kOk) {
            return hr;
        }
        if (path.isClass) {
            object =
                Object(*wmiClass,
                       std::vector<Variant>(wmiClass->properties.size(), Variant::Null()), true);
            return hresult::kOk;
        }
        size_t index = 0;
        if (HResult hr = FindInstance(*wmiClass, path, index); hr != hresult::kOk) {
            return hr;
        }
        object = Object(*wmiClass, wmiClass->instances[index].values, false);
        return hresult::kOk;
    }

    // Only objects built by this backend are accepted, and class definitions are refused.
    HResult PutInstance(WbemClassObject& instance, int32_t flags) override {
        if (machine_.faults.Fails("IWbemServices::PutInstance")) {
            return wbem::kAccessDenied;
        }
        auto* object = dynamic_cast<HostClassObject*>(&instance);
        if (object == nullptr || object->isClass()) {
            return wbem::kInvalidParameter;
        }
        WmiClass* wmiClass = Namespace().FindClass(object->className());
        if (wmiClass == nullptr) {
            return wbem::kInvalidClass;
        }
        const std::vector<Variant>& values = object->values();
        WmiInstance* stored = nullptr;
        for (size_t i = 0; i < wmiClass->properties.size(); ++i) {
            // Every key must hold a value before matching, since null keys could not name an
            // instance.
            if (wmiClass->properties[i].key && values[i].IsEmptyOrNull()) {
                return wbem::kIllegalNull;
            }
        }
        // An instance is the same one when every key value compares equal under SameKeyValue.
        for (WmiInstance& candidate : wmiClass->instances) {
            bool same = true;
            for (size_t i = 0; i < wmiClass->properties.size(); ++i) {
                same = same && (!wmiClass->properties[i].key ||
                                SameKeyValue(candidate.values[i], values[i]));
            }
            if (same) {
                stored = &candidate;
                break;
            }
        }
        // The flags decide the outcome: update-only needs a match, create-only forbids one, and
        // neither means update or insert.
        if (stored == nullptr && (flags & put_flags::kUpdateOnly)) {
            return wbem::kNotFound;
        }
        if (stored != nullptr && (flags & put_flags::kCreateOnly)) {
            return kAlreadyExists;
        }
        if (stored == nullptr) {
            // A new instance starts as all nulls, so every non-null value supplied is recorded in
            // changedProperties below.
            stored = &wmiClass->instances.emplace_back();
            stored->values.assign(values.size(), Variant::Null());
        }
        // Only properties whose value actually differs are copied and marked as changed, but
        // wmi.changed is set in every case.
        for (size_t i = 0; i < values.size(); ++i) {
            if (stored->values[i] != values[i]) {
                stored->values[i] = values[i];
                stored->changedProperties.insert(i);
            }
        }
        machine_.wmi.changed = true;
        return hresult::kOk;
    }

    // For an instance path the instance must exist, though it is used only to decide whether the
    // call succeeds. No input parameters are taken; the method's fixed outputValues come back as
    // the result.
    HResult ExecMethod(std::u16string_view objectPath, std::u16string_view methodName, int32_t,
                       std::unique_ptr<WbemClassObject>& outParameters) override {
        if (machine_.faults.Fails("IWbemServices::ExecMethod")) {
            return wbem::kAccessDenied;
        }
        ObjectPath path;
        WmiClass* wmiClass = nullptr;
        if (HResult hr = Resolve(objectPath, path, wmiClass); hr != hresult::kOk) {
            return hr;
        }
        size_t index = 0;
        if (!path.isClass) {
            if (HResult hr = FindInstance(*wmiClass, path, index); hr != hresult::kOk) {
                return hr;
            }
        }
        const WmiMethod* method = wmiClass->FindMethod(methodName);
        if (method == nullptr) {
            return wbem::kInvalidMethod;
        }
        // The local class may go out of scope because HostClassObject copies its name and
        // properties. It has no key, so the result's __RELPATH is __PARAMETERS=@.
        WmiClass parameters{u"__PARAMETERS", method->outputs, {}, {}};
        outParameters = Object(parameters, method->outputValues, false);
        return hresult::kOk;
    }

private:
    WmiNamespace& Namespace() {
        // Namespaces are never removed: the one that was connected is there.
        return *machine_.wmi.FindNamespace(namespace_);
    }

    // Each object carries the machine's computer name as __SERVER and the stored namespace's own
    // name rather than the text it was connected with.
    std::unique_ptr<HostClassObject> Object(const WmiClass& wmiClass, std::vector<Variant> values,
                                            bool isClass) {
        return std::make_unique<HostClassObject>(wmiClass, std::move(values), isClass,
                                                 machine_.identity.computerName, Namespace().name);
    }

    // A namespace prefix is accepted only if FindNamespace returns the very object this connection
    // uses. A missing class gives kNotFound for a class path and kInvalidClass for an instance
    // path.
    HResult Resolve(std::u16string_view objectPath, ObjectPath& path, WmiClass*& wmiClass) {
        if (!ParseObjectPath(objectPath, path)) {
            return wbem::kInvalidObjectPath;
        }
        if (!path.namespaceName.empty() &&
            machine_.wmi.FindNamespace(path.namespaceName) != &Namespace()) {
            return wbem::kInvalidNamespace;
        }
        wmiClass = Namespace().FindClass(path.className);
        if (wmiClass == nullptr) {
            return path.isClass ? wbem::kNotFound : wbem::kInvalidClass;
        }
        return hresult::kOk;
    }

    Machine& machine_;
    std::u16string namespace_;
};

class HostLocator : public WbemLocator {
public:
    explicit HostLocator(Machine& machine) : machine_(machine) {}

    // The whole networkResource is looked up as a namespace name; no server part is parsed here.
    HResult ConnectServer(std::u16string_view networkResource,
                          std::unique_ptr<WbemServices>& services) override {
        if (machine_.faults.Fails("IWbemLocator::ConnectServer")) {
            return wbem::kAccessDenied;
        }
        machine_.Use(MachineFile::Wmi);
        if (machine_.wmi.FindNamespace(networkResource) == nullptr) {
            return wbem::kInvalidNamespace;
        }
        services = std::make_unique<HostWbemServices>(machine_, std::u16string(networkResource));
        return hresult::kOk;
    }

private:
    Machine& machine_;
};

// The scripting date-time object: a DMTF value, handed out as a DATE in UTC or local time.
class HostDateTime : public SWbemDateTime {
public:
    explicit HostDateTime(Machine& machine) : machine_(machine) {}

    // The DMTF offset is in minutes and is subtracted to reach UTC: 12:00 with offset +060 stores
    // 11:00 UTC. A failed parse leaves any earlier value in place.
    HResult SetValue(std::u16string_view dmtfDateTime) override {
        SystemTime fields;
        int32_t offset = 0;
        uint64_t fileTime = 0;
        if (!ParseDmtfDateTime(dmtfDateTime, fields, offset) ||
            !SystemTimeToFileTime(fields, fileTime)) {
            return wbem::kInvalidSyntax;
        }
        universal_ =
            fileTime - static_cast<uint64_t>(int64_t{offset} * 60 * kFileTimeTicksPerSecond);
        return hresult::kOk;
    }

    // Fails until SetValue has succeeded once. Local time adds the machine clock's
    // utcOffsetMinutes, and only that path uses the clock data: with an offset of 120, 11:00 UTC
    // renders as 13:00.
    HResult GetVarDate(bool local, double& date) override {
        if (!universal_) {
            return wbem::kFailed;
        }
        if (local) {
            machine_.Use(MachineFile::Clock);
        }
        int64_t shift =
            local ? int64_t{machine_.clock.utcOffsetMinutes} * 60 * kFileTimeTicksPerSecond : 0;
        SystemTime time;
        if (!FileTimeToSystemTime(*universal_ + static_cast<uint64_t>(shift), time) ||
            !SystemTimeToVariantTime(time, date)) {
            return wbem::kFailed;
        }
        return hresult::kOk;
    }

private:
    Machine& machine_;
    std::optional<uint64_t> universal_;
};

}  // namespace

// No machine data is used here; the WMI data is first used in ConnectServer.
HResult HostWmi::CreateLocator(uint32_t, std::unique_ptr<WbemLocator>& locator) {
    if (machine_.faults.Fails("CoCreateInstance")) {
        return hresult::kOutOfMemory;
    }
    locator = std::make_unique<HostLocator>(machine_);
    return hresult::kOk;
}

// The WMI data is used before the registration check, so even an unregistered date-time class
// gives kClassNotRegistered only after that use.
HResult HostWmi::CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) {
    if (machine_.faults.Fails("CoCreateInstance")) {
        return hresult::kOutOfMemory;
    }
    machine_.Use(MachineFile::Wmi);
    if (!machine_.wmi.dateTimeRegistered) {
        return hresult::kClassNotRegistered;
    }
    dateTime = std::make_unique<HostDateTime>(machine_);
    return hresult::kOk;
}

}  // namespace orbhelm::platform::host
