// The settings a task document addresses: one PropertyRecord per `property` element of a
// section's schema, keyed by name; the records grouped by the inventory data class they are
// reported in; and the unit table used to show values in readable units, which grows over
// every load of a run. Maps order their keys code unit by code unit (UTF-16), a prefix before
// the longer key, so the empty key comes first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/variant.h"
#include "platform/xml_dom.h"

namespace orbhelm {

// One setting of a task document. A missing attribute gives an empty text; the flags default
// as noted.
struct PropertyRecord {
    std::u16string name;
    bool encrypted = false;  // "true" in any letter case
    std::u16string units;
    int32_t instanceIndex = 0;  // the WMI instance the value was last reported from
    std::u16string wmiNamespace;
    std::u16string wmiClassName;  // "BRCM_DRIVER": through the Broadcom library, not WMI
    std::u16string wmiPropName;
    std::u16string wmiDataType;
    std::u16string wmiPropValue;
    int32_t wmiArray = 0;                                  // 1 for "true" in any letter case
    std::map<std::u16string, std::u16string> enumValues;   // enum -> qualifier; first wins
    std::map<std::u16string, std::u16string> identifiers;  // wmiPropName -> value read
    std::u16string invClassGuid;
    std::u16string invColumn;
    std::u16string invFormattedColumn;  // empty: no text value is derived
    std::u16string invColumnType;
    Variant value = Variant::Bstr(u"");  // the task's text; replaced by every read
    Variant previousValue;               // the value before the last write
    std::u16string textValue;            // derived by a read, for invFormattedColumn
    bool trimValue = true;               // false only for "false" in any letter case
    bool resultSendValues = true;        // likewise
    bool resultCheckNewValue = true;     // likewise
    std::u16string resultExpectedValue;
    std::u16string unsupportedValue;
};

inline constexpr char16_t kBroadcomDriverClass[] = u"BRCM_DRIVER";

// The records of one inventory data class, in the order of the selected nodes. The records
// belong to the schema.
struct InventoryClassGroup {
    std::u16string invClassGuid;
    bool sameClass = true;  // every record has the same wmiClassName, ignoring case
    std::u16string wmiNamespace;
    std::u16string wmiClassName;
    bool wmiBacked = true;  // every record names a WMI class (not empty, not "BRCM_DRIVER")
    std::vector<PropertyRecord*> records;
};

struct UnitEntry {
    double toBaseUnit = 0;  // base units in one of this unit
    double maxSize = 0;     // the exclusive upper bound, in base units, of values shown in it
    std::u16string name;
};

struct UnitGroup {
    std::u16string baseUnit;
    std::map<double, UnitEntry> entries;  // by maxSize
};

using InventoryClassGroups = std::map<std::u16string, InventoryClassGroup>;

class PropertySchema {
public:
    // Loads the properties of root + "/schema/property" and adds the units of
    // root + "/conversion/unit" to the unit table. False when the document does not parse
    // or a selection fails; properties loaded before a failure stay.
    bool LoadSection(std::u16string_view xml, std::u16string_view root);

    // Groups the records named by the nodes' "name" attributes; names not in the schema are
    // skipped. The groups stay valid until the next LoadSection.
    InventoryClassGroups GroupByInventoryClass(platform::XmlDomNodeList& nodes);

    // Forgets the groups and, unless told to keep them, the properties. Units stay.
    void Clear(bool keepProperties);

    PropertyRecord* Find(std::u16string_view name);
    const std::map<std::u16string, PropertyRecord, std::less<>>& properties() const {
        return properties_;
    }
    const std::map<std::u16string, UnitGroup>& units() const { return units_; }

private:
    void LoadProperty(platform::XmlDomNode& node);
    void LoadUnit(platform::XmlDomNode& node);

    std::map<std::u16string, PropertyRecord, std::less<>> properties_;  // found by a view
    InventoryClassGroups groups_;
    std::map<std::u16string, UnitGroup> units_;  // by base unit
};

}  // namespace orbhelm
