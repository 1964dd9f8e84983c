// The get task: reads the selected properties from WMI or the Broadcom adapter and adds one
// inventory data class per inventory class to the run's event.
#include <algorithm>
#include <set>

#include "broadcom/bm_cfg_helper.h"
#include "broadcom/bmapi.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/text.h"
#include "detect/asf_detector.h"
#include "events/combined_event.h"
#include "events/data_class.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/wmi_connection.h"
#include "support/xml_helpers.h"
#include "task/task_document.h"
#include "task/task_processor.h"

namespace orbhelm {

namespace {

// Inventory classes whose rows are not one per instance.
constexpr char16_t kRightsClass[] = u"DB24F51E-DDAA-4d02-8B67-3565F29FEED8";
constexpr char16_t kFunctionsClass[] = u"ACB6EECA-AC17-4ca9-A046-77165C0EFED9";
constexpr char16_t kArrayClass[] = u"81925570-d7ed-4e4e-87e4-8c4a293ac4d9";

struct PowerAction {
    int32_t bit;
    const char16_t* name;
};
constexpr PowerAction kPowerActions[] = {
    {1, u"PowerUp"}, {2, u"Reset"}, {4, u"PowerReset"}, {8, u"PowerDown"}};

// The attributes of a rights or functions row; such rows have no blank before "/>".
constexpr char16_t kRoleRow[] = u"c0=\"%i\" c1=\"%s\" c2=\"%i\" c3=\"%s\"";
constexpr size_t kRoleRowBuffer = 1024;

// A row cut at the buffer's end would leave an attribute open and break the whole event: a
// long function name gets the room it needs.
std::u16string RoleRow(int32_t c0, std::u16string_view escapedName, int32_t c2,
                       std::u16string_view role) {
    const size_t room = std::max(kRoleRowBuffer, escapedName.size() + role.size() + 64);
    return FormatWithin(room, kRoleRow, c0, escapedName, c2, role);
}

bool IsDashName(const PropertyRecord& record) {
    return record.wmiPropName.find(u"BRCM_DASH") != std::u16string::npos;
}

// The value as a 32-bit integer, as VariantChangeType gives it or refuses it.
int32_t Int32Of(const Variant& value) {
    std::optional<int32_t> number = ValueToInt32(value);
    if (!number) {
        throw ComError(platform::xml_result::kTypeMismatch);
    }
    return *number;
}

// A column name goes into the row as it is: one that is not a plain attribute name would
// break the fragment, or add attributes to the row.
bool IsAttributeName(std::u16string_view name) {
    auto isLetter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    };
    auto isNameCharacter = [&](char16_t c) {
        return isLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    };
    return !name.empty() && isLetter(name.front()) &&
           std::all_of(name.begin() + 1, name.end(), isNameCharacter);
}

// The pieces of a row built column by column: name="text" and a blank each. A column is
// written once: an attribute given twice would make the row no XML, so the first property of
// a column wins and the notice names the one left out.
class RowPieces {
public:
    void Add(const PropertyRecord& record, std::u16string_view column,
             std::u16string_view escapedText) {
        if (!IsAttributeName(column)) {
            Trace(kTraceNotice,
                  u"TaskProcessor::taskGet: column name \"%s\" is not an attribute name",
                  EscapeAttribute(column));
            return;
        }
        if (!columns_.emplace(column).second) {
            Trace(kTraceNotice,
                  u"TaskProcessor::taskGet: column %s written already, property %s left out of it",
                  column, record.name);
            return;
        }
        text_ += column;
        text_ += u"=\"";
        text_ += escapedText;
        text_ += u"\" ";
    }
    // The record's columns: its value's text (escaped already) and its escaped text value.
    void AddRecord(const PropertyRecord& record, std::u16string_view escapedValue,
                   std::u16string_view textValue) {
        Add(record, record.invColumn, escapedValue);
        if (!record.invFormattedColumn.empty()) {
            Add(record, record.invFormattedColumn, EscapeAttribute(textValue));
        }
    }
    void AddEmptyRecord(const PropertyRecord& record) { AddRecord(record, u"", u""); }

    const std::u16string& text() const { return text_; }

private:
    std::u16string text_;
    std::set<std::u16string, std::less<>> columns_;
};

// Reads the properties of one get task and writes the rows of their inventory classes.
class InventoryGatherer {
public:
    InventoryGatherer(TaskProcessor& processor, uint32_t vendor, BMApi& bmapi, BMCfgHelper& dash,
                      WmiConnection& wmi)
        : processor_(processor), vendor_(vendor), bmapi_(bmapi), dash_(dash), wmi_(wmi) {}

    // The group's data class, from the instance that the enumeration holds on: one instance,
    // or each in turn for a group of one class. Empty when it has no row.
    std::u16string DataClassOf(const InventoryClassGroup& group) {
        DataClass dataClass(group.invClassGuid);
        int rows = 0;
        int32_t instance = 0;
        do {
            rows += AddRows(group, instance++, dataClass);
        } while (wmi_.Enumerate() && group.sameClass);
        return rows == 0 ? std::u16string() : dataClass.Finish();
    }

private:
    int AddRows(const InventoryClassGroup& group, int32_t instance, DataClass& dataClass) {
        if (EqualsIgnoreCase(group.invClassGuid, kRightsClass)) {
            return AddRightsRows(group, dataClass);
        }
        if (EqualsIgnoreCase(group.invClassGuid, kFunctionsClass)) {
            return AddFunctionsRows(group, dataClass);
        }
        if (EqualsIgnoreCase(group.invClassGuid, kArrayClass)) {
            return AddArrayRows(group, instance, dataClass);
        }
        return AddInstanceRow(group, instance, dataClass);
    }

    // Four rows per rights property, one per power action, with the bit of the action in the
    // property's mask.
    int AddRightsRows(const InventoryClassGroup& group, DataClass& dataClass) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 1: %d ",
              static_cast<int32_t>(group.records.size()));
        int rows = 0;
        for (PropertyRecord* record : group.records) {
            if (SkipsDashName(*record)) {
                continue;
            }
            if (!ReadBroadcom(*record)) {
                Trace(kTraceProgress, u"TaskProcessor::taskGet: Unable to get the BMAPI property");
                continue;
            }
            Conceal(*record);
            const bool operatorRights = record->wmiPropName == u"BRCM_ASF_TABLE:RemoteFunction" ||
                                        record->wmiPropName == u"BRCM_ASF_TABLE:OperatorRights";
            const char16_t* role = operatorRights ? u"Operator" : u"Administrator";
            const int32_t mask = Int32Of(record->value);
            for (const PowerAction& action : kPowerActions) {
                std::u16string attributes =
                    RoleRow(action.bit, action.name, (mask & action.bit) != 0 ? 1 : 0, role);
                dataClass.AddRow(attributes);
                ++rows;
                Trace(kTraceProgress, u"TaskProcessor::taskGet: Rights is %s", attributes);
            }
        }
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 1-1:");
        return rows;
    }

    // One row per function for the user role, then one per function for the administrator
    // role, from the arrays of the instance that the group's first record names.
    int AddFunctionsRows(const InventoryClassGroup& group, DataClass& dataClass) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 2 ");
        PropertyRecord reader = *group.records.front();
        auto read = [&](const char16_t* property) {
            reader.wmiPropName = property;
            wmi_.ReadRecordValue(reader, true);
            return reader.value;
        };
        const Variant names = read(u"SupportedFunctions");
        const Variant ids = read(u"SupportedFunctionsIds");
        const Variant enabled = read(u"EnabledFunctionsIds");
        const Variant secured = read(u"SecuredFunctionsIds");
        const uint32_t count =
            std::min(WmiConnection::GetArrayCount(ids), WmiConnection::GetArrayCount(names));
        int rows = 0;
        for (const auto& [granted, role] :
             {std::pair{&enabled, u"User"}, std::pair{&secured, u"Administrator"}}) {
            for (uint32_t i = 0; i < count; ++i) {
                Variant name;
                Variant id;
                WmiConnection::GetArrayElement(names, i, name);
                WmiConnection::GetArrayElement(ids, i, id);
                dataClass.AddRow(RoleRow(Int32Of(id), EscapeAttributeValue(name),
                                         IsInArray(*granted, id) ? 1 : 0, role));
                ++rows;
            }
        }
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 2-1:");
        return rows;
    }

    // One row per element of the records' array values, up to the shortest of them; a record
    // whose value is no array contributes empty columns.
    int AddArrayRows(const InventoryClassGroup& group, int32_t instance, DataClass& dataClass) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 3: %d",
              static_cast<int32_t>(group.records.size()));
        for (PropertyRecord* record : group.records) {
            wmi_.ReadRecordValue(*record, true);
            Conceal(*record);
        }
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 3-1:");
        uint32_t count = WmiConnection::GetArrayCount(group.records.front()->value);
        for (const PropertyRecord* record : group.records) {
            if (record->value.IsArray()) {
                count = std::min(count, WmiConnection::GetArrayCount(record->value));
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            RowPieces row;
            for (PropertyRecord* record : group.records) {
                Variant element;
                WmiConnection::GetArrayElement(record->value, i, element);
                if (element.IsEmptyOrNull()) {
                    row.AddEmptyRecord(*record);
                    continue;
                }
                row.AddRecord(*record, ValueText(element), record->textValue);
                record->instanceIndex = instance;
            }
            dataClass.AddRow(row.text());
        }
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 3-2:");
        return static_cast<int>(count);
    }

    // One row of the current instance, one column (and its formatted column) per record.
    int AddInstanceRow(const InventoryClassGroup& group, int32_t instance, DataClass& dataClass) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 4: %d",
              static_cast<int32_t>(group.records.size()));
        RowPieces row;
        for (PropertyRecord* record : group.records) {
            if (SkipsDashName(*record)) {
                continue;
            }
            bool read = EqualsIgnoreCase(record->wmiClassName, kBroadcomDriverClass)
                            ? ReadBroadcom(*record)
                            : wmi_.ReadRecordValue(*record, true);
            if (read) {
                Conceal(*record);
            }
            if (read && !record->value.IsEmptyOrNull()) {
                row.AddRecord(*record, ValueText(record->value), record->textValue);
                record->instanceIndex = instance;
            } else {
                row.AddEmptyRecord(*record);
            }
        }
        if (!row.text().empty()) {
            dataClass.AddRow(row.text());
        }
        Trace(kTraceProgress, u"TaskProcessor::taskGet: Checkpoint 4-1: %s", row.text());
        return row.text().empty() ? 0 : 1;
    }

    bool SkipsDashName(const PropertyRecord& record) const {
        if (!IsDashName(record) || vendor_ == kVendorBroadcomDash) {
            return false;
        }
        Trace(kTraceProgress,
              u"TaskProcessor::taskGet: Dash property , but vendor is not capable:%s",
              record.wmiPropName);
        return true;
    }

    // On Intel hardware nothing answers a Broadcom property: it keeps the task's value.
    bool ReadBroadcom(PropertyRecord& record) {
        switch (vendor_) {
            case kVendorBroadcomAsf:
                return bmapi_.AccessAsfProperty(record, true);
            case kVendorBroadcomDash:
                return dash_.AccessDashProperty(record, true);
            default:
                return true;
        }
    }

    // A secret leaves only as the task password's cipher text, its text value never.
    void Conceal(PropertyRecord& record) {
        if (!IsSecretProperty(record.name, record.wmiPropName)) {
            return;
        }
        record.textValue.clear();
        record.value = Concealed(record.value);
    }

    Variant Concealed(const Variant& value) {
        if (value.IsEmptyOrNull()) {
            return value;
        }
        if (value.IsArray()) {
            std::vector<Variant> elements;
            for (uint32_t i = 0; i < WmiConnection::GetArrayCount(value); ++i) {
                Variant element;
                WmiConnection::GetArrayElement(value, i, element);
                elements.push_back(Concealed(element));
            }
            return Variant::Array(vt::kBstr, std::move(elements));
        }
        std::u16string text =
            value.type() == vt::kBstr ? value.text() : ChangeTypeToText(value).value_or(u"");
        return Variant::Bstr(processor_.EncryptString(text));
    }

    TaskProcessor& processor_;
    uint32_t vendor_;
    BMApi& bmapi_;
    BMCfgHelper& dash_;
    WmiConnection& wmi_;
};

// The vendor's Broadcom adapter, opened for reading; false when it cannot be read.
bool OpenBroadcomAdapter(uint32_t vendor, BMApi& bmapi, BMCfgHelper& dash) {
    try {
        if (vendor == kVendorBroadcomAsf) {
            bmapi.Initialize();
            bmapi.OpenAsfAdapter();
        } else if (vendor == kVendorBroadcomDash) {
            if (!dash.Initialize()) {
                Trace(kTraceProgress,
                      u"TaskProcessor::taskGet: unable to initialize the Broadcom/DASH network "
                      u"adapter");
                return false;
            }
            if (!dash.ReadSettings()) {
                Trace(kTraceProgress,
                      u"TaskProcessor::taskGet: unable to read the Broadcom/DASH network adapter");
                return false;
            }
        }
        return true;
    } catch (...) {
        Trace(kTraceProgress,
              u"TaskProcessor::taskGet: exception during opening Broadcom network adapter");
        return false;
    }
}

}  // namespace

bool TaskProcessor::taskGet(platform::XmlDomNodeList& nodes, uint32_t vendor,
                            CCombinedEvent& event) {
    Trace(kTraceProgress, u"TaskProcessor::taskGet: started");
    BMApi bmapi;
    BMCfgHelper dash;
    if (!OpenBroadcomAdapter(vendor, bmapi, dash)) {
        return false;
    }

    InventoryClassGroups groups = schema.GroupByInventoryClass(nodes);
    WmiConnection wmi(schema);
    Trace(kTraceProgress, u"TaskProcessor::taskGet: properties sorted: %d",
          static_cast<int32_t>(groups.size()));
    InventoryGatherer gatherer(*this, vendor, bmapi, dash, wmi);
    for (const auto& [guid, group] : groups) {
        Trace(kTraceProgress, u"TaskProcessor::taskGet: get dataclass");
        if (group.wmiClassName.empty()) {
            continue;
        }
        // A group of Broadcom properties goes on without an instance.
        if (!wmi.Enumerate(group.wmiNamespace, group.wmiClassName) && group.wmiBacked) {
            continue;
        }
        std::u16string fragment;
        try {
            fragment = gatherer.DataClassOf(group);
        } catch (...) {
            Trace(kTraceProgress, u"TaskProcessor::taskGet: exeception during gathering inventory");
            continue;
        }
        if (fragment.empty()) {
            Trace(kTraceProgress, u"TaskProcessor::taskGet: Empty dataclass rows - skipped");
            continue;
        }
        event.AddDataClass(fragment);
        Trace(kTraceProgress, u"TaskProcessor::taskGet: dataclass added to the combined event");
    }
    Trace(kTraceProgress, u"TaskProcessor::taskGet: finished");
    return true;
}

}  // namespace orbhelm
