// The set task for Intel and Broadcom ASF: writes the selected properties class by class in a
// fixed order, reads every written one back, and adds the task status (and the keys written,
// encrypted) to the run's event.
#include <algorithm>
#include <vector>

#include "broadcom/bmapi.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/combined_event.h"
#include "events/task_status_event.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/wmi_connection.h"
#include "task/set_results.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

constexpr char16_t kRspKeyClass[] = u"00000000-0000-0000-0000-000000000003";

// The classes written first, one pass each in this order; every other class comes last.
constexpr std::u16string_view kWritePasses[] = {u"D2A030AD-0D66-43b2-A11A-D0AC246E8FF9",
                                                u"81925570-D7ED-4e4e-87E4-8C4A293AC4D9",
                                                kRspKeyClass,
                                                u"65365570-A37C-481a-99FD-A8DC29FBB86B",
                                                u"AF9F7B85-7CDB-4704-AF5B-2EDA9AADD3D8",
                                                u"DCB7256B-A5CF-4355-9E8E-7B176AC8D7D5"};

constexpr char16_t kCimv2[] = u"root/CIMV2";
constexpr char16_t kAlertService[] = u"IA_ASF_OOBAlertService";
constexpr char16_t kRspClass[] = u"IA_ASF_RSP";
constexpr char16_t kApplyAndConfig[] = u"DoApplyAndConfig";
constexpr char16_t kFirstCompatibleAdapter[] = u"first compatible adapter";

struct SecureFunction {
    std::u16string_view requested;
    std::u16string_view secure;
};

constexpr SecureFunction kSecureFunctions[] = {
    {u"ASF Reset", u"ASF Secure Reset"},
    {u"ASF Power Down", u"ASF Secure Power Down"},
    {u"ASF Power Up", u"ASF Secure Power Up"},
    {u"ASF Power Cycle", u"ASF Secure Power Cycle"},
};

bool IsWrittenFirst(std::u16string_view guid) {
    return std::ranges::any_of(
        kWritePasses, [&](std::u16string_view pass) { return EqualsIgnoreCase(guid, pass); });
}

// The groups in the order they are written: pass by pass, key order within a pass. A group
// without a class GUID is never written.
std::vector<InventoryClassGroup*> InWriteOrder(InventoryClassGroups& groups) {
    std::vector<InventoryClassGroup*> ordered;
    for (std::u16string_view pass : kWritePasses) {
        for (auto& [guid, group] : groups) {
            if (EqualsIgnoreCase(guid, pass)) {
                ordered.push_back(&group);
            }
        }
    }
    for (auto& [guid, group] : groups) {
        if (!guid.empty() && !IsWrittenFirst(guid)) {
            ordered.push_back(&group);
        }
    }
    return ordered;
}

// A property of the Intel ASF provider's alert service, read as the set task reads it.
PropertyRecord AlertServiceProperty(std::u16string_view name) {
    PropertyRecord record;
    record.wmiNamespace = kCimv2;
    record.wmiClassName = kAlertService;
    record.wmiPropName = name;
    record.wmiDataType = u"string";
    return record;
}

// The first element of an array value; none when it is empty or null.
std::optional<Variant> FirstElement(const Variant& array) {
    Variant first;
    if (!WmiConnection::GetArrayElement(array, 0, first) || first.IsEmptyOrNull()) {
        return std::nullopt;
    }
    return first;
}

// The adapter the provider has selected; when none is, the first supported one, selected and
// committed. Empty when there is none.
std::u16string SelectAdapter(WmiConnection& connection) {
    PropertyRecord selected = AlertServiceProperty(u"SelectedAdapter");
    if (connection.ReadRecordValue(selected, false) && selected.value.type() == vt::kBstr &&
        !selected.value.text().empty()) {
        return selected.value.text();
    }
    Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel - get supported adapter");
    PropertyRecord supported = AlertServiceProperty(u"SupportedAdapters");
    if (!connection.ReadRecordValue(supported, true)) {
        return u"";
    }
    std::optional<Variant> first = FirstElement(supported.value);
    if (!first) {
        return u"";
    }
    connection.PutProperty(u"SelectedAdapter", *first);
    connection.PutProperty(kApplyAndConfig, Variant::Bool(true));
    connection.PutInstance();
    connection.Reset();
    return WmiConnection::VariantToText(*first);
}

bool IsASFAdapterRSPCapable() {
    Trace(kTraceProgress, u"TaskProcessor::IsASFAdapterRSPCapable");
    WmiConnection connection;
    if (!connection.Connect(kCimv2)) {
        return false;
    }
    const bool hasClass = connection.HasClass(kRspClass);
    if (!connection.ConnectAndSelect(kCimv2, kRspClass)) {
        Trace(kTraceProgress,
              u"TaskProcessor::IsASFAdapterRSPCapable:IA_ASF_RSP - Singleton Instance failure");
        return false;
    }
    if (!hasClass) {
        return false;
    }
    if (!connection.HasInstance()) {
        Trace(
            kTraceProgress,
            u"TaskProcessor::IsASFAdapterRSPCapable:IA_ASF_RSP - class instance is null, return false");
        return false;
    }
    Trace(kTraceProgress, u"TaskProcessor::IsASFAdapterRSPCapable:Wmi connected");
    Trace(kTraceProgress, u"TaskProcessor::IsASFAdapterRSPCapable:try to get _PATH");
    Variant path = connection.GetProperty(u"__PATH");
    if (path.type() != vt::kBstr || path.text().empty()) {
        Trace(kTraceProgress,
              u"TaskProcessor::IsASFAdapterRSPCapable:method path is NULL or Empty");
        return false;
    }
    Trace(kTraceProgress, u"TaskProcessor::IsASFAdapterRSPCapable:get _PATH (%s)", path.text());
    Variant secure;
    if (!connection.ExecMethod(path.text(), u"IsAsf2SecurePlatform", secure)) {
        Trace(kTraceProgress,
              u"TaskProcessor::IsASFAdapterRSPCapable: ExecMethod return not ok :%d",
              connection.lastResult());
        return false;
    }
    return ValueToInt32(secure).value_or(0) != 0;
}

bool IsSupportedFunction(WmiConnection& connection, std::u16string_view name) {
    PropertyRecord supported = AlertServiceProperty(u"SupportedFunctions");
    connection.ReadRecordValue(supported, false);
    Variant function;
    for (uint32_t i = 0; WmiConnection::GetArrayElement(supported.value, i, function); ++i) {
        if (EqualsIgnoreCase(WmiConnection::VariantToText(function), name)) {
            return true;
        }
    }
    return false;
}

// On a secure ASF platform a function is asked for by its secure name where the provider
// supports that.
void CorrectFunctionNames(PropertyRecord& record, WmiConnection& connection) {
    Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames");
    const uint32_t count = WmiConnection::GetArrayCount(record.value);
    if (count == 0) {
        return;
    }
    std::vector<Variant> kept;
    Variant element;
    for (uint32_t i = 0; i < count && WmiConnection::GetArrayElement(record.value, i, element);
         ++i) {
        std::u16string name = WmiConnection::VariantToText(element);
        Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames - issued %s", name);
        for (const SecureFunction& function : kSecureFunctions) {
            if (EqualsIgnoreCase(name, function.requested) &&
                IsSupportedFunction(connection, function.secure)) {
                name = function.secure;
                break;
            }
        }
        Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames - produced %s", name);
        kept.push_back(Variant::Bstr(std::move(name)));
    }
    Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames - Array count %d",
          static_cast<int32_t>(kept.size()));
    for (const Variant& name : kept) {
        Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames - in Array %s", name.text());
    }
    record.value = Variant::Array(vt::kBstr, std::move(kept));
}

bool IsRspKey(const PropertyRecord& record) {
    return EqualsIgnoreCase(record.invClassGuid, kRspKeyClass) &&
           (EqualsIgnoreCase(record.wmiPropName, u"RSPGenerationKey") ||
            EqualsIgnoreCase(record.wmiPropName, u"RSPAdministratorKey") ||
            EqualsIgnoreCase(record.wmiPropName, u"RSPOperatorKey"));
}

// The RSP keys of the Intel provider, remembered under the Broadcom keys' slots.
void RememberRspKey(WrittenKeys& keys, const PropertyRecord& record) {
    std::u16string text = WmiConnection::VariantToText(record.value);
    if (EqualsIgnoreCase(record.wmiPropName, u"RSPGenerationKey")) {
        keys.generation = std::move(text);
    } else if (EqualsIgnoreCase(record.wmiPropName, u"RSPAdministratorKey")) {
        keys.administrator = std::move(text);
    } else {
        keys.operatorKey = std::move(text);
    }
    keys.written = true;
}

}  // namespace

bool TaskProcessor::ProcessAsfEnablingForIntel(const InventoryClassGroups& groups,
                                               WmiConnection& connection, uint32_t vendor) {
    Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel");
    if (vendor != kVendorIntel) {
        return true;
    }
    asfDisableRequested = false;
    for (const auto& [guid, group] : groups) {
        connection.ConnectAndSelect(group.wmiNamespace, group.wmiClassName);
        auto enable = std::ranges::find_if(group.records, [](const PropertyRecord* record) {
            return EqualsIgnoreCase(record->name, u"i.Enable");
        });
        if (enable == group.records.end()) {
            continue;
        }
        const PropertyRecord& record = **enable;
        std::u16string text = ValueText(record.value);
        Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel(): i.Enable=%s", text);
        if (connection.PutProperty(record.wmiPropName, record.value) &&
            connection.PutProperty(kApplyAndConfig, Variant::Bool(true))) {
            Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel(): call PutInstance");
            connection.PutInstance();
        }
        if (EqualsIgnoreCase(text, u"False")) {
            asfDisableRequested = true;
        }
    }
    return true;
}

bool TaskProcessor::taskSet(platform::XmlDomNodeList& nodes, uint32_t vendor,
                            CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: started");
    try {
        setFailed = false;
        bool success = true;
        bool securePlatform = false;
        WrittenKeys keys;
        TaskStatusEvent status;
        std::vector<const PropertyRecord*> notWritten;

        BMApi bmapi;
        if (vendor == kVendorBroadcomAsf || vendor == kVendorBroadcomDash) {
            bmapi.Initialize();
            bmapi.OpenAsfAdapter();
            Trace(kTraceProgress, u"TaskProcessor::taskSet: bmapi initialized");
        }
        InventoryClassGroups groups = schema.GroupByInventoryClass(nodes);
        Trace(kTraceProgress, u"TaskProcessor::taskSet: bmapi schema sorted with size: %d",
              static_cast<int32_t>(groups.size()));
        WmiConnection writer(schema);
        ProcessAsfEnablingForIntel(groups, writer, vendor);

        // A value that cannot be written whole is not written at all: its row is added, and
        // the task fails.
        auto refuse = [&](PropertyRecord& record) {
            notWritten.push_back(&record);
            setFailed = true;
        };
        auto acceptValue = [&](PropertyRecord& record) {
            if (AcceptValue(record, status,
                            {u"TaskProcessor:: Task Set decrypt attempt for %s",
                             u"TaskProcessor::taskSet: decrypt attempt for %s"})) {
                return true;
            }
            refuse(record);
            return false;
        };
        auto writeBroadcom = [&](PropertyRecord& record) {
            PrepareValue(record);
            Trace(kTraceProgress, u"TaskProcessor::taskSet: set property %s", record.wmiPropName);
            if (!bmapi.AccessAsfProperty(record, false)) {
                AddNotSet(status, record, ValueText(record.value), u"");
                refuse(record);
                return;
            }
            success = true;
            keys.Remember(record, WmiConnection::VariantToText(record.value));
        };
        auto writeSelectedAdapter = [&](PropertyRecord& record) {
            Trace(kTraceProgress, u"TaskProcessor::taskSet: i.SelectedAdapter && Intel vendor");
            PropertyRecord supported = record;
            supported.wmiPropName = u"SupportedAdapters";
            if (!writer.ReadRecordValue(supported, true)) {
                return;
            }
            if (std::optional<Variant> first = FirstElement(supported.value)) {
                record.value = *first;
                success = writer.PutProperty(record.wmiPropName, record.value);
            }
        };
        auto writeIntel = [&](PropertyRecord& record) {
            Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel vendor");
            if (EqualsIgnoreCase(record.name, u"i.EnabledFunctions")) {
                Trace(kTraceProgress, u"TaskProcessor::taskSet: i.EnabledFunctions found");
                if (securePlatform) {
                    Trace(kTraceProgress, u"TaskProcessor::taskSet: Secure ASF enabled");
                    CorrectFunctionNames(record, writer);
                }
            }
            success = writer.PutProperty(record.wmiPropName, record.value);
            Trace(kTraceProgress, u"TaskProcessor::taskSet: EnabledFunctions set result %d",
                  success);
            if (IsRspKey(record)) {
                RememberRspKey(keys, record);
            }
        };

        bool firstGroup = true;
        for (InventoryClassGroup* group : InWriteOrder(groups)) {
            if (vendor == kVendorIntel) {
                if (firstGroup) {
                    Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel - get selected adapter");
                    std::u16string adapter = SelectAdapter(writer);
                    Trace(kTraceProgress,
                          u"TaskProcessor::taskSet: Intel - process the RSP capable cheking for %s",
                          adapter);
                    securePlatform = IsASFAdapterRSPCapable();
                }
                writer.ConnectAndSelect(group->wmiNamespace, group->wmiClassName);
            }
            firstGroup = false;
            Trace(kTraceProgress, u"TaskProcessor::taskSet: start cycle by properties (size %d)",
                  static_cast<int32_t>(group->records.size()));
            for (PropertyRecord* record : group->records) {
                if (!acceptValue(*record)) {
                    continue;
                }
                if (IsBroadcomDriver(*record) && vendor == kVendorBroadcomAsf) {
                    writeBroadcom(*record);
                    continue;
                }
                PrepareValue(*record);
                Trace(kTraceProgress, u"TaskProcessor::taskSet: set property %s",
                      record->wmiPropName);
                if (record->name == u"i.SelectedAdapter" && vendor == kVendorIntel) {
                    writeSelectedAdapter(*record);
                } else if (vendor == kVendorBroadcomAsf) {
                    success = writer.SetRecordValue(*record, u"", u"");
                } else if (vendor == kVendorIntel) {
                    writeIntel(*record);
                }
            }
            if (vendor == kVendorIntel) {
                success = writer.PutProperty(kApplyAndConfig, Variant::Bool(true));
                if (success) {
                    success = writer.PutInstance();
                }
            }
        }
        if (vendor == kVendorBroadcomAsf && bmapi.FlushAsfTable() != bmapi_status::kSuccess) {
            // The adapter kept its old table: every change of this task is lost.
            status.AddStatus(u"", u"", u"", kNotSetCode, kNotSetMessageId, kNotSetMessage);
            setFailed = true;
        }

        // What took, read afresh: the adapter's table again, WMI on a connection of its own.
        BMApi rereader;
        if (vendor == kVendorBroadcomAsf || vendor == kVendorBroadcomDash) {
            rereader.Initialize();
            rereader.OpenAsfAdapter();
        }
        WmiConnection checker(schema);
        for (auto& [guid, group] : groups) {
            if (guid.empty()) {
                continue;
            }
            checker.ConnectAndSelect(group.wmiNamespace, group.wmiClassName);
            for (PropertyRecord* record : group.records) {
                if (std::ranges::find(notWritten, record) != notWritten.end()) {
                    continue;
                }
                PropertyRecord copy = *record;
                if (IsBroadcomDriver(*record)) {
                    rereader.AccessAsfProperty(copy, true);
                } else if (record->name == u"i.SelectedAdapter") {
                    if (writer.ReadRecordValue(copy, true) && copy.value.IsEmptyOrNull()) {
                        AddNotSet(status, *record, u"", kFirstCompatibleAdapter);
                    }
                } else {
                    copy.value = Variant();
                    checker.ReadRecordValue(copy, true);
                }
                std::u16string required = ValueText(record->value);
                std::u16string actual = ValueText(copy.value);
                if (EqualsIgnoreCase(required, actual)) {
                    continue;
                }
                Trace(kTraceProgress,
                      u"TaskProcessor::taskSet: differencies detected , add to error list! %s",
                      record->name);
                if (EqualsIgnoreCase(record->invClassGuid, kRspKeyClass)) {
                    if (!securePlatform) {
                        status.AddStatus(record->name, u"", u"", kNotSetCode, kNotSetMessageId,
                                         kNotSetMessage);
                    }
                } else {
                    AddNotSet(status, *record, required, actual);
                }
            }
        }

        std::u16string statusFragment = status.CreateTaskStatus(taskName, taskGuid, instanceGuid);
        std::u16string keysRow = KeysRow(keys);
        Trace(kTraceProgress, u"TaskProcessor::taskSet: dataclass added to the combined event");
        event.AddDataClass(TaskStatusEvent::JoinFragments(keysRow, statusFragment));
        return success && !setFailed;
    } catch (...) {
        setFailed = true;  // the read-back that follows cannot make it a success
        PostUnexpectedException();
        return false;
    }
}

}  // namespace orbhelm
