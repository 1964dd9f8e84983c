#include "platform/host/machine/wmi_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "platform/host/machine/json_field.h"
#include "platform/wmi.h"

namespace orbhelm::platform::host {

namespace {

// SMBIOS structures: the 4-byte header (type, length, handle), the formatted bytes after it,
// then the string set.
std::vector<uint8_t> SmbiosStructures(const JsonField& list) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < list.Array().size(); ++i) {
        JsonField structure = list.At(i);
        structure.Object({"type", "handle", "data", "strings", "comment"});
        auto type = static_cast<uint8_t>(structure["type"].Integer(0, 255));
        auto handle = static_cast<uint16_t>(
            structure.Has("handle") ? structure["handle"].Integer(0, 0xFFFF) : int64_t(i));
        std::vector<uint8_t> data =
            structure.Has("data") ? structure["data"].HexBytes() : std::vector<uint8_t>();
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
                    if (c == 0 || c > 0xFF) {
                        strings.At(k).Fail("expected single-byte characters (U+0001 to U+00FF)");
                    }
                    bytes.push_back(static_cast<uint8_t>(c));
                }
                if (text.empty()) {
                    strings.At(k).Fail("a string of a structure cannot be empty");
                }
                bytes.push_back(0);
                ++stringCount;
            }
        }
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
    int64_t maximum = 0;
    CimIntegerRange(scalarType, minimum, maximum);
    int64_t number = field.Integer(minimum, maximum);
    if (scalarType == cim_type::kSint64 || scalarType == cim_type::kUint64) {
        return Variant::Bstr(FromUtf8(std::to_string(number)));
    }
    return Variant::Integer(VariantTypeOfCim(scalarType), number);
}

Variant ParseValue(const JsonField& field, int32_t cimType) {
    if (field.value().is_null()) {
        return Variant::Null();
    }
    int32_t scalarType = cimType & ~cim_type::kFlagArray;
    if (!(cimType & cim_type::kFlagArray)) {
        return ParseScalar(field, scalarType);
    }
    std::vector<Variant> elements;
    if (scalarType == cim_type::kUint8 && field.value().is_object()) {
        std::vector<uint8_t> bytes;
        if (field.Has("hex")) {
            field.Object({"hex"});
            bytes = field["hex"].HexBytes();
        } else if (field.Has("file")) {
            bytes = ReadBytesFile(field);
        } else if (field.Has("structures")) {
            field.Object({"structures"});
            bytes = SmbiosStructures(field["structures"]);
        } else {
            field.Fail("expected an array, or an object with \"hex\", \"file\" or \"structures\"");
        }
        for (uint8_t byte : bytes) {
            elements.push_back(Variant::Ui1(byte));
        }
    } else {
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

WmiProperty ParsePropertyDefinition(const JsonField& field, const std::string& name,
                                    const std::set<std::string>& allowed) {
    field.Object(allowed);
    WmiProperty property;
    property.name = FromUtf8(name);
    std::u16string typeName = field["type"].Text();
    std::optional<int32_t> cimType = CimTypeFromName(typeName);
    if (!cimType) {
        field["type"].Fail("unknown CIM type \"" + ToUtf8(typeName) +
                           "\" (string, datetime, boolean, sint8, uint8, sint16, uint16, sint32, "
                           "uint32, sint64, uint64, each also as an array: uint8[])");
    }
    property.cimType = *cimType;
    return property;
}

void CheckUnique(const JsonField& field, const std::vector<std::u16string>& seen,
                 std::u16string_view name, const char* what) {
    for (const std::u16string& earlier : seen) {
        if (EqualsIgnoreCase(earlier, name)) {
            field.Fail(std::string(what) + " \"" + ToUtf8(name) + "\" is listed twice");
        }
    }
}

bool SameKeys(const WmiClass& wmiClass, const WmiInstance& a, const WmiInstance& b) {
    for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
        if (wmiClass.properties[i].key && !SameKeyValue(a.values[i], b.values[i])) {
            return false;
        }
    }
    return true;
}

WmiInstance ParseInstance(const JsonField& field, const WmiClass& wmiClass) {
    WmiInstance instance;
    instance.values.assign(wmiClass.properties.size(), Variant::Null());
    for (const auto& item : field.Map().items()) {
        if (item.key() == "comment") {
            continue;
        }
        std::optional<size_t> index = wmiClass.FindProperty(FromUtf8(item.key()));
        if (!index) {
            field.Fail("\"" + item.key() + "\" is not a property of the class");
        }
        instance.values[*index] =
            ParseValue(field.Member(item.key()), wmiClass.properties[*index].cimType);
    }
    for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
        if (wmiClass.properties[i].key && instance.values[i].IsEmptyOrNull()) {
            field.Fail("the key property \"" + ToUtf8(wmiClass.properties[i].name) +
                       "\" has no value");
        }
    }
    return instance;
}

WmiClass ParseClass(const JsonField& field, const std::string& name) {
    field.Object({"properties", "methods", "instances", "comment"});
    WmiClass wmiClass;
    wmiClass.name = FromUtf8(name);
    std::vector<std::u16string> seen;
    if (field.Has("properties")) {
        JsonField properties = field["properties"];
        for (const auto& item : properties.Map().items()) {
            JsonField definition = properties.Member(item.key());
            CheckUnique(definition, seen, FromUtf8(item.key()), "property");
            WmiProperty property = ParsePropertyDefinition(
                definition, item.key(), {"type", "key", "qualifiers", "comment"});
            if (definition.Has("key")) {
                property.key = definition["key"].Bool();
                if (property.key && ((property.cimType & cim_type::kFlagArray) ||
                                     property.cimType == cim_type::kBoolean)) {
                    definition["key"].Fail("a key property is a string, a date-time or an integer");
                }
            }
            if (definition.Has("qualifiers")) {
                JsonField qualifiers = definition["qualifiers"];
                for (const auto& qualifier : qualifiers.Map().items()) {
                    property.qualifiers.emplace_back(
                        FromUtf8(qualifier.key()),
                        ParseQualifier(qualifiers.Member(qualifier.key())));
                }
            }
            seen.push_back(property.name);
            wmiClass.properties.push_back(std::move(property));
        }
    }
    if (field.Has("methods")) {
        JsonField methods = field["methods"];
        for (const auto& item : methods.Map().items()) {
            JsonField definition = methods.Member(item.key());
            definition.Object({"outputs", "comment"});
            WmiMethod method{FromUtf8(item.key()), {}, {}};
            if (definition.Has("outputs")) {
                JsonField outputs = definition["outputs"];
                for (const auto& output : outputs.Map().items()) {
                    JsonField parameter = outputs.Member(output.key());
                    WmiProperty property =
                        ParsePropertyDefinition(parameter, output.key(), {"type", "value"});
                    method.outputValues.push_back(
                        parameter.Has("value") ? ParseValue(parameter["value"], property.cimType)
                                               : Variant::Null());
                    method.outputs.push_back(std::move(property));
                }
            }
            wmiClass.methods.push_back(std::move(method));
        }
    }
    if (field.Has("instances")) {
        JsonField instances = field["instances"];
        for (size_t i = 0; i < instances.Array().size(); ++i) {
            WmiInstance instance = ParseInstance(instances.At(i), wmiClass);
            bool keyed = std::any_of(wmiClass.properties.begin(), wmiClass.properties.end(),
                                     [](const WmiProperty& p) { return p.key; });
            for (const WmiInstance& earlier : wmiClass.instances) {
                if (keyed && SameKeys(wmiClass, earlier, instance)) {
                    instances.At(i).Fail("an earlier instance has the same keys");
                }
            }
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
        case cim_type::kSint64:
        case cim_type::kUint64:
            return std::stoll(ToUtf8(value.text()));
        case cim_type::kBoolean:
            return value.integer() != 0;
        case cim_type::kUint32:
            return static_cast<uint32_t>(value.integer());
        default:
            return value.integer();
    }
}

}  // namespace

void LoadWmiFile(const std::filesystem::path& file, MachineWmi& wmi) {
    json document = ReadJson(file);
    JsonField root(file, document, "");
    root.Object({"dateTimeObject", "namespaces", "comment"});
    if (root.Has("dateTimeObject")) {
        wmi.dateTimeRegistered = root["dateTimeObject"].Bool();
    }
    if (!root.Has("namespaces")) {
        return;
    }
    JsonField namespaces = root["namespaces"];
    std::set<std::u16string> seen;  // names as listed, each standing for its namespace
    for (const auto& item : namespaces.Map().items()) {
        JsonField definition = namespaces.Member(item.key());
        std::u16string name = FromUtf8(item.key());
        definition.Object({"classes", "comment"});
        WmiNamespace* target = wmi.FindNamespace(name);
        if (target == nullptr) {
            target = &wmi.namespaces.emplace_back();
        } else if (seen.contains(target->name)) {
            definition.Fail("namespace \"" + item.key() + "\" is listed twice");
        }
        target->name = name;
        seen.insert(name);
        if (!definition.Has("classes")) {
            continue;
        }
        JsonField classes = definition["classes"];
        std::vector<std::u16string> classNames;
        for (const auto& wmiClass : classes.Map().items()) {
            JsonField classField = classes.Member(wmiClass.key());
            CheckUnique(classField, classNames, FromUtf8(wmiClass.key()), "class");
            classNames.push_back(FromUtf8(wmiClass.key()));
            target->classes.push_back(ParseClass(classField, wmiClass.key()));
        }
    }
}

void SaveWmiFile(const std::filesystem::path& file, const MachineWmi& wmi) {
    json document = std::filesystem::exists(file) ? ReadJson(file) : json::object();
    for (const WmiNamespace& wmiNamespace : wmi.namespaces) {
        for (const WmiClass& wmiClass : wmiNamespace.classes) {
            for (const WmiInstance& instance : wmiClass.instances) {
                if (instance.fileIndex && instance.changedProperties.empty()) {
                    continue;
                }
                json& instances = document["namespaces"][ToUtf8(wmiNamespace.name)]["classes"]
                                          [ToUtf8(wmiClass.name)]["instances"];
                if (!instances.is_array()) {
                    instances = json::array();
                }
                json* target = nullptr;
                if (instance.fileIndex) {
                    target = &instances.at(*instance.fileIndex);
                } else {
                    target = &instances.emplace_back(json::object());
                }
                for (size_t i = 0; i < wmiClass.properties.size(); ++i) {
                    bool written = instance.fileIndex ? instance.changedProperties.contains(i)
                                                      : !instance.values[i].IsEmptyOrNull();
                    if (!written) {
                        continue;
                    }
                    std::string name = ToUtf8(wmiClass.properties[i].name);
                    for (const auto& item : target->items()) {
                        if (EqualsIgnoreCase(FromUtf8(item.key()), wmiClass.properties[i].name)) {
                            name = item.key();
                        }
                    }
                    (*target)[name] = ToJson(instance.values[i], wmiClass.properties[i].cimType);
                }
            }
        }
    }
    WriteJson(file, document);
}

}  // namespace orbhelm::platform::host
