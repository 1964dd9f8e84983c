/*
 * Reads a machine folder's JSON files into a Machine and writes its changed parts back. The
 * kLoaders table drives every read: each file's name, byte limit, MachineFile part and loader.
 * ReadFolder clears temporary files and confines the folder to those names plus the drive and
 * storage folders. It loads machine.json at once, then either loads the other files too or sets
 * their bits in machine.unread, so that Machine::Use calls ReadAtFirstUse later. The same shared
 * FolderFiles then serves the drive, the agent extension, the outbox and the machine.
 * SaveMachineFolder writes back only parts whose changed flag is set.
 */
#include "platform/host/machine/machine_folder.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "common/text.h"
#include "platform/host/machine/agent_extension_file.h"
#include "platform/host/machine/agent_file.h"
#include "platform/host/machine/bmapi_file.h"
#include "platform/host/machine/json_field.h"
#include "platform/host/machine/setup_files.h"
#include "platform/host/machine/wmi_file.h"

namespace orbhelm::platform::host {

namespace {

// The same subfolder name is passed to Confine, checked for links and stored as the drive's tree.
constexpr char kDriveFolder[] = "drive";

// machine.json: every field but format is optional and keeps Identity's default when absent.
void LoadIdentity(const JsonField& root, Identity& identity) {
    root.Object({"format", "computerName", "programPath", "windowsBits", "wow64", "privileges",
                 "environment", "comment"});
    // The range check comes first, then the exact match, so a format of 0 and a format that
    // differs from kMachineFormat get different messages.
    int64_t format = root["format"].Integer(1, std::numeric_limits<int>::max());
    if (format != kMachineFormat) {
        root["format"].Fail("format " + std::to_string(format) +
                            " is not supported (this program reads format " +
                            std::to_string(kMachineFormat) + ")");
    }
    if (root.Has("computerName")) {
        identity.computerName = root["computerName"].Text();
    }
    if (root.Has("programPath")) {
        JsonField path = root["programPath"];
        identity.programPath = path.Text();
        // The size test demands at least one character after the drive prefix, and ToUpper lets a
        // lower-case drive letter pass: "c:\x" is taken, "C:\" alone is refused.
        if (identity.programPath.size() < 4 ||
            ToUpper(identity.programPath.substr(0, 3)) != u"C:\\") {
            path.Fail("expected a full path on C:, such as C:\\\\Program Files\\\\Orbhelm64.exe");
        }
    }
    if (root.Has("windowsBits")) {
        JsonField bits = root["windowsBits"];
        // Integer(32, 64) still lets 33 through 63 pass, so the next check narrows the value to
        // the two accepted ones.
        int64_t value = bits.Integer(32, 64);
        if (value != 32 && value != 64) {
            bits.Fail("expected 32 or 64");
        }
        identity.windows32 = value == 32;
    }
    if (root.Has("wow64")) {
        identity.wow64 = root["wow64"].Bool();
        // windowsBits is handled before wow64 in code order, so the conflict is caught wherever
        // the two keys stand in the file.
        if (identity.wow64 && identity.windows32) {
            root["wow64"].Fail("32-bit Windows has no WOW64");
        }
    }
    // The removal comes before the given environment is applied, so a file can still add
    // ProgramFiles(x86) on 32-bit Windows.
    if (identity.windows32) {
        std::erase_if(identity.environment,
                      [](const auto& entry) { return entry.first == u"ProgramFiles(x86)"; });
    }
    if (root.Has("environment")) {
        // Given variables replace those of the same name (in any case) or join them.
        for (const auto& [name, value] : root["environment"].Entries()) {
            std::u16string variable = WideText(name);
            // For example, a given "PATH" removes the default "Path" and is appended at the end
            // under the given spelling.
            std::erase_if(identity.environment, [&](const auto& entry) {
                return EqualsIgnoreCase(entry.first, variable);
            });
            identity.environment.emplace_back(std::move(variable), value.Text());
        }
    }
    if (root.Has("privileges")) {
        JsonField list = root["privileges"];
        // A given list, even an empty one, replaces every default privilege; each listed privilege
        // starts disabled unless "enabled" says otherwise.
        identity.privileges.clear();
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField item = list.At(i);
            item.Object({"name", "enabled"});
            TokenPrivilege privilege{item["name"].Text(), false};
            if (!PrivilegeLuid(privilege.name)) {
                item["name"].Fail("unknown privilege " + Quoted(ToUtf8(privilege.name)));
            }
            if (item.Has("enabled")) {
                privilege.enabled = item["enabled"].Bool();
            }
            identity.privileges.push_back(std::move(privilege));
        }
    }
}

// Turns one {"type", "data"} object into a registry value; the type text selects how data is read
// and encoded.
RegistryValue ParseValue(const JsonField& field) {
    field.Object({"type", "data"});
    std::u16string type = field["type"].Text();
    JsonField data = field["data"];
    if (type == u"REG_SZ" || type == u"REG_EXPAND_SZ") {
        return StringValue(data.Text(),
                           type == u"REG_SZ" ? value_type::kSz : value_type::kExpandSz);
    }
    if (type == u"REG_MULTI_SZ") {
        // The strings' encoded data are joined in array order, and two zero bytes are appended
        // after the last one.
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
        // REG_DWORD_BIG_ENDIAN takes the same bytes from DwordValue; only the type is set
        // differently.
        RegistryValue value = DwordValue(static_cast<uint32_t>(data.Integer(0, 0xFFFFFFFF)));
        value.type = type == u"REG_DWORD" ? value_type::kDword : value_type::kDwordBigEndian;
        return value;
    }
    if (type == u"REG_QWORD") {
        uint64_t number = data.Unsigned(std::numeric_limits<uint64_t>::max());
        RegistryValue value{value_type::kQword, {}};
        // Bytes are stored least significant first: 0x0102 becomes 02 01 00 00 00 00 00 00.
        for (int i = 0; i < 8; ++i) {
            value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        }
        return value;
    }
    if (type == u"REG_BINARY" || type == u"REG_NONE") {
        return {type == u"REG_BINARY" ? value_type::kBinary : value_type::kNone, data.HexBytes()};
    }
    // The message lists each type accepted above.
    field["type"].Fail("unknown value type " + Quoted(ToUtf8(type)) +
                       " (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                       "REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY, REG_NONE)");
}

// Each top-level name is a full key path such as "HKLM\Software\X"; the text before the first
// backslash names the root key.
void LoadRegistry(const JsonField& root, MachineRegistry& registry) {
    for (const auto& [name, keyField] : root.Entries()) {
        std::u16string fullPath = WideText(name);
        size_t separator = fullPath.find(u'\\');
        std::optional<RootKey> rootKey =
            MachineRegistry::ParseRoot(std::u16string_view(fullPath).substr(0, separator));
        if (!rootKey) {
            keyField.Fail(
                "the key must start with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                "HKEY_CLASSES_ROOT or HKEY_USERS (or HKLM, HKCU, HKCR, HKU)");
        }
        // Without a backslash, as in "HKCU", the whole name is the root and the path is empty, so
        // the values go on the root key itself.
        std::u16string path =
            separator == std::u16string::npos ? u"" : fullPath.substr(separator + 1);
        if (!keyField.value().is_object()) {
            keyField.Fail("expected an object of values");
        }
        // The key is created before its values, so an empty object still makes the key exist.
        registry.CreateKey(*rootKey, path);
        for (const auto& [valueName, valueField] : keyField.Entries()) {
            registry.SetValue(*rootKey, path, WideText(valueName), ParseValue(valueField));
        }
    }
}

// Entries are appended in file order.
void LoadPrograms(const JsonField& root, std::vector<ProgramEntry>& programs) {
    for (size_t i = 0; i < root.Array().size(); ++i) {
        JsonField item = root.At(i);
        item.Object({"image", "arguments", "exitCode", "startError", "effects", "comment"});
        ProgramEntry entry;
        entry.image = item["image"].Text();
        if (item.Has("arguments")) {
            entry.arguments = item["arguments"].Text();
        }
        if (item.Has("exitCode")) {
            // Negative exit codes are accepted and cast, so -1 is stored as 0xFFFFFFFF.
            entry.exitCode = static_cast<uint32_t>(
                item["exitCode"].Integer(std::numeric_limits<int32_t>::min(), 0xFFFFFFFF));
        }
        if (item.Has("startError")) {
            // The range starts at 1, so a file cannot give success as a start error.
            entry.startError = static_cast<Status>(item["startError"].Integer(1, 0xFFFFFFFF));
        }
        if (item.Has("effects")) {
            entry.effects = LoadProgramEffects(item["effects"]);
        }
        programs.push_back(std::move(entry));
    }
}

// Written by the program (the security it gave its folders), read back by the next run.
void LoadDriveSecurity(const JsonField& root, Drive& drive) {
    // Windows paths become map keys exactly as written, with no change of case.
    for (const auto& [path, sddl] : root.Entries()) {
        drive.security[WideText(path)] = sddl.Text();
    }
}

// The JSON files of the folder, each with its loader and the most bytes it reads, in the order
// they are read; machine.json, the one required, is read before the run, the others when the
// run first uses them.
struct FileLoader {
    const char* name;
    size_t limit;
    // Also the bit that the file occupies in machine.unread.
    std::optional<MachineFile> part;  // none: machine.json
    void (*load)(const JsonField& root, const FolderFiles& folder, Machine& machine);
};

// Table order is read order; the names also form the folder's own files for Confine and for
// MachineFileNames.
const FileLoader kLoaders[] = {
    {"machine.json", kJsonFileLimit, std::nullopt,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadIdentity(root, machine.identity);
     }},
    {"registry.json", kLargeJsonFileLimit, MachineFile::Registry,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadRegistry(root, machine.registry);
     }},
    {"programs.json", kJsonFileLimit, MachineFile::Programs,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadPrograms(root, machine.programs);
     }},
    {"agent.json", kJsonFileLimit, MachineFile::Agent,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadAgentFile(root, machine.agent);
     }},
    {"drive-security.json", kJsonFileLimit, MachineFile::DriveSecurity,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadDriveSecurity(root, machine.drive);
     }},
    {"agent-extension.json", kJsonFileLimit, MachineFile::AgentExtension,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadAgentExtensionFile(root, machine.agentExtension);
     }},
    {"heci.json", kJsonFileLimit, MachineFile::Heci,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadManagementEngine(root, machine.managementEngine);
     }},
    {"wmi.json", kLargeJsonFileLimit, MachineFile::Wmi,
     [](const JsonField& root, const FolderFiles& folder, Machine& machine) {
         LoadWmiFile(root, folder, machine.wmi);
     }},
    {"clock.json", kJsonFileLimit, MachineFile::Clock,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadClockFile(root, machine.clock);
     }},
    {"bmapi.json", kJsonFileLimit, MachineFile::Bmapi,
     [](const JsonField& root, const FolderFiles& folder, Machine& machine) {
         LoadBmapiFile(root, folder, machine.bmapi);
     }},
    {"named-objects.json", kJsonFileLimit, MachineFile::NamedObjects,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadNamedObjectsFile(root, machine.namedObjects);
     }},
    {"services.json", kJsonFileLimit, MachineFile::Services,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadServicesFile(root, machine.serviceManager);
     }},
    {"products.json", kJsonFileLimit, MachineFile::Products,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadProductsFile(root, machine.products);
     }},
    {"files-in-use.json", kJsonFileLimit, MachineFile::FilesInUse,
     [](const JsonField& root, const FolderFiles&, Machine& machine) {
         LoadFilesInUseFile(root, machine.drive);
     }},
};

void Load(const FileLoader& loader, const FolderFiles& folder, Machine& machine) {
    std::optional<JsonFile> file;
    // Only machine.json is required; any other file that is absent leaves its part of the machine
    // at the defaults.
    if (!loader.part) {
        file = ReadJsonFile(folder, loader.name, loader.limit);
    } else {
        file = ReadJsonFileIfPresent(folder, loader.name, loader.limit);
    }
    if (file) {
        loader.load(file->Root(), folder, machine);
    }
}

// Gives the same bit that Machine::Use tests; Clock, seventh after Registry, gives 0x80.
uint32_t Bit(MachineFile part) { return uint32_t{1} << static_cast<uint32_t>(part); }

// A file refused at its first use ends the run as a folder refused before it: what the run
// reported so far is in the folder already, as after a kill.
void ReadAtFirstUse(Machine& machine, MachineFile part) {
    // The bit is cleared before loading, so a later Use of the same part never reads the file
    // again.
    machine.unread.files &= ~Bit(part);
    for (const FileLoader& loader : kLoaders) {
        // Only the loader for the requested part runs; return ends the search once it has loaded.
        if (loader.part != part) {
            continue;
        }
        std::string refusal;
        try {
            Load(loader, *machine.folder, machine);
            return;
        } catch (const MachineFolderError& e) {
            // A MachineFolderError's message is used as it stands; any other exception's message
            // gets the file path in front, with each piece cut to 2 * kExcerptLimit.
            refusal = e.what();
        } catch (const std::exception& e) {
            refusal = Excerpt(machine.folder->PathOf(loader.name).string(), 2 * kExcerptLimit) +
                      ": " + Excerpt(e.what(), 2 * kExcerptLimit);
        }
        std::fprintf(stderr, "orbhelm: machine folder refused: %s\n", refusal.c_str());
        // std::_Exit ends the process at once, running no destructors and no atexit handlers.
        std::_Exit(kMachineFolderRefused);
    }
}

enum class Reading { AllNow, AtFirstUse };

void ReadFolder(std::shared_ptr<FolderFiles> folder, Machine& machine, Reading reading) {
    folder->RemoveTemporaryFiles();
    // The outbox folder counts as one of the folder's own files alongside every loader's file
    // name.
    std::set<std::string> ownFiles = {std::string(kOutboxFolder)};
    for (const FileLoader& loader : kLoaders) {
        ownFiles.emplace(loader.name);
    }
    folder->Confine({kDriveFolder, kStorageFolder}, std::move(ownFiles));
    for (const FileLoader& loader : kLoaders) {
        // With AllNow every file loads in table order; with AtFirstUse only machine.json does.
        if (reading == Reading::AllNow || !loader.part) {
            Load(loader, *folder, machine);
        } else {
            machine.unread.files |= Bit(*loader.part);
        }
    }
    // Set in both modes; after AllNow no bit is set, so it is never called.
    machine.unread.read = ReadAtFirstUse;
    // The program reaches the drive by any path: no link in it may lead out.
    folder->CheckFolderIfPresent("drive");
    folder->CheckFolderIfPresent("drive/C");
    folder->CheckLinksBelow(kDriveFolder);
    // The drive, the agent extension and the outbox all share the one FolderFiles, each reaching
    // it under its own subfolder.
    machine.drive.files = folder;
    machine.drive.tree = kDriveFolder;
    folder->CheckFolderIfPresent(kStorageFolder);
    folder->CheckLinksBelow(kStorageFolder);
    machine.agentExtension.files = folder;
    machine.agentExtension.folder = kStorageFolder;
    machine.outbox = Outbox(folder);
    // The folder is moved last because the lines above still use it.
    machine.folder = std::move(folder);
}

}  // namespace

// Reads every file before returning.
void LoadMachineFolder(std::shared_ptr<FolderFiles> folder, Machine& machine) {
    ReadFolder(std::move(folder), machine, Reading::AllNow);
}

// Reads only machine.json now; the other files wait until Machine::Use is called for their part.
void OpenMachineFolder(std::shared_ptr<FolderFiles> folder, Machine& machine) {
    ReadFolder(std::move(folder), machine, Reading::AtFirstUse);
}

void LoadMachineFolder(const std::filesystem::path& folder, Machine& machine) {
    LoadMachineFolder(FolderFiles::Open(folder), machine);
}

// Parses the given text instead of reading the file and applies that file's loader on top of the
// machine's current state, with no byte limit; the folder's path for the name is used in parse
// errors. Returns false for a name that is not in kLoaders.
bool LoadMachineFile(const FolderFiles& folder, std::string_view name, std::string_view text,
                     Machine& machine) {
    for (const FileLoader& loader : kLoaders) {
        if (name == loader.name) {
            JsonFile file{folder.PathOf(name), ParseJson(text, folder.PathOf(name))};
            loader.load(file.Root(), folder, machine);
            return true;
        }
    }
    return false;
}

// The names are returned in table order, with machine.json first.
std::vector<std::string_view> MachineFileNames() {
    std::vector<std::string_view> names;
    for (const FileLoader& loader : kLoaders) {
        names.push_back(loader.name);
    }
    return names;
}

void SaveMachineFolder(Machine& machine) {
    // A machine built in code has no folder and writes nothing.
    if (!machine.folder) {
        return;
    }
    const FolderFiles& folder = *machine.folder;
    if (machine.wmi.changed) {
        SaveWmiFile(folder, machine.wmi);
    }
    // Each part below has its flag cleared only after its save returns; a save that throws stops
    // the saves after it and leaves its own flag set.
    if (machine.bmapi.changed) {
        SaveBmapiFile(folder, machine.bmapi);
        machine.bmapi.changed = false;
    }
    if (machine.namedObjects.changed) {
        SaveNamedObjectsFile(folder, machine.namedObjects);
        machine.namedObjects.changed = false;
    }
    if (machine.serviceManager.changed) {
        SaveServicesFile(folder, machine.serviceManager);
        machine.serviceManager.changed = false;
    }
    if (machine.products.changed) {
        SaveProductsFile(folder, machine.products);
        machine.products.changed = false;
    }
}

// Unlike a refused read, a failed write-back does not end the process: it prints the error to
// stderr and returns false.
bool SaveBeforeReporting(Machine& machine) {
    try {
        SaveMachineFolder(machine);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbhelm: machine folder not written back: %s\n", e.what());
        return false;
    }
}

}  // namespace orbhelm::platform::host
