// The set task for Intel and Broadcom ASF (AsfSetTask), and TaskProcessor::taskSet, which runs
// it and adds what it gathered to the run's event.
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
#include "task/asf_set_task.h"
#include "task/set_results.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

// The inventory class of the RSP keys; its groups are written in the third pass, and its
// differences are reported by name only.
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
// Put with true before each Intel commit, in SelectAdapter, ProcessAsfEnablingForIntel and
// WriteGroup.
constexpr char16_t kApplyAndConfig[] = u"DoApplyAndConfig";
// Passed to AddNotSet when the Intel selected adapter reads back empty.
constexpr char16_t kFirstCompatibleAdapter[] = u"first compatible adapter";

// Pairs a function name a task can ask for with its secure counterpart.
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

// Compared ignoring case, so a group key in any letter case belongs to its pass.
bool IsWrittenFirst(std::u16string_view guid) {
    return std::ranges::any_of(
        kWritePasses, [&](std::u16string_view pass) { return EqualsIgnoreCase(guid, pass); });
}

// The groups in the order they are written: pass by pass, key order within a pass. A group
// without a class GUID is never written.
std::vector<InventoryClassGroup*> InWriteOrder(InventoryClassGroups& groups) {
    // Example: groups keyed "", "A" and the second pass's GUID in lower case come out as that
    // GUID's group, then "A"; the empty key matches no pass and is skipped by the second loop.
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
    // Every field a read needs except the value; the data type is always set to string.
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
    // A missing first element and an empty or null one both give none.
    if (!WmiConnection::GetArrayElement(array, 0, first) || first.IsEmptyOrNull()) {
        return std::nullopt;
    }
    return first;
}

// The adapter the provider has selected; when none is, the first supported one, selected and
// committed. Empty when there is none.
std::u16string SelectAdapter(WmiConnection& connection) {
    PropertyRecord selected = AlertServiceProperty(u"SelectedAdapter");
    // An adapter that is already selected is returned as it is, and nothing is committed.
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
    // The two puts are committed by PutInstance, and Reset follows; WriteGroups selects the
    // group's class only after this call returns.
    connection.PutProperty(u"SelectedAdapter", *first);
    connection.PutProperty(kApplyAndConfig, Variant::Bool(true));
    connection.PutInstance();
    connection.Reset();
    return WmiConnection::VariantToText(*first);
}

bool IsASFAdapterRSPCapable() {
    Trace(kTraceProgress, u"TaskProcessor::IsASFAdapterRSPCapable");
    // Uses a connection of its own, so the writer's selection is left untouched.
    WmiConnection connection;
    if (!connection.Connect(kCimv2)) {
        return false;
    }
    // The class check is made first but acted on only after ConnectAndSelect succeeds; either
    // failure gives false.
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
    // The instance path is what IsAsf2SecurePlatform is run on.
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
    // A result that does not convert to a 32-bit integer counts as 0, so the platform is not
    // treated as secure.
    return ValueToInt32(secure).value_or(0) != 0;
}

bool IsSupportedFunction(WmiConnection& connection, std::u16string_view name) {
    PropertyRecord supported = AlertServiceProperty(u"SupportedFunctions");
    // The read's result is not used; the loop ends at the first index that yields no element, so a
    // value with no elements gives false.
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
    // A record whose value has no elements is left unchanged.
    const uint32_t count = WmiConnection::GetArrayCount(record.value);
    if (count == 0) {
        return;
    }
    std::vector<Variant> kept;
    Variant element;
    // The new array holds the elements up to the first one that cannot be read.
    for (uint32_t i = 0; i < count && WmiConnection::GetArrayElement(record.value, i, element);
         ++i) {
        std::u16string name = WmiConnection::VariantToText(element);
        Trace(kTraceProgress, u"TaskProcessor::CorrectFunctionNames - issued %s", name);
        // Example: ["ASF Reset", "Other"] with "ASF Secure Reset" among SupportedFunctions becomes
        // ["ASF Secure Reset", "Other"]; a name whose secure form is unsupported stays as the task
        // asked.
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
    // Stored back as a string array, whatever element type the task gave.
    record.value = Variant::Array(vt::kBstr, std::move(kept));
}

bool IsRspKey(const PropertyRecord& record) {
    // Only the three key names of kRspKeyClass count; other properties of that class do not.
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
        // Any other name goes to operatorKey; callers pass only records that IsRspKey accepted, so
        // here that is RSPOperatorKey.
        keys.operatorKey = std::move(text);
    }
    // Set whether or not the provider took the value, since WriteIntel remembers the key after any
    // put.
    keys.written = true;
}

}  // namespace

// results_ and writer_ work through the processor and its schema, so the schema must already hold
// the taskSet section when Run is called.
AsfSetTask::AsfSetTask(TaskProcessor& processor, uint32_t vendor)
    : processor_(processor), vendor_(vendor), results_(processor), writer_(processor.GetSchema()) {}

// The steps depend on this order: groups exist before the Intel enabling and the writes, the ASF
// table is flushed before the read-back, and Results reads what the earlier steps recorded.
SetOutcome AsfSetTask::Run(platform::XmlDomNodeList& nodes) {
    try {
        OpenAdapter();
        GroupProperties(nodes);
        ProcessAsfEnablingForIntel();
        WriteGroups();
        FlushAsfTable();
        CheckWrites();
        return Results();
    } catch (...) {
        SetOutcome outcome = processor_.Interrupted();
        outcome.asfDisableRequested = asfDisableRequested_;
        return outcome;
    }
}

void AsfSetTask::OpenAdapter() {
    // kVendorIntel works through WMI only and never opens bmapi.
    if (vendor_ == kVendorBroadcomAsf || vendor_ == kVendorBroadcomDash) {
        bmapi_.Initialize();
        bmapi_.OpenAsfAdapter();
        Trace(kTraceProgress, u"TaskProcessor::taskSet: bmapi initialized");
    }
}

void AsfSetTask::GroupProperties(platform::XmlDomNodeList& nodes) {
    groups_ = processor_.GetSchema().GroupByInventoryClass(nodes);
    Trace(kTraceProgress, u"TaskProcessor::taskSet: bmapi schema sorted with size: %d",
          static_cast<int32_t>(groups_.size()));
}

void AsfSetTask::ProcessAsfEnablingForIntel() {
    Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel");
    if (vendor_ != kVendorIntel) {
        return;
    }
    // Runs for every group before WriteGroups, so ASF is switched and committed before any other
    // value is written.
    for (const auto& [guid, group] : groups_) {
        writer_.ConnectAndSelect(group.wmiNamespace, group.wmiClassName);
        auto enable = std::ranges::find_if(group.records, [](const PropertyRecord* record) {
            return EqualsIgnoreCase(record->name, u"i.Enable");
        });
        if (enable == group.records.end()) {
            continue;
        }
        const PropertyRecord& record = **enable;
        std::u16string text = ValueText(record.value);
        Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel(): i.Enable=%s", text);
        // Committed only when both puts succeed; a refused commit fails the task, while a refused
        // put does not.
        if (writer_.PutProperty(record.wmiPropName, record.value) &&
            writer_.PutProperty(kApplyAndConfig, Variant::Bool(true))) {
            Trace(kTraceProgress, u"TaskProcessor::ProcessAsfEnablingForIntel(): call PutInstance");
            if (!writer_.PutInstance()) {
                results_.Fail();
            }
        }
        // Set from the task's value even when the write failed, so that RunAsfSet then accepts ASF
        // being off.
        if (EqualsIgnoreCase(text, u"False")) {
            asfDisableRequested_ = true;
        }
    }
}

void AsfSetTask::WriteGroups() {
    bool firstGroup = true;
    for (InventoryClassGroup* group : InWriteOrder(groups_)) {
        if (vendor_ == kVendorIntel) {
            // The adapter selection and the secure-platform check run once, before the first
            // group's class is selected and before any record is written, so WriteIntel already
            // sees securePlatform_.
            if (firstGroup) {
                SelectIntelAdapter();
            }
            // The group is still written after this failure.
            if (!writer_.ConnectAndSelect(group->wmiNamespace, group->wmiClassName) ||
                !writer_.HasInstance()) {
                results_.Fail();  // no instance to write the group's values into
            }
        }
        firstGroup = false;
        WriteGroup(*group);
    }
}

void AsfSetTask::SelectIntelAdapter() {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel - get selected adapter");
    std::u16string adapter = SelectAdapter(writer_);
    Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel - process the RSP capable cheking for %s",
          adapter);
    securePlatform_ = IsASFAdapterRSPCapable();
}

// On Intel the group's instance is committed after its records; a commit the provider refuses
// fails the task, since the read-back need not cover every value of the group.
void AsfSetTask::WriteGroup(InventoryClassGroup& group) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: start cycle by properties (size %d)",
          static_cast<int32_t>(group.records.size()));
    for (PropertyRecord* record : group.records) {
        WriteRecord(*record);
    }
    // When the DoApplyAndConfig put fails, no commit is tried and the task does not fail here.
    if (vendor_ == kVendorIntel && writer_.PutProperty(kApplyAndConfig, Variant::Bool(true)) &&
        !writer_.PutInstance()) {
        results_.Fail();
    }
}

// A value that cannot be written whole is not written at all: its row is added, and the task
// fails.
void AsfSetTask::WriteRecord(PropertyRecord& record) {
    if (!results_.AcceptValue(record, {u"TaskProcessor:: Task Set decrypt attempt for %s",
                                       u"TaskProcessor::taskSet: decrypt attempt for %s"})) {
        return;
    }
    // Properties held by the driver go through bmapi only on kVendorBroadcomAsf.
    if (IsBroadcomDriver(record) && vendor_ == kVendorBroadcomAsf) {
        WriteBroadcom(record);
        return;
    }
    PrepareValue(record);
    Trace(kTraceProgress, u"TaskProcessor::taskSet: set property %s", record.wmiPropName);
    // For kVendorBroadcomDash, none of the branches below writes the value.
    if (record.name == u"i.SelectedAdapter" && vendor_ == kVendorIntel) {
        WriteSelectedAdapter(record);
    } else if (vendor_ == kVendorBroadcomAsf) {
        writer_.SetRecordValue(record, u"", u"");
    } else if (vendor_ == kVendorIntel) {
        WriteIntel(record);
    }
}

void AsfSetTask::WriteBroadcom(PropertyRecord& record) {
    PrepareValue(record);
    Trace(kTraceProgress, u"TaskProcessor::taskSet: set property %s", record.wmiPropName);
    // false asks for a write; CheckWrites reads through the same call with true.
    if (!bmapi_.AccessAsfProperty(record, false)) {
        results_.Refused(record, ValueText(record.value));
        return;
    }
    // Remembered only after bmapi took the write.
    results_.keys().Remember(record, WmiConnection::VariantToText(record.value));
}

// Whatever the task asks, the first supported adapter.
void AsfSetTask::WriteSelectedAdapter(PropertyRecord& record) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: i.SelectedAdapter && Intel vendor");
    // A copy, so that the task's record keeps its own property name while SupportedAdapters is
    // read.
    PropertyRecord supported = record;
    supported.wmiPropName = u"SupportedAdapters";
    if (!writer_.ReadRecordValue(supported, true)) {
        return;
    }
    if (std::optional<Variant> first = FirstElement(supported.value)) {
        // The task's value is replaced by the first supported adapter; when none can be read,
        // nothing is written.
        record.value = *first;
        writer_.PutProperty(record.wmiPropName, record.value);
    }
}

void AsfSetTask::WriteIntel(PropertyRecord& record) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: Intel vendor");
    if (EqualsIgnoreCase(record.name, u"i.EnabledFunctions")) {
        Trace(kTraceProgress, u"TaskProcessor::taskSet: i.EnabledFunctions found");
        // securePlatform_ was set by SelectIntelAdapter before the first group was written.
        if (securePlatform_) {
            Trace(kTraceProgress, u"TaskProcessor::taskSet: Secure ASF enabled");
            CorrectFunctionNames(record, writer_);
        }
    }
    // The put's result is only traced; the commit in WriteGroup decides failure.
    const bool written = writer_.PutProperty(record.wmiPropName, record.value);
    Trace(kTraceProgress, u"TaskProcessor::taskSet: EnabledFunctions set result %d", written);
    if (IsRspKey(record)) {
        RememberRspKey(results_.keys(), record);
    }
}

void AsfSetTask::FlushAsfTable() {
    if (vendor_ == kVendorBroadcomAsf && bmapi_.FlushAsfTable() != bmapi_status::kSuccess) {
        // The adapter kept its old table: every change of this task is lost.
        results_.AddNotSetRow(u"");
        results_.Fail();
    }
}

// What took, read afresh: the adapter's table again, WMI on a connection of its own.
void AsfSetTask::CheckWrites() {
    // A fresh bmapi instance and a separate WMI connection, so the values are read again rather
    // than taken from the writers.
    BMApi rereader;
    if (vendor_ == kVendorBroadcomAsf || vendor_ == kVendorBroadcomDash) {
        rereader.Initialize();
        rereader.OpenAsfAdapter();
    }
    WmiConnection checker(processor_.GetSchema());
    for (auto& [guid, group] : groups_) {
        // Groups without a class GUID were never written, so they are not checked.
        if (guid.empty()) {
            continue;
        }
        checker.ConnectAndSelect(group.wmiNamespace, group.wmiClassName);
        for (const PropertyRecord* record : group.records) {
            std::optional<ReadBack> readBack =
                results_.ReadBackOf(*record, [&](PropertyRecord& copy) {
                    ReadBackInto(copy, *record, rereader, checker);
                    return true;
                });
            // A record without a read-back is not compared.
            if (readBack && !readBack->Took()) {
                ReportDifference(*record, *readBack);
            }
        }
    }
}

void AsfSetTask::ReadBackInto(PropertyRecord& copy, const PropertyRecord& record, BMApi& rereader,
                              WmiConnection& checker) {
    if (IsBroadcomDriver(record)) {
        rereader.AccessAsfProperty(copy, true);
    } else if (record.name == u"i.SelectedAdapter") {
        // Read through the writer's connection; an adapter that reads back empty after a
        // successful read is added through AddNotSet with kFirstCompatibleAdapter.
        if (writer_.ReadRecordValue(copy, true) && copy.value.IsEmptyOrNull()) {
            results_.AddNotSet(record, u"", kFirstCompatibleAdapter);
        }
    } else {
        // Cleared first, so a failed read leaves an empty value instead of the task's own value.
        copy.value = Variant();
        checker.ReadRecordValue(copy, true);
    }
}

// RSP key differences are not reported on a secure platform, and without values elsewhere.
void AsfSetTask::ReportDifference(const PropertyRecord& record, const ReadBack& readBack) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: differencies detected , add to error list! %s",
          record.name);
    if (EqualsIgnoreCase(record.invClassGuid, kRspKeyClass)) {
        if (!securePlatform_) {
            results_.AddNotSetRow(record.name);
        }
    } else {
        // Other classes report both the required and the actual text.
        results_.AddNotSet(record, readBack.required, readBack.actual);
    }
}

SetOutcome AsfSetTask::Results() const {
    // Uses the identifiers that DetectTaskType filled, so the status is posted under the task's
    // own name and GUIDs.
    std::u16string statusFragment = results_.status().CreateTaskStatus(
        processor_.GetTaskName(), processor_.GetTaskGuid(), processor_.GetInstanceGuid());
    std::u16string keysRow = results_.KeysRow();
    Trace(kTraceProgress, u"TaskProcessor::taskSet: dataclass added to the combined event");
    // The keys row and the task status travel in one data class; results_ decides allWritten.
    SetOutcome outcome = results_.Outcome(TaskStatusEvent::JoinFragments(keysRow, statusFragment));
    outcome.asfDisableRequested = asfDisableRequested_;
    return outcome;
}

SetOutcome TaskProcessor::taskSet(platform::XmlDomNodeList& nodes, uint32_t vendor,
                                  CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::taskSet: started");
    // A fresh AsfSetTask for each call, so no group, key or flag carries over between tasks.
    SetOutcome outcome = AsfSetTask(*this, vendor).Run(nodes);
    outcome.AddDataClassTo(event);
    return outcome;
}

}  // namespace orbhelm
