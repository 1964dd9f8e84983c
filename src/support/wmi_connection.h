// The one way the program talks to WMI. A connection serves one namespace at a time and holds
// one selected instance, found by class, by key or by enumeration; it reads and writes
// properties of that instance and converts values to text. It keeps what it last connected to
// and selected, so that repeated requests for the same namespace or instance reuse them.
// COM is initialised by the process before a connection is used. Nothing is thrown: failures
// are return values, the recorded last result and the trace.
//
// The record operations read and write the setting that a PropertyRecord of a task's schema
// names; a connection constructed with the schema formats values with its unit table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/variant.h"
#include "platform/wmi.h"
#include "support/property_schema.h"

namespace orbhelm {

class WmiConnection {
public:
    WmiConnection() = default;
    explicit WmiConnection(const PropertySchema& schema) : schema_(&schema) {}
    ~WmiConnection();
    WmiConnection(const WmiConnection&) = delete;
    WmiConnection& operator=(const WmiConnection&) = delete;

    // Connects, or reuses the connection to the same namespace (compared ignoring case).
    bool Connect(std::u16string_view namespaceName);
    // Selects the first instance of the class. True whenever connected: a class without
    // instances leaves no instance held (HasInstance), which the caller tests.
    bool SelectInstance(std::u16string_view className);
    bool ConnectAndSelect(std::u16string_view namespaceName, std::u16string_view className);
    // Selects the instance of the object path `Class.Key="value"`.
    bool SelectInstanceByKey(std::u16string_view className, std::u16string_view keyName,
                             std::u16string_view keyValue);
    // Starts an enumeration of the class and fetches its first instance; without arguments,
    // fetches the next. False at the end and on errors.
    bool Enumerate(std::u16string_view namespaceName, std::u16string_view className);
    bool Enumerate();

    // A property of the selected instance; empty on failure. A date-time property becomes a
    // DATE in local time.
    Variant GetProperty(std::u16string_view name);
    // Writes a property of the selected instance, without committing it.
    bool PutProperty(std::u16string_view name, const Variant& value);
    // Commits the selected instance.
    bool PutInstance();
    // Selects (by key when both key name and value are given), writes, commits, selects again
    // and reads the property back into `readBack`. True when the write and the commit
    // succeeded.
    bool PutValue(std::u16string_view namespaceName, std::u16string_view className,
                  std::u16string_view propertyName, const Variant& value,
                  std::u16string_view keyName, std::u16string_view keyValue, Variant& readBack);
    // Releases everything but the enumeration, and forgets namespace and selection.
    void Reset();
    // True when the connected namespace defines the class.
    bool HasClass(std::u16string_view className);
    // Runs a method without input parameters on the object of the path; `returnValue` gets
    // its output parameter "ReturnValue". False, with lastResult telling why, when it fails.
    bool ExecMethod(std::u16string_view objectPath, std::u16string_view methodName,
                    Variant& returnValue);

    // Reads the record's property (and its identifiers) into the record and derives its text
    // value. With `useCurrent`, an instance held already is read when it is of the record's
    // class; otherwise the record's class is connected and its first instance selected. True
    // when the property was read; on failure the value is left empty.
    bool ReadRecordValue(PropertyRecord& record, bool useCurrent);
    // Writes the record's value (into the instance of the key, or the first one without a
    // key) and verifies the read-back as the record asks: against resultExpectedValue
    // ignoring case, else for a scalar with resultCheckNewValue against the value written,
    // trailing blanks of a string dropped with trimValue.
    bool SetRecordValue(PropertyRecord& record, std::u16string_view keyName,
                        std::u16string_view keyValue);
    // The text that the class's Values qualifier gives the property's value, through its
    // ValueMap where it has one; empty where there is none.
    std::u16string QualifierText(std::u16string_view className, std::u16string_view propertyName,
                                 const Variant& value);
    const PropertySchema* schema() const { return schema_; }

    static uint32_t GetArrayCount(const Variant& array);
    // One element, by the array's element type: a string for a string array, VT_INT for a
    // boolean array, VT_UINT for an element type with bit 0x01 or 0x10 set, VT_I4 otherwise.
    // False, with `element` left as it was, for an index at or beyond the count, so that loops
    // over parallel arrays stop at the shortest.
    static bool GetArrayElement(const Variant& array, uint32_t index, Variant& element);
    static std::u16string VariantToText(const Variant& value);

    bool HasInstance() const { return instance_ != nullptr; }
    HResult lastResult() const { return lastResult_; }

private:
    bool ReadProperty(std::u16string_view name, Variant& value);
    bool HoldsInstanceOf(std::u16string_view className);
    void Select(std::u16string_view className, std::u16string_view keyName,
                std::u16string_view keyValue);
    Variant DateOf(std::u16string_view dmtfDateTime);

    const PropertySchema* schema_ = nullptr;
    std::unique_ptr<platform::WbemServices> services_;
    std::unique_ptr<platform::WbemClassObject> instance_;
    std::unique_ptr<platform::WbemLocator> locator_;
    std::u16string namespace_;
    std::u16string selection_;  // class name or object path of the selected instance
    std::unique_ptr<platform::EnumWbemClassObject> enumerator_;
    HResult lastResult_ = hresult::kOk;
};

}  // namespace orbhelm
