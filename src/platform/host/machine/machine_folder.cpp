#include "platform/host/machine/machine_folder.h"

#include <limits>

#include "common/text.h"
#include "platform/host/machine/agent_file.h"
#include "platform/host/machine/bmapi_file.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/wmi_file.h"

namespace orbhelm::platform::host {

namespace {

void LoadIdentity(const std::filesystem::path& file, Identity& identity) {
    json document = ReadJson(file);
    JsonField root(file, document, "");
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
        JsonField path = root["programPath"];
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
        JsonField list = root["privileges"];
        identity.privileges.clear();
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField item = list.At(i);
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

RegistryValue ParseValue(const JsonField& field) {
    field.Object({"type", "data"});
    std::u16string type = field["type"].Text();
    JsonField data = field["data"];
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
        return {type == u"REG_BINARY" ? value_type::kBinary : value_type::kNone, data.HexBytes()};
        return {type == u"REG_BINARY" ? value_type::kBinary : value_type::kNone, data.HexBytes()};
    }
    field["type"].Fail("unknown value type \"" + ToUtf8(type) +
                       "\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                       "REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY, REG_NONE)");
}

void LoadRegistry(const std::filesystem::path& file, MachineRegistry& registry) {
    json document = ReadJson(file);
    JsonField root(file, document, "");
    for (const auto& key : root.Map().items()) {
        JsonField keyField = root.Member(key.key());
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
    JsonField root(file, document, "");
    for (size_t i = 0; i < root.Array().size(); ++i) {
        JsonField item = root.At(i);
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

// Written by the program (the security it gave its folders), read back by the next run.
void LoadDriveSecurity(const std::filesystem::path& file, Drive& drive) {
    json document = ReadJson(file);
    JsonField root(file, document, "");
    for (const auto& item : root.Map().items()) {
        drive.security[FromUtf8(item.key())] = root.Member(item.key()).Text();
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
    if (std::filesystem::exists(folder / "agent.json")) {
        LoadAgentFile(folder / "agent.json", machine.agent);
    }
    if (std::filesystem::exists(folder / "drive-security.json")) {
        LoadDriveSecurity(folder / "drive-security.json", machine.drive);
    }
    machine.drive.root = folder / "drive";
    if (std::filesystem::exists(folder / "heci.json")) {
        LoadManagementEngine(folder / "heci.json", machine.managementEngine);
    }
    if (std::filesystem::exists(folder / "wmi.json")) {
        LoadWmiFile(folder / "wmi.json", machine.wmi);
    }
    if (std::filesystem::exists(folder / "clock.json")) {
        LoadClockFile(folder / "clock.json", machine.clock);
    }
    if (std::filesystem::exists(folder / "bmapi.json")) {
        LoadBmapiFile(folder / "bmapi.json", machine.bmapi);
    }
    if (std::filesystem::exists(folder / "named-objects.json")) {
        LoadNamedObjectsFile(folder / "named-objects.json", machine.namedObjects);
    }
    machine.outbox = Outbox(folder / "outbox");
    machine.folder = folder;
}

void SaveMachineFolder(const std::filesystem::path& folder, const Machine& machine) {
    if (machine.wmi.changed) {
        SaveWmiFile(folder / "wmi.json", machine.wmi);
    }
    if (machine.bmapi.Changed()) {
        SaveBmapiFile(folder / "bmapi.json", machine.bmapi);
    }
    if (machine.namedObjects.Changed()) {
        SaveNamedObjectsFile(folder / "named-objects.json", machine.namedObjects);
    }
}

}  // namespace orbhelm::platform::host
