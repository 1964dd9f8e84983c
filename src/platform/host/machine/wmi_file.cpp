/*
 * Turns wmi.json into the namespaces, classes, methods and instances of MachineWmi, and writes
 * changed or new instances back into that file. Loading converts each JSON value to a Variant
 * chosen by the property's CIM type, and refuses duplicate properties, classes, namespaces and
 * instance keys. Each loaded instance keeps its position in the file's instance list as fileIndex;
 * SaveWmiFile rereads the file, edits only the changed properties of those instances and appends
 * instances without a fileIndex, then records the new positions and clears the change marks.
 * ToJson maps Variants back to JSON, giving 64-bit values as numbers and uint8 arrays as hex text.
 */
#include "platform/host/machine/wmi_file.h"

#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "platform/wmi.h"

namespace orbhelm::platform::host {

namespace {

// The loader's view of a class: the index of each property by its upper-case name.
using PropertyIndex = std::unordered_map<std::u16string, size_t>;

// SMBIOS structures: the 4-byte header (type, length, handle), the formatted bytes after it,
// then the string set.
std::vector<uint8_t> SmbiosStructures(const JsonField& list) {
    // For type 1 with data 0a 0b and strings ["A"], the bytes are 01 06, the handle low byte
    // first, 0a 0b, then 'A' 00 and the closing 00; with no strings the set is two zero bytes.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < list.Array().size(); ++i) {
        JsonField structure = list.At(i);
        structure.Object({"type", "handle", "data", "strings", "comment"});
        auto type = static_cast<uint8_t>(structure["type"].Integer(0, 255));
        auto handle = static_cast<uint16_t>(
            structure.Has("handle") ? structure["handle"].Integer(0, 0xFFFF) : int64_t(i));
        std::vector<uint8_t> data =
            structure.Has("data") ? structure["data"].HexBytes() : std::vector<uint8_t>();
        // The length byte counts the 4 header bytes too and must fit in a byte, so the data is at
        // most 251 bytes.
        if (data.size() > 255 - 4) {
            structure["data"].Fail("the formatted area is longer than 255 bytes");
        }
        bytes.insert(bytes.end(),
                     {type, static_cast<uint8_t>(4 + data.size()), static_cast<uint8_t>(handle),
                      static_cast<uint8_t>(handle >> 8)});
        bytes.insert(bytes.end(), data.begin(), data.end());
        size_t stringCount = 0;
        if (structure.Has("strings")) {
            JsonField strings = structure["strings"];
            for (size_t k = 0; k < strings.Array().size(); ++k) {
                std::u16string text = strings.At(k).Text();
                for (char16_t c : text) {
                    // A zero byte would end the string early, and a character above U+00FF does
                    // not fit in one byte.
                    if (c == 0 || c > 0xFF) {
                        strings.At(k).Fail("expected single-byte characters (U+0001 to U+00FF)");
                    }
                    bytes.push_back(static_cast<uint8_t>(c));
                }
                // Checked after the loop: an empty string would add a lone zero, which reads as
                // the end of the string set.
                if (text.empty()) {
                    strings.At(k).Fail("a string of a structure cannot be empty");
                }
                bytes.push_back(0);
                ++stringCount;
            }
        }
        // Ends the string set; a structure with no strings still needs two zeros after its data.
        bytes.push_back(0);
        if (stringCount == 0) {
            bytes.push_back(0);
        }
    }
    return bytes;
}

Variant ParseScalar(const JsonField& field, int32_t scalarType) {
    switch (scalarType) {
        case cim_type::kString:
            return Variant::Bstr(field.Text());
        case cim_type::kDateTime: {
            std::u16string text = field.Text();
            if (!IsDmtfDateTime(text)) {
                field.Fail("expected a DMTF date-time such as \"20090301140509.000000+060\"");
            }
            return Variant::Bstr(text);
        }
        case cim_type::kBoolean:
            return Variant::Bool(field.Bool());
        default:
            break;
    }
    int64_t minimum = 0;
    uint64_t maximum = 0;
    CimIntegerRange(scalarType, minimum, maximum);
    // WMI hands the 64-bit types out as decimal text.
    if (scalarType == cim_type::kUint64) {
        // Parsed unsigned so values above the signed 64-bit maximum are allowed, then stored as
        // decimal text.
        return Variant::Bstr(WideText(std::to_string(field.Unsigned(maximum))));
    }
    // For every remaining integer type the bounds fit in int64_t; sint64 is range-checked here and
    // then also turned into text.
    int64_t number = field.Integer(minimum, static_cast<int64_t>(maximum));
    if (scalarType == cim_type::kSint64) {
        return Variant::Bstr(WideText(std::to_string(number)));
    }
    return Variant::Integer(VariantTypeOfCim(scalarType), number);
}

Variant ParseValue(const JsonField& field, int32_t cimType, const FolderFiles& folder) {
    // A JSON null gives a null Variant whatever the CIM type, for scalars and arrays alike.
    if (field.value().is_null()) {
        return Variant::Null();
    }
    int32_t scalarType = cimType & ~cim_type::kFlagArray;
    if (!(cimType & cim_type::kFlagArray)) {
        return ParseScalar(field, scalarType);
    }
    std::vector<Variant> elements;
    // Only uint8 arrays may be written as an object, giving the bytes as hex text, a file's
    // contents or SMBIOS structures; each byte becomes its own Ui1 element.
    if (scalarType == cim_type::kUint8 && field.value().is_object()) {
        std::vector<uint8_t> bytes;
        if (field.Has("hex")) {
            field.Object({"hex"});
            bytes = field["hex"].HexBytes();
        } else if (field.Has("file")) {
            bytes = ReadBytesFile(field, folder);
        } else if (field.Has("structures")) {
            field.Object({"structures"});
            bytes = SmbiosStructures(field["structures"]);
        } else {
            field.Fail("expected an array, or an object with \"hex\", \"file\" or \"structures\"");
        }
        elements.reserve(bytes.size());
        for (uint8_t byte : bytes) {
            elements.push_back(Variant::Ui1(byte));
        }
    } else {
        // Any other array is a JSON array whose items are each parsed as the scalar type.
        elements.reserve(field.Array().size());
        for (size_t i = 0; i < field.Array().size(); ++i) {
            elements.push_back(ParseScalar(field.At(i), scalarType));
        }
    }
    return Variant::Array(VariantTypeOfCim(scalarType), std::move(elements));
}

Variant ParseQualifier(const JsonField& field) {
    const json& value = field.value();
    if (value.is_string()) {
        return Variant::Bstr(field.Text());
    }
    if (value.is_boolean()) {
        return Variant::Bool(field.Bool());
    }
    if (value.is_number_integer()) {
        return Variant::I4(static_cast<int32_t>(field.Integer(
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    }
    if (value.is_array()) {
        // The first element sets the element type for the whole array, and an empty array becomes
        // a string array.
        bool texts = value.empty() || value.front().is_string();
        std::vector<Variant> elements;
        for (size_t i = 0; i < value.size(); ++i) {
            elements.push_back(texts ? Variant::Bstr(field.At(i).Text())
                                     : Variant::I4(static_cast<int32_t>(field.At(i).Integer(
                                           std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()))));
        }
        return Variant::Array(texts ? vt::kBstr : vt::kI4, std::move(elements));
    }
    field.Fail("expected a string, an integer, true or false, or an array of strings or integers");
}

// Sets only the name and CIM type; the caller adds key, qualifiers or value. The allowed keys
// differ: class properties take type, key, qualifiers and comment, method outputs take type and
// value.
WmiProperty ParsePropertyDefinition(const JsonField& field, std::string_view name,
                                    std::initializer_list<std::string_view> allowed) {
    field.Object(allowed);
    WmiProperty property;
    property.name = WideText(name);
    std::u16string typeName = field["type"].Text();
    std::optional<int32_t> cimType = CimTypeFromName(typeName);
    if (!cimType) {
        field["type"].Fail("unknown CIM type " + Quoted(ToUtf8(typeName)) +
                           " (string, datetime, boolean, sint8, uint8, sint16, uint16, sint32, "
                           "uint32, sint64, uint64, each also as an array: uint8[])");
    }
    property.cimType = *cimType;
    return property;
}

// Names compare ignoring case: the set of names seen refuses one listed again.
void CheckUnique(const JsonField& field, std::unordered_set<std::u16string>& seen,
                 std::string_view name, const char* what) {
    // Names are upper-cased before insertion, so "Foo" and "FOO" collide.
    if (!seen.insert(ToUpper(WideText(name))).second) {
        field.Fail(std::string(what) + " " + Quoted(name) + " is listed twice");
    }
}

// The key values of an instance as one text, equal for two instances exactly when their keys
// are the same.
std::u16string KeysOf(const WmiClass& wmiClass, const WmiInstance& instance) {
    std::u16string keys;
    for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
        if (wmiClass.properties[i].key) {
            std::u16string value = ComparableKey(instance.values[i]);
            // Each value is prefixed with its length so the joined text cannot be ambiguous:
            // values "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc", though both
            // join to "abc" without the lengths.
            keys += WideText(std::to_string(value.size())) + u":" + value;
        }
    }
    return keys;
}

WmiInstance ParseInstance(const JsonField& field, const WmiClass& wmiClass,
                          const PropertyIndex& index, const FolderFiles& folder) {
    WmiInstance instance;
    // Every property starts null; properties not named in the JSON stay null.
    instance.values.assign(wmiClass.properties.size(), Variant::Null());
    for (const auto& [name, value] : field.Entries()) {
        if (name == "comment") {
            continue;
        }
        // Property names match ignoring case through the upper-cased index.
        auto found = index.find(ToUpper(WideText(name)));
        if (found == index.end()) {
            field.Fail(Quoted(name) + " is not a property of the class");
        }
        instance.values[found->second] =
            ParseValue(value, wmiClass.properties[found->second].cimType, folder);
    }
    // Checked after all values are read; a key given as JSON null also fails here, since it became
    // a null Variant.
    for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
        if (wmiClass.properties[i].key && instance.values[i].IsEmptyOrNull()) {
            field.Fail("the key property " + Quoted(ToUtf8(wmiClass.properties[i].name)) +
                       " has no value");
        }
    }
    return instance;
}

WmiClass ParseClass(const JsonField& field, std::string_view name, const FolderFiles& folder) {
    field.Object({"properties", "methods", "instances", "comment"});
    WmiClass wmiClass;
    wmiClass.name = WideText(name);
    PropertyIndex index;
    if (field.Has("properties")) {
        for (const auto& [propertyName, definition] : field["properties"].Entries()) {
            WmiProperty property = ParsePropertyDefinition(
                definition, propertyName, {"type", "key", "qualifiers", "comment"});
            // The index maps the upper-cased name to the position the property is about to take,
            // the current size before the push_back below; a second property differing only in
            // case is refused.
            if (!index.emplace(ToUpper(property.name), wmiClass.properties.size()).second) {
                definition.Fail("property " + Quoted(propertyName) + " is listed twice");
            }
            if (definition.Has("key")) {
                property.key = definition["key"].Bool();
                if (property.key && ((property.cimType & cim_type::kFlagArray) ||
                                     property.cimType == cim_type::kBoolean)) {
                    definition["key"].Fail("a key property is a string, a date-time or an integer");
                }
            }
            if (definition.Has("qualifiers")) {
                for (const auto& [qualifierName, qualifier] : definition["qualifiers"].Entries()) {
                    property.qualifiers.emplace_back(WideText(qualifierName),
                                                     ParseQualifier(qualifier));
                }
            }
            wmiClass.properties.push_back(std::move(property));
        }
    }
    if (field.Has("methods")) {
        for (const auto& [methodName, definition] : field["methods"].Entries()) {
            definition.Object({"outputs", "comment"});
            WmiMethod method{WideText(methodName), {}, {}};
            if (definition.Has("outputs")) {
                for (const auto& [outputName, parameter] : definition["outputs"].Entries()) {
                    WmiProperty property =
                        ParsePropertyDefinition(parameter, outputName, {"type", "value"});
                    // outputValues and outputs grow together, so entry n of each describes the
                    // same output; an output without a value gets a null Variant.
                    method.outputValues.push_back(
                        parameter.Has("value")
                            ? ParseValue(parameter["value"], property.cimType, folder)
                            : Variant::Null());
                    method.outputs.push_back(std::move(property));
                }
            }
            wmiClass.methods.push_back(std::move(method));
        }
    }
    if (field.Has("instances")) {
        JsonField instances = field["instances"];
        // Duplicate keys are checked only when the class has at least one key property; instances
        // of a keyless class may repeat.
        bool keyed = std::any_of(wmiClass.properties.begin(), wmiClass.properties.end(),
                                 [](const WmiProperty& p) { return p.key; });
        std::unordered_set<std::u16string> keysSeen;
        for (size_t i = 0; i < instances.Array().size(); ++i) {
            WmiInstance instance = ParseInstance(instances.At(i), wmiClass, index, folder);
            if (keyed && !keysSeen.insert(KeysOf(wmiClass, instance)).second) {
                instances.At(i).Fail("an earlier instance has the same keys");
            }
            // The position in the file's list, which SaveWmiFile uses to update this instance in
            // place.
            instance.fileIndex = i;
            wmiClass.instances.push_back(std::move(instance));
        }
    }
    return wmiClass;
}

json ToJson(const Variant& value, int32_t cimType) {
    if (value.IsEmptyOrNull()) {
        return nullptr;
    }
    int32_t scalarType = cimType & ~cim_type::kFlagArray;
    if (value.IsArray()) {
        // uint8 arrays go back out as {"hex": "0a ff"}: lower-case pairs separated by single
        // spaces.
        if (scalarType == cim_type::kUint8) {
            std::string hex;
            for (const Variant& element : value.elements()) {
                char digits[4];
                std::snprintf(digits, sizeof digits, hex.empty() ? "%02x" : " %02x",
                              static_cast<unsigned>(element.integer()));
                hex += digits;
            }
            return json{{"hex", hex}};
        }
        json list = json::array();
        for (const Variant& element : value.elements()) {
            list.push_back(ToJson(element, scalarType));
        }
        return list;
    }
    switch (scalarType) {
        case cim_type::kString:
        case cim_type::kDateTime:
            return ToUtf8(value.text());
        // The 64-bit types are held as decimal text and are turned back into JSON numbers.
        case cim_type::kSint64:
            return std::stoll(ToUtf8(value.text()));
        case cim_type::kUint64:
            return std::stoull(ToUtf8(value.text()));
        case cim_type::kBoolean:
            return value.integer() != 0;
        case cim_type::kUint32:
            // uint32 is cast so the value is written as an unsigned number.
            return static_cast<uint32_t>(value.integer());
        default:
            return value.integer();
    }
}

}  // namespace

void LoadWmiFile(const JsonField& root, const FolderFiles& folder, MachineWmi& wmi) {
    root.Object({"dateTimeObject", "namespaces", "comment"});
    if (root.Has("dateTimeObject")) {
        wmi.dateTimeRegistered = root["dateTimeObject"].Bool();
    }
    if (!root.Has("namespaces")) {
        return;
    }
    // Starts from the namespaces already in wmi, so a file namespace with the same comparable name
    // extends that namespace instead of adding another.
    std::unordered_map<std::u16string, size_t> namespaceIndex;
    for (size_t i = 0; i < wmi.namespaces.size(); ++i) {
        namespaceIndex.emplace(ComparableNamespace(wmi.namespaces[i].name), i);
    }
    std::unordered_set<size_t> listed;
    for (const auto& [name, definition] : root["namespaces"].Entries()) {
        definition.Object({"classes", "comment"});
        auto [found, added] =
            namespaceIndex.emplace(ComparableNamespace(WideText(name)), wmi.namespaces.size());
        if (added) {
            wmi.namespaces.emplace_back();
        }
        // listed holds only the namespaces named by this file, so two file names that compare
        // equal are refused, while matching a namespace that existed before is not a duplicate.
        if (!listed.insert(found->second).second) {
            definition.Fail("namespace " + Quoted(name) + " is listed twice");
        }
        WmiNamespace& target = wmi.namespaces[found->second];
        // The name takes the file's spelling even when the namespace already existed.
        target.name = WideText(name);
        if (!definition.Has("classes")) {
            continue;
        }
        std::unordered_set<std::u16string> classNames;
        for (const auto& [className, classField] : definition["classes"].Entries()) {
            CheckUnique(classField, classNames, className, "class");
            // Classes are appended; CheckUnique compares names only within this file's class list
            // for the namespace.
            target.classes.push_back(ParseClass(classField, className, folder));
        }
    }
}

void SaveWmiFile(const FolderFiles& folder, MachineWmi& wmi) {
    std::optional<JsonFile> file = ReadJsonFileIfPresent(folder, "wmi.json", kLargeJsonFileLimit);
    // The existing document is kept so everything not written below, such as comments and
    // unchanged instances, stays as it was.
    json document = file ? std::move(file->document) : json::object();
    std::vector<std::pair<WmiInstance*, size_t>> saved;  // and their places in the file
    for (WmiNamespace& wmiNamespace : wmi.namespaces) {
        for (WmiClass& wmiClass : wmiNamespace.classes) {
            json* instances = nullptr;  // the class's list in the file, found at its first change
            for (WmiInstance& instance : wmiClass.instances) {
                // Instances from the file with no changes are left alone; new instances, having no
                // fileIndex, are always written.
                if (instance.fileIndex && instance.changedProperties.empty()) {
                    continue;
                }
                if (instances == nullptr) {
                    // operator[] creates any missing level of the path, and the list is looked up
                    // only once a class has something to write.
                    instances = &document["namespaces"][ToUtf8(wmiNamespace.name)]["classes"]
                                         [ToUtf8(wmiClass.name)]["instances"];
                    if (!instances->is_array()) {
                        *instances = json::array();
                    }
                }
                // A new instance takes the next free slot: with 3 instances in the list it gets
                // place 3 and an empty object is appended there.
                size_t place = instance.fileIndex.value_or(instances->size());
                if (!instance.fileIndex) {
                    instances->emplace_back(json::object());
                }
                saved.emplace_back(&instance, place);
                json& target = instances->at(place);
                for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
                    // An instance already in the file writes only its changed properties; a new
                    // one writes every property that is not null.
                    bool written = instance.fileIndex ? instance.changedProperties.contains(i)
                                                      : !instance.values[i].IsEmptyOrNull();
                    if (!written) {
                        continue;
                    }
                    std::string name = ToUtf8(wmiClass.properties[i].name);
                    // Reuses the file's spelling of a property name that matches ignoring case, so
                    // an edit does not add a second key differing only in case.
                    for (const auto& item : target.items()) {
                        if (EqualsIgnoreCase(WideText(item.key()), wmiClass.properties[i].name)) {
                            name = item.key();
                        }
                    }
                    target[name] = ToJson(instance.values[i], wmiClass.properties[i].cimType);
                }
            }
        }
    }
    WriteJsonFile(folder, "wmi.json", document);
    // fileIndex and the change marks are updated only after the document is written, so the next
    // save edits these instances in place.
    for (auto& [instance, place] : saved) {
        instance->fileIndex = place;
        instance->changedProperties.clear();
    }
    wmi.changed = false;
}

}  // namespace orbhelm::platform::host
