#include "platform/host/machine/machine_folder.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

using nlohmann::json;

// A JSON value together with where it was found, so that every fault names its place.
class Field {
  public:
    Field(const std::filesystem::path& file, const json& value, std::string where)
        : file_(file), value_(value), where_(std::move(where)) {}

    [[noreturn]] void Fail(const std::string& fault) const {
        throw MachineFolderError(file_, where_.empty() ? fault : where_ + ": " + fault);
    }

    const json& value() const { return value_; }

    bool Has(const char* name) const { return value_.contains(name); }

    Field operator[](const char* name) const {
        if (!value_.contains(name)) {
            Fail(std::string("missing \"") + name + "\"");
        }
        return Field(file_, value_.at(name), Join(std::string("\"") + name + "\""));
    }

    Field At(size_t index) const {
        return Field(file_, value_.at(index), Join("[" + std::to_string(index) + "]"));
    }

    const json& Object(const std::set<std::string>& allowed) const {
        if (!value_.is_object()) {
            Fail("expected an object");
        }
        for (const auto& item : value_.items()) {
            if (!allowed.contains(item.key())) {
                Fail("unknown field \"" + item.key() + "\"");
            }
        }
        return value_;
    }

    const json& Array() const {
        if (!value_.is_array()) {
            Fail("expected an array");
        }
        return value_;
    }

    std::u16string Text() const {
        if (!value_.is_string()) {
            Fail("expected a string");
        }
        return FromUtf8(value_.get<std::string>());
    }

    bool Bool() const {
        if (!value_.is_boolean()) {
            Fail("expected true or false");
        }
        return value_.get<bool>();
    }

    int64_t Integer(int64_t minimum, int64_t maximum) const {
        if (!value_.is_number_integer()) {
            Fail("expected an integer");
        }
        auto number = value_.is_number_unsigned()
                          ? static_cast<int64_t>(std::min<uint64_t>(
                                value_.get<uint64_t>(),
                                static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
                          : value_.get<int64_t>();
        if (number < minimum || number > maximum) {
            Fail("expected an integer from " + std::to_string(minimum) + " to " +
                 std::to_string(maximum));
        }
        return number;
    }

    Field Member(const std::string& name) const {
        return Field(file_, value_.at(name), Join("\"" + name + "\""));
    }

  private:
    std::string Join(const std::string& part) const {
        return where_.empty() ? part : where_ + "." + part;
    }

    const std::filesystem::path& file_;
    const json& value_;
    std::string where_;
};

json ReadJson(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) {
        throw MachineFolderError(file, "cannot be opened");
    }
    try {
        return json::parse(stream);
    } catch (const json::parse_error& e) {
        throw MachineFolderError(file, std::string("not valid JSON: ") + e.what());
    }
}

void LoadIdentity(const std::filesystem::path& file, Identity& identity) {
    json document = ReadJson(file);
    Field root(file, document, "");
    root.Object({"format", "computerName", "programPath", "wow64", "privileges", "comment"});
    if (root["format"].Integer(1, std::numeric_limits<int>::max()) != kMachineFormat) {
        root["format"].Fail("format " + std::to_string(root.value()["format"].get<int64_t>()) +
                            " is not supported (this program reads format " +
                            std::to_string(kMachineFormat) + ")");
    }
    if (root.Has("computerName")) {
        identity.computerName = root["computerName"].Text();
    }
    if (root.Has("programPath")) {
        Field path = root["programPath"];
        identity.programPath = path.Text();
        if (identity.programPath.size() < 4 ||
            ToUpper(identity.programPath.substr(0, 3)) != u"C:\\") {
            path.Fail("expected a full path on C:, such as C:\\\\Program Files\\\\Orbhelm64.exe");
        }
    }
    if (root.Has("wow64")) {
        identity.wow64 = root["wow64"].Bool();
    }
    if (root.Has("privileges")) {
        Field list = root["privileges"];
        identity.privileges.clear();
        for (size_t i = 0; i < list.Array().size(); ++i) {
            Field item = list.At(i);
            item.Object({"name", "enabled"});
            TokenPrivilege privilege{item["name"].Text(), false};
            if (!PrivilegeLuid(privilege.name)) {
                item["name"].Fail("unknown privilege \"" + ToUtf8(privilege.name) + "\"");
            }
            if (item.Has("enabled")) {
                privilege.enabled = item["enabled"].Bool();
            }
            identity.privileges.push_back(std::move(privilege));
        }
    }
}

std::vector<uint8_t> ParseHex(const Field& field) {
    std::u16string text = field.Text();
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char16_t c : text) {
        if (c == u' ') {
            continue;
        }
        int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : -1;
        if (digit < 0) {
            field.Fail("expected hexadecimal bytes such as \"01 a0 ff\"");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        field.Fail("odd number of hexadecimal digits");
    }
    return bytes;
}

RegistryValue ParseValue(const Field& field) {
    field.Object({"type", "data"});
    std::u16string type = field["type"].Text();
    Field data = field["data"];
    if (type == u"REG_SZ" || type == u"REG_EXPAND_SZ") {
        return StringValue(data.Text(),
                           type == u"REG_SZ" ? value_type::kSz : value_type::kExpandSz);
    }
    if (type == u"REG_MULTI_SZ") {
        RegistryValue value{value_type::kMultiSz, {}};
        for (size_t i = 0; i < data.Array().size(); ++i) {
            RegistryValue one = StringValue(data.At(i).Text());
            value.data.insert(value.data.end(), one.data.begin(), one.data.end());
        }
        value.data.push_back(0);
        value.data.push_back(0);
        return value;
    }
    if (type == u"REG_DWORD" || type == u"REG_DWORD_BIG_ENDIAN") {
        RegistryValue value = DwordValue(static_cast<uint32_t>(data.Integer(0, 0xFFFFFFFF)));
        value.type = type == u"REG_DWORD" ? value_type::kDword : value_type::kDwordBigEndian;
        return value;
    }
    if (type == u"REG_QWORD") {
        auto number = static_cast<uint64_t>(data.Integer(0, std::numeric_limits<int64_t>::max()));
        RegistryValue value{value_type::kQword, {}};
        for (int i = 0; i < 8; ++i) {
            value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        }
        return value;
    }
    if (type == u"REG_BINARY" || type == u"REG_NONE") {
        return {type == u"REG_BINARY" ? value_type::kBinary : value_type::kNone, ParseHex(data)};
    }
    field["type"].Fail("unknown value type \"" + ToUtf8(type) +
                       "\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                       "REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY, REG_NONE)");
}

void LoadRegistry(const std::filesystem::path& file, MachineRegistry& registry) {
    json document = ReadJson(file);
    Field root(file, document, "");
    if (!document.is_object()) {
        root.Fail("expected an object of keys");
    }
    for (const auto& key : document.items()) {
        Field keyField = root.Member(key.key());
        std::u16string fullPath = FromUtf8(key.key());
        size_t separator = fullPath.find(u'\\');
        std::optional<RootKey> rootKey =
            MachineRegistry::ParseRoot(std::u16string_view(fullPath).substr(0, separator));
        if (!rootKey) {
            keyField.Fail(
                "the key must start with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                "HKEY_CLASSES_ROOT or HKEY_USERS (or HKLM, HKCU, HKCR, HKU)");
        }
        std::u16string path =
            separator == std::u16string::npos ? u"" : fullPath.substr(separator + 1);
        if (!key.value().is_object()) {
            keyField.Fail("expected an object of values");
        }
        registry.CreateKey(*rootKey, path);
        for (const auto& value : key.value().items()) {
            registry.SetValue(*rootKey, path, FromUtf8(value.key()),
                              ParseValue(keyField.Member(value.key())));
        }
    }
}

void LoadPrograms(const std::filesystem::path& file, std::vector<ProgramEntry>& programs) {
    json document = ReadJson(file);
    Field root(file, document, "");
    for (size_t i = 0; i < root.Array().size(); ++i) {
        Field item = root.At(i);
        item.Object({"image", "arguments", "exitCode", "startError", "comment"});
        ProgramEntry entry;
        entry.image = item["image"].Text();
        if (item.Has("arguments")) {
            entry.arguments = item["arguments"].Text();
        }
        if (item.Has("exitCode")) {
            entry.exitCode = static_cast<uint32_t>(
                item["exitCode"].Integer(std::numeric_limits<int32_t>::min(), 0xFFFFFFFF));
        }
        if (item.Has("startError")) {
            entry.startError = static_cast<Status>(item["startError"].Integer(1, 0xFFFFFFFF));
        }
        programs.push_back(std::move(entry));
    }
}

}  // namespace

void LoadMachineFolder(const std::filesystem::path& folder, Machine& machine) {
    if (!std::filesystem::is_directory(folder)) {
        throw MachineFolderError(folder, "not a folder");
    }
    LoadIdentity(folder / "machine.json", machine.identity);
    if (std::filesystem::exists(folder / "registry.json")) {
        LoadRegistry(folder / "registry.json", machine.registry);
    }
    if (std::filesystem::exists(folder / "programs.json")) {
        LoadPrograms(folder / "programs.json", machine.programs);
    }
    machine.outbox = Outbox(folder / "outbox");
}

}  // namespace orbhelm::platform::host
