/*
 * Fills a name-keyed table of PropertyRecord from the `property` elements of one section of a task
 * document, and adds its `unit` elements to a unit table that no load clears. It then groups the
 * loaded records by invClassGuid for the nodes a caller selects. LoadSection must come first:
 * GroupByInventoryClass only finds names already loaded, and its groups hold pointers into the
 * property map, so they last until the next LoadSection clears it. Attribute reads turn a missing
 * attribute into empty text, which the flag helpers then read as false or true.
 */
#include "support/property_schema.h"

#include <memory>

#include "common/number_text.h"
#include "common/text.h"
#include "support/xml_helpers.h"

namespace orbhelm {

namespace {

// Values beyond every maxSize given: a unit without one covers all remaining values.
constexpr double kUnboundedSize = 18446744073709551616.0;  // 2^64

std::u16string Attribute(platform::XmlDomNode& node, std::u16string_view name) {
    return GetAttributeText(node, name).value_or(std::u16string());
}

// Empty text is false for IsTrueText and true for IsNotFalseText. So a missing attribute leaves
// encrypted and wmiArray off, and leaves trimValue and the three result flags on.
bool IsTrueText(std::u16string_view text) { return EqualsIgnoreCase(text, u"true"); }
bool IsNotFalseText(std::u16string_view text) { return !EqualsIgnoreCase(text, u"false"); }

// Calls `visit` for every node of the selection; false when the selection fails.
template <typename Visit>
bool ForEachSelected(platform::XmlDomNode& from, std::u16string_view query, Visit visit) {
    std::unique_ptr<platform::XmlDomNodeList> list;
    int32_t length = 0;
    if (hresult::Failed(from.SelectNodes(query, list)) || !list ||
        hresult::Failed(list->GetLength(length))) {
        return false;
    }
    for (int32_t i = 0; i < length; ++i) {
        std::unique_ptr<platform::XmlDomNode> node;
        // An item that fails or comes back null is skipped and the rest are still visited, so true
        // only means the selection itself worked.
        if (list->GetItem(i, node) == hresult::kOk && node) {
            visit(*node);
        }
    }
    return true;
}

}  // namespace

bool PropertySchema::LoadSection(std::u16string_view xml, std::u16string_view root) {
    // Drops the properties and groups but keeps the units, so the unit table grows over every
    // section loaded. A document that does not parse leaves the schema empty.
    Clear(false);
    std::unique_ptr<platform::XmlDomDocument> document;
    bool parsed = false;
    if (hresult::Failed(CreateXmlDocument(document)) || !document ||
        hresult::Failed(document->LoadXml(xml, parsed)) || !parsed) {
        return false;
    }
    std::u16string base(root);
    // The && skips the units when the property selection fails. The properties are loaded in full
    // before the units are selected.
    return ForEachSelected(*document, base + u"/schema/property",
                           [this](platform::XmlDomNode& node) { LoadProperty(node); }) &&
           ForEachSelected(*document, base + u"/conversion/unit",
                           [this](platform::XmlDomNode& node) { LoadUnit(node); });
}

void PropertySchema::LoadProperty(platform::XmlDomNode& node) {
    PropertyRecord record;
    record.name = Attribute(node, u"name");
    record.encrypted = IsTrueText(Attribute(node, u"encrypted"));
    record.units = Attribute(node, u"units");
    record.wmiNamespace = Attribute(node, u"wmiNamespace");
    record.wmiClassName = Attribute(node, u"wmiClassName");
    record.wmiPropName = Attribute(node, u"wmiPropName");
    record.wmiDataType = Attribute(node, u"wmiDataType");
    record.wmiPropValue = Attribute(node, u"wmiPropValue");
    record.wmiArray = IsTrueText(Attribute(node, u"wmiArray")) ? 1 : 0;
    record.invClassGuid = Attribute(node, u"invClassGuid");
    record.invColumn = Attribute(node, u"invColumn");
    record.invFormattedColumn = Attribute(node, u"invFormattedColumn");
    record.invColumnType = Attribute(node, u"invColumnType");
    record.value = Variant::Bstr(Attribute(node, u"value"));
    record.trimValue = IsNotFalseText(Attribute(node, u"trimValue"));
    record.resultSendValues = IsNotFalseText(Attribute(node, u"resultSendValues"));
    record.resultCheckNewValue = IsNotFalseText(Attribute(node, u"resultCheckNewValue"));
    record.resultExpectedValue = Attribute(node, u"resultExpectedValue");
    record.unsupportedValue = Attribute(node, u"unsupportedValue");
    // emplace keeps the first qualifier of a repeated enum text. Identifiers start with an empty
    // value, waiting for the value a read finds.
    ForEachSelected(node, u"value", [&record](platform::XmlDomNode& value) {
        record.enumValues.emplace(Attribute(value, u"enum"), Attribute(value, u"qualifier"));
    });
    ForEachSelected(node, u"identifiers/identifier", [&record](platform::XmlDomNode& identifier) {
        record.identifiers.emplace(Attribute(identifier, u"wmiPropName"), std::u16string());
    });
    std::u16string name = record.name;
    // A later property with a name already loaded is dropped, and the first record stays. The key
    // is a separate copy because both key and record are moved in.
    properties_.emplace(std::move(name), std::move(record));
}

void PropertySchema::LoadUnit(platform::XmlDomNode& node) {
    std::u16string baseUnit = Attribute(node, u"baseUnit");
    if (baseUnit.empty()) {
        return;
    }
    // The group is created even when the entry below is skipped for lack of toBaseUnit, so a base
    // unit can have no entries.
    UnitGroup& group = units_[baseUnit];
    group.baseUnit = baseUnit;
    std::u16string name = Attribute(node, u"name");
    std::u16string toBaseUnit = Attribute(node, u"toBaseUnit");
    if (toBaseUnit.empty()) {
        return;
    }
    std::u16string maxSizeText = Attribute(node, u"maxSize");
    UnitEntry entry;
    entry.toBaseUnit = LeadingDouble(toBaseUnit);
    // A missing maxSize gives 2^64, which sorts the entry last in its group. A maxSize already
    // present in the group keeps its older entry, across loads too.
    entry.maxSize =
        maxSizeText.empty() ? kUnboundedSize : static_cast<double>(LeadingInteger(maxSizeText));
    entry.name = std::move(name);
    group.entries.emplace(entry.maxSize, std::move(entry));
}

InventoryClassGroups PropertySchema::GroupByInventoryClass(platform::XmlDomNodeList& nodes) {
    // Only the earlier groups go; the properties stay, since the records grouped below are
    // pointers into them.
    Clear(true);
    int32_t length = 0;
    // A list whose length cannot be read is treated as empty and gives no groups.
    if (hresult::Failed(nodes.GetLength(length))) {
        length = 0;
    }
    for (int32_t i = 0; i < length; ++i) {
        std::unique_ptr<platform::XmlDomNode> node;
        if (nodes.GetItem(i, node) != hresult::kOk || !node) {
            continue;
        }
        PropertyRecord* record = Find(Attribute(*node, u"name"));
        if (record == nullptr) {
            continue;
        }
        // An empty invClassGuid forms a group of its own. The record that creates a group sets its
        // class and namespace, and a name listed twice is added twice.
        auto [found, created] = groups_.try_emplace(record->invClassGuid);
        InventoryClassGroup& group = found->second;
        if (created) {
            group.invClassGuid = record->invClassGuid;
            group.wmiNamespace = record->wmiNamespace;
            group.wmiClassName = record->wmiClassName;
        }
        // One record without a WMI class, or read through the Broadcom library, marks the whole
        // group as not WMI-backed.
        if (record->wmiClassName.empty() || record->wmiClassName == kBroadcomDriverClass) {
            group.wmiBacked = false;
        }
        group.records.push_back(record);
    }
    for (auto& [guid, group] : groups_) {
        // Each record is compared with the one before it, ignoring case, and a previous record
        // with an empty class name is not compared. For classes "Foo" then "foo" the group stays
        // same-class and takes the first record's spelling.
        for (size_t i = 1; i < group.records.size(); ++i) {
            const std::u16string& before = group.records[i - 1]->wmiClassName;
            if (!before.empty() && !EqualsIgnoreCase(group.records[i]->wmiClassName, before)) {
                group.sameClass = false;
            }
        }
        if (group.sameClass) {
            group.wmiClassName = group.records.front()->wmiClassName;
            group.wmiNamespace = group.records.front()->wmiNamespace;
        }
    }
    // Returns a copy whose record pointers stay valid until properties_ is cleared.
    return groups_;
}

void PropertySchema::Clear(bool keepProperties) {
    groups_.clear();
    if (!keepProperties) {
        properties_.clear();
    }
}

PropertyRecord* PropertySchema::Find(std::u16string_view name) {
    // The transparent comparator finds a key from a view without building a string.
    auto found = properties_.find(name);
    return found == properties_.end() ? nullptr : &found->second;
}

}  // namespace orbhelm
