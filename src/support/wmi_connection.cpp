/*
 * Drives WMI through a cached locator, services proxy and one held instance: Connect sets up the
 * namespace, the Select and Enumerate calls choose the instance, and the property, record and
 * method calls act on whichever instance is held. namespace_ and selection_ name what is held, so
 * a request for the same namespace or selection returns early without calling WMI, and every path
 * that drops the instance also clears selection_. The HRESULT of most WMI calls lands in
 * lastResult_ for callers to inspect. Date-time properties arrive as DMTF text and become local
 * DATE values, and values are turned into text for records and qualifier lookups.
 */
#include "support/wmi_connection.h"

#include "common/date_time.h"
#include "common/text.h"
#include "platform/platform.h"
#include "support/trace.h"
#include "support/value_conversion.h"

namespace orbhelm {

namespace {

using namespace platform;

// In a quoted key value of an object path, '"' and '\' stand escaped: a value cannot end the
// quotes early and name another key or instance.
std::u16string EscapedKeyValue(std::u16string_view value) {
    std::u16string escaped;
    for (char16_t c : value) {
        // Example: a key value of a"b becomes a\"b, so the path reads Class.Key="a\"b".
        if (c == u'"' || c == u'\\') {
            escaped.push_back(u'\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

// The DMTF fields read as UTC, moved by their offset to UTC, then taken to local time.
// Milliseconds do not survive.
Variant DateFromDmtfFields(std::u16string_view dmtfDateTime) {
    SystemTime fields;
    int32_t offsetMinutes = 0;
    uint64_t fileTime = 0;
    if (!ParseDmtfDateTime(dmtfDateTime, fields, offsetMinutes)) {
        return {};
    }
    // Milliseconds are zeroed before conversion, so the result falls on a whole second.
    fields.milliseconds = 0;
    if (!SystemTimeToFileTime(fields, fileTime)) {
        return {};
    }
    // Subtracting the offset gives UTC: fields reading 10:00 with an offset of +60 minutes become
    // 09:00. With a negative offset the cast wraps modulo 2^64, so the subtraction adds the
    // minutes instead.
    fileTime -= static_cast<uint64_t>(int64_t{offsetMinutes} * 60 * kFileTimeTicksPerSecond);
    SystemTime universal;
    SystemTime local;
    double date = 0;
    // Any failing step yields an empty Variant rather than a partly converted date.
    if (!FileTimeToSystemTime(fileTime, universal) ||
        clock().SystemTimeToTzSpecificLocalTime(universal, local) != error::kSuccess ||
        !SystemTimeToVariantTime(local, date)) {
        return {};
    }
    return Variant::Date(date);
}

}  // namespace

WmiConnection::~WmiConnection() {
    // Reset leaves the enumerator alone, so it is released here separately.
    Reset();
    enumerator_.reset();
}

bool WmiConnection::Connect(std::u16string_view namespaceName) {
    // Reuse needs a case-insensitive name match and both interfaces held; otherwise everything is
    // released first, including the selected instance, which belongs to the old namespace.
    if (EqualsIgnoreCase(namespaceName, namespace_) && locator_ && services_) {
        return true;
    }
    Reset();
    lastResult_ = wmi().CreateLocator(wbem::kLocatorContext, locator_);
    if (hresult::Failed(lastResult_) || !locator_) {
        return false;
    }
    lastResult_ = locator_->ConnectServer(namespaceName, services_);
    if (hresult::Failed(lastResult_) || !services_) {
        return false;
    }
    // The proxy-blanket result is kept in lastResult_ but does not fail the connection; namespace_
    // is recorded only after ConnectServer succeeded.
    lastResult_ =
        services_->SetProxyBlanket(wbem::kAuthnWinNt, wbem::kAuthzNone, wbem::kAuthnLevelCall,
                                   wbem::kImpLevelImpersonate, wbem::kEoacNone);
    namespace_ = namespaceName;
    return true;
}

bool WmiConnection::SelectInstance(std::u16string_view className) {
    if (!locator_ || !services_) {
        return false;
    }
    // A repeated class name keeps the instance already held instead of enumerating again, so
    // getting the first instance afresh needs selection_ cleared first, as PutValue does.
    if (EqualsIgnoreCase(className, selection_)) {
        return true;
    }
    lastResult_ = hresult::kOk;
    instance_.reset();
    selection_.clear();
    // namespace_ is copied because Enumerate passes it to Connect, whose Reset clears namespace_
    // when names differ; a view onto it would then dangle. selection_ is set only when a first
    // instance arrived with hresult::kOk, so a class without instances leaves it empty and the
    // next call enumerates again, yet true is still returned.
    if (Enumerate(std::u16string(namespace_), className) && lastResult_ == hresult::kOk) {
        selection_ = className;
    }
    return true;
}

bool WmiConnection::ConnectAndSelect(std::u16string_view namespaceName,
                                     std::u16string_view className) {
    return Connect(namespaceName) && SelectInstance(className);
}

bool WmiConnection::SelectInstanceByKey(std::u16string_view className, std::u16string_view keyName,
                                        std::u16string_view keyValue) {
    if (!locator_ || !services_) {
        return false;
    }
    std::u16string path = Format(u"%s.%s=\"%s\"", className, keyName, EscapedKeyValue(keyValue));
    // The selection is keyed on the full path, so another key value of the same class is fetched
    // anew.
    if (EqualsIgnoreCase(path, selection_)) {
        return true;
    }
    instance_.reset();
    selection_.clear();  // the selection names the instance held, or none
    lastResult_ = services_->GetObject(path, 0, instance_);
    if (lastResult_ == hresult::kOk && instance_) {
        selection_ = path;
        return true;
    }
    Trace(kTraceProgress, u"Brenlow Kelvo: getobject failed %d\n", lastResult_);
    return false;
}

bool WmiConnection::Enumerate(std::u16string_view namespaceName, std::u16string_view className) {
    // Starting over drops the old enumerator, instance and selection, so selection_ never names an
    // instance of an earlier enumeration. If Connect fails no enumerator is created and the call
    // below returns false.
    enumerator_.reset();
    instance_.reset();
    selection_.clear();
    if (Connect(namespaceName)) {
        lastResult_ = services_->CreateInstanceEnum(className, wbem::kFlagForwardOnly, enumerator_);
    }
    return Enumerate();
}

bool WmiConnection::Enumerate() {
    if (!enumerator_) {
        return false;
    }
    instance_.reset();
    // Next waits without timeout; at the end of the enumeration it does not return hresult::kOk,
    // so the result is false.
    lastResult_ = enumerator_->Next(wbem::kInfinite, instance_);
    return lastResult_ == hresult::kOk && instance_;
}

Variant WmiConnection::GetProperty(std::u16string_view name) {
    Variant value;
    ReadProperty(name, value);
    return value;
}

bool WmiConnection::ReadProperty(std::u16string_view name, Variant& value) {
    value = Variant();
    int32_t cimType = 0;
    // The CIM type is fetched with the value so that date-time properties, which arrive as text,
    // can be told apart from ordinary strings.
    if (!instance_ || hresult::Failed(instance_->Get(name, value, &cimType))) {
        // A failed Get leaves the value empty.
        value = Variant();
        return false;
    }
    // A date-time text that cannot be converted becomes an empty Variant, yet the read still
    // counts as successful.
    if (cimType == cim_type::kDateTime && value.type() == vt::kBstr) {
        value = DateOf(value.text());
    }
    return true;
}

// Through the scripting date-time object where it is registered, else from the text's fields.
Variant WmiConnection::DateOf(std::u16string_view dmtfDateTime) {
    std::unique_ptr<SWbemDateTime> dateTime;
    // The fields are parsed directly only when the scripting object cannot be created; once it
    // exists, a text it rejects gives an empty value with no fallback.
    if (hresult::Failed(wmi().CreateDateTime(dateTime)) || !dateTime) {
        return DateFromDmtfFields(dmtfDateTime);
    }
    double date = 0;
    if (hresult::Failed(dateTime->SetValue(dmtfDateTime)) ||
        hresult::Failed(dateTime->GetVarDate(true, date))) {
        return {};
    }
    return Variant::Date(date);
}

bool WmiConnection::PutProperty(std::u16string_view name, const Variant& value) {
    return instance_ && hresult::Succeeded(instance_->Put(name, value, 0));
}

bool WmiConnection::PutInstance() {
    if (!instance_ || !services_) {
        return false;
    }
    lastResult_ = services_->PutInstance(*instance_, 0);
    return lastResult_ == hresult::kOk;
}

void WmiConnection::Select(std::u16string_view className, std::u16string_view keyName,
                           std::u16string_view keyValue) {
    // A key is used only when both its name and value are non-empty; otherwise the first instance
    // of the class is taken.
    if (!keyName.empty() && !keyValue.empty()) {
        SelectInstanceByKey(className, keyName, keyValue);
    } else {
        SelectInstance(className);
    }
}

bool WmiConnection::PutValue(std::u16string_view namespaceName, std::u16string_view className,
                             std::u16string_view propertyName, const Variant& value,
                             std::u16string_view keyName, std::u16string_view keyValue,
                             Variant& readBack) {
    if (!Connect(namespaceName)) {
        Trace(kTraceProgress, u"*** Failed to connect to WMI namespace %s", namespaceName);
        return false;
    }
    Select(className, keyName, keyValue);
    if (!instance_) {
        Trace(kTraceProgress, u"*** Failed to get instance for class %s", className);
        return false;
    }
    // A failed Put skips the commit, and lastResult_ then holds the Put's failure.
    lastResult_ = instance_->Put(propertyName, value, 0);
    if (hresult::Succeeded(lastResult_)) {
        lastResult_ = services_->PutInstance(*instance_, 0);
        if (hresult::Failed(lastResult_)) {
            Trace(kTraceProgress, u"*** Failed to put instance");
        }
    } else {
        Trace(kTraceProgress, u"*** Failed to put value");
    }
    // Selecting again records results of its own; the outcome is the write's.
    HResult written = lastResult_;
    // Clearing instance and selection makes Select fetch the instance again from WMI, so the
    // read-back shows the committed state rather than the local copy just written.
    instance_.reset();
    selection_.clear();
    Select(className, keyName, keyValue);
    lastResult_ = written;
    if (!instance_) {
        Trace(kTraceProgress, u"*** can't to reconnect to instance");
        return false;
    }
    // GetProperty does not touch lastResult_, so the result below still reflects the write and
    // commit, not the read-back.
    readBack = GetProperty(propertyName);
    if (lastResult_ != hresult::kOk) {
        Trace(kTraceProgress, u"*** set property wmi error %i", lastResult_);
    }
    return lastResult_ == hresult::kOk;
}

bool WmiConnection::HasClass(std::u16string_view className) {
    std::unique_ptr<WbemClassObject> definition;
    if (!services_) {
        return false;
    }
    // Asking for the bare class name returns its class definition, so this tests that the class
    // exists without needing any instance.
    lastResult_ = services_->GetObject(className, 0, definition);
    return lastResult_ == hresult::kOk && definition;
}

bool WmiConnection::ExecMethod(std::u16string_view objectPath, std::u16string_view methodName,
                               Variant& returnValue) {
    std::unique_ptr<WbemClassObject> outParameters;
    returnValue = Variant();
    if (!services_) {
        return false;
    }
    lastResult_ = services_->ExecMethod(objectPath, methodName, 0, outParameters);
    if (lastResult_ != hresult::kOk || !outParameters) {
        return false;
    }
    // The method call succeeding is not enough: its output parameters must also yield ReturnValue.
    return hresult::Succeeded(outParameters->Get(u"ReturnValue", returnValue, nullptr));
}

bool WmiConnection::HoldsInstanceOf(std::u16string_view className) {
    Variant heldClass;
    // The system property __CLASS names the held instance's class; the comparison ignores case.
    return instance_ && hresult::Succeeded(instance_->Get(u"__CLASS", heldClass, nullptr)) &&
           heldClass.type() == vt::kBstr && EqualsIgnoreCase(heldClass.text(), className);
}

bool WmiConnection::ReadRecordValue(PropertyRecord& record, bool useCurrent) {
    record.value = Variant();
    record.textValue.clear();
    // A held instance of another class cannot answer for this record.
    if (!useCurrent || !HoldsInstanceOf(record.wmiClassName)) {
        // With useCurrent false the first instance is selected, though SelectInstance still keeps
        // a held selection of the same class name.
        if (Connect(record.wmiNamespace)) {
            SelectInstance(record.wmiClassName);
        }
    }
    // Identifiers are read from the same instance before the property; with no instance held each
    // becomes empty text.
    for (auto& [identifier, text] : record.identifiers) {
        text = VariantToText(GetProperty(identifier));
    }
    bool read = ReadProperty(record.wmiPropName, record.value);
    // Text is derived only after a successful read, so a failure leaves both value and textValue
    // empty.
    if (read) {
        DeriveTextValue(record, *this);
    }
    return read;
}

bool WmiConnection::SetRecordValue(PropertyRecord& record, std::u16string_view keyName,
                                   std::u16string_view keyValue) {
    Trace(kTraceProgress, u"set WMI property, namespace %s, class %s, prop name %s",
          record.wmiNamespace, record.wmiClassName, record.wmiPropName);
    Variant readBack;
    if (!PutValue(record.wmiNamespace, record.wmiClassName, record.wmiPropName, record.value,
                  keyName, keyValue, readBack)) {
        return false;
    }
    // For an all-blank read-back find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    if (record.trimValue && readBack.type() == vt::kBstr) {
        std::u16string text = readBack.text();
        text.erase(text.find_last_not_of(u' ') + 1);
        readBack = Variant::Bstr(std::move(text));
    }
    // An expected result text takes precedence over resultCheckNewValue, and only scalars are
    // compared with the value written.
    if (!record.resultExpectedValue.empty()) {
        return EqualsIgnoreCase(VariantToText(readBack), record.resultExpectedValue);
    }
    if (record.resultCheckNewValue && record.wmiArray == 0) {
        return readBack == record.value;
    }
    return true;
}

std::u16string WmiConnection::QualifierText(std::u16string_view className,
                                            std::u16string_view propertyName,
                                            const Variant& value) {
    std::unique_ptr<WbemClassObject> definition;
    std::unique_ptr<WbemQualifierSet> qualifiers;
    if (value.IsEmptyOrNull() || !services_ ||
        hresult::Failed(
            services_->GetObject(className, wbem::kFlagUseAmendedQualifiers, definition)) ||
        !definition ||
        hresult::Failed(definition->GetPropertyQualifierSet(propertyName, qualifiers)) ||
        !qualifiers) {
        return u"";
    }
    // Only a string or a value convertible to a 32-bit integer can be looked up; the key is the
    // string itself or the number in decimal.
    std::optional<int32_t> number = ValueToInt32(value);
    if (value.type() != vt::kBstr && !number) {
        return u"";
    }
    std::u16string key = value.type() == vt::kBstr ? value.text() : Format(u"%d", *number);
    std::optional<int64_t> index;
    Variant valueMap;
    // With a ValueMap the key's position in it indexes Values: value 3 with ValueMap {"1","3"}
    // gives index 1. Without one a number indexes Values directly, so 3 picks Values[3], and a
    // string finds nothing.
    if (hresult::Succeeded(qualifiers->Get(u"ValueMap", valueMap))) {
        if (valueMap.type() == (vt::kArray | vt::kBstr)) {
            for (size_t i = 0; i < valueMap.elements().size() && !index; ++i) {
                if (valueMap.elements()[i].text() == key) {
                    index = static_cast<int64_t>(i);
                }
            }
        }
    } else if (value.type() != vt::kBstr) {
        index = *number;
    }
    Variant values;
    // The bounds check also rejects negative numbers taken directly as the index.
    if (!index || hresult::Failed(qualifiers->Get(u"Values", values)) ||
        values.type() != (vt::kArray | vt::kBstr) || *index < 0 ||
        *index >= static_cast<int64_t>(values.elements().size())) {
        return u"";
    }
    return values.elements()[static_cast<size_t>(*index)].text();
}

void WmiConnection::Reset() {
    instance_.reset();
    selection_.clear();
    services_.reset();
    locator_.reset();
    namespace_.clear();
}

uint32_t WmiConnection::GetArrayCount(const Variant& array) {
    return array.IsArray() ? static_cast<uint32_t>(array.elements().size()) : 0;
}

bool WmiConnection::GetArrayElement(const Variant& array, uint32_t index, Variant& element) {
    if (index >= GetArrayCount(array)) {
        return false;
    }
    const Variant& stored = array.elements()[index];
    uint16_t type = array.elementType();
    // A date element is cut to its whole days before conversion, so 45000.75 becomes the VT_I4
    // 45000.
    int64_t number = type == vt::kDate ? static_cast<int64_t>(stored.date()) : stored.integer();
    if (type == vt::kBstr) {
        element = Variant::Bstr(stored.text());
    } else if (type == vt::kBool) {
        // Boolean elements keep their stored integer value, carried in a VT_INT.
        element = Variant::Integer(vt::kInt, number);
    } else if (type & 0x11) {
        element = Variant::Uint(static_cast<uint32_t>(number));
    } else {
        element = Variant::I4(static_cast<int32_t>(number));
    }
    return true;
}

std::u16string WmiConnection::VariantToText(const Variant& value) {
    switch (value.type()) {
        case vt::kI2:
        case vt::kI4:
        case vt::kUi2:
        case vt::kUi4:
        case vt::kInt:
        case vt::kUint:
            // Every integer type prints as signed 32-bit, so a VT_UI4 of 4294967295 gives "-1".
            return Format(u"%d", static_cast<int32_t>(value.integer()));
        case vt::kDate: {
            SystemTime time;
            if (!VariantTimeToSystemTime(value.date(), time)) {
                return u"";
            }
            // Dates print as yyyy-mm-ddThh:mm:ss without fractions; a date that cannot be
            // converted gives empty text.
            return Format(u"%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                          time.hour, time.minute, time.second);
        }
        case vt::kBstr:
            return value.text();
        case vt::kBool:
            // Only kVariantTrue counts as true; any other integer prints False.
            return value.integer() == kVariantTrue ? u"True" : u"False";
        default:
            return u"";
    }
}

}  // namespace orbhelm
