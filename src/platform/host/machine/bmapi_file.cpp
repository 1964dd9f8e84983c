/*
 * Reads bmapi.json into a BroadcomLibrary: its presence, version, the statuses of its own calls,
 * and a list of adapters. Each adapter's ASF table and configuration come either from hex text or
 * from a file in the machine folder. SaveBmapiFile reads the JSON again and patches only what the
 * run changed, matching adapters to array entries by index. The same index matching is used when
 * named-objects.json is loaded into NamedObjects and its events' states are saved back.
 */
#include "platform/host/machine/bmapi_file.h"

#include <set>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// Fills the configuration from the end of the given bytes up to "configLength", and is trimmed off
// again when the configuration is saved as hex.
constexpr uint8_t kErasedByte = 0xFF;  // the configuration area beyond what the file gives

struct CallName {
    const char* name;
    BmapiCall call;
    bool perAdapter;
};

// Maps each JSON key to its call; perAdapter decides whether the key belongs in the top-level
// "statuses" (false) or in an adapter's "statuses" (true).
constexpr CallName kCalls[] = {
    {"BmapiGetVersion", BmapiCall::GetVersion, false},
    {"BmapiUninitialize", BmapiCall::Uninitialize, false},
    {"BmapiInitializeEx", BmapiCall::InitializeEx, false},
    {"BmapiGetNumPhyNicEx", BmapiCall::GetNumPhyNicEx, false},
    {"BmapiGetAllPhyNicHandles", BmapiCall::GetAllPhyNicHandles, false},
    {"BmapiGetPhyNic", BmapiCall::GetPhyNic, true},
    {"BmapiGetASFTable", BmapiCall::GetAsfTable, true},
    {"asfTableWrite", BmapiCall::SetAsfTable, true},
    {"capabilities", BmapiCall::GetCapabilities, true},
    {"firmwareState", BmapiCall::GetFirmwareState, true},
    {"firmwareSwitch", BmapiCall::SetFirmwareState, true},
    {"control", BmapiCall::Control, true},
    {"BmapiGetMgmtConfigLength", BmapiCall::GetMgmtConfigLength, true},
    {"BmapiGetMgmtConfig", BmapiCall::GetMgmtConfig, true},
    {"BmapiSetMgmtConfig", BmapiCall::SetMgmtConfig, true},
};

// Each key must name a call on the matching side, and its value must be an integer or a non-empty
// array of integers in 0–0xFFFFFFFF. For example, "BmapiGetPhyNic": [5, 0] makes the first call
// answer 5 and every later call answer 0, through BmapiStatuses::Next.
BmapiStatuses StatusesOf(const JsonField& field, bool perAdapter) {
    BmapiStatuses statuses;
    for (const auto& [name, status] : field.Entries()) {
        const CallName* found = nullptr;
        for (const CallName& candidate : kCalls) {
            if (name == candidate.name && candidate.perAdapter == perAdapter) {
                found = &candidate;
            }
        }
        if (found == nullptr) {
            status.Fail(perAdapter
                            ? "not a call on an adapter (see docs/machine-folder.md)"
                            : "not a call of the library itself (see docs/machine-folder.md)");
        }
        // Creates the call's empty list on first use; the statuses of this entry are appended to
        // it.
        std::vector<uint32_t>& turns = statuses.byCall[found->call];
        if (status.value().is_array()) {
            for (size_t i = 0; i < status.Array().size(); ++i) {
                turns.push_back(static_cast<uint32_t>(status.At(i).Integer(0, 0xFFFFFFFF)));
            }
        } else if (status.value().is_number_integer()) {
            turns.push_back(static_cast<uint32_t>(status.Integer(0, 0xFFFFFFFF)));
        }
        // A value that is neither an integer nor an array, and an empty array, both leave no
        // statuses and are refused here.
        if (turns.empty()) {
            status.Fail("expected a status or a list of statuses, one for each call in turn");
        }
    }
    return statuses;
}

// "7.10.3": `count` numbers from 0 to 4294967295.
template <size_t count>
std::array<uint32_t, count> Numbers(const JsonField& field) {
    std::u16string text = field.Text();
    std::array<uint32_t, count> numbers{};
    size_t part = 0;
    size_t digits = 0;
    for (char16_t c : text) {
        if (c == u'.' && digits > 0 && part + 1 < count) {
            ++part;
            digits = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 9) {
            numbers[part] = numbers[part] * 10 + (c - u'0');
            ++digits;
        } else {
            field.Fail("expected " + std::to_string(count) + " numbers joined by dots");
        }
    }
    // Too few parts, or a trailing dot that leaves the last part without digits, fails as well.
    if (part + 1 != count || digits == 0) {
        field.Fail("expected " + std::to_string(count) + " numbers joined by dots");
    }
    return numbers;
}

// A text of the NIC record: printable ASCII that leaves its terminator inside its field.
std::string RecordText(const JsonField& field) {
    constexpr size_t kMaximum = 127;
    std::u16string text = field.Text();
    if (text.size() > kMaximum) {
        field.Fail("longer than " + std::to_string(kMaximum) + " characters");
    }
    std::string bytes;
    for (char16_t c : text) {
        // Only 0x20–0x7E is allowed, so each character becomes exactly one byte of the record
        // text.
        if (c < 0x20 || c > 0x7E) {
            field.Fail("expected printable ASCII text");
        }
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

// Hexadecimal text, or { "file": "name" } inside the machine folder; the file's name is kept
// for the write-back.
std::vector<uint8_t> Bytes(const JsonField& field, const FolderFiles& folder,
                           std::optional<std::string>& file) {
    // A string is hex text. Otherwise the field must be an object holding only "file"; that name
    // is stored in `file` so that SaveBmapiFile writes the bytes back to the same file.
    if (field.value().is_string()) {
        return field.HexBytes();
    }
    field.Object({"file"});
    std::vector<uint8_t> bytes = ReadBytesFile(field, folder);
    file = field["file"].value().get<std::string>();
    return bytes;
}

BroadcomAdapter AdapterOf(const JsonField& field, const FolderFiles& folder, size_t index) {
    field.Object({"handle", "nicType", "flags", "name", "asfText", "driverLoaded", "driverVersion",
                  "capabilities", "firmwareEnabled", "asfTable", "configLength", "config",
                  "statuses", "comment"});
    BroadcomAdapter adapter;
    // Without "handle", the adapter at index i gets i + 1. An explicit handle 2 on the first
    // adapter therefore clashes with the default of the second, and LoadBmapiFile reports that
    // clash.
    adapter.handle = field.Has("handle")
                         ? static_cast<uint32_t>(field["handle"].Integer(1, 0xFFFFFFFF))
                         : static_cast<uint32_t>(index + 1);
    // Overwrites the target only when the key is present, so absent keys keep BroadcomAdapter's
    // defaults, such as nicType 2.
    auto word = [&field](const char* name, uint32_t& target) {
        if (field.Has(name)) {
            target = static_cast<uint32_t>(field[name].Integer(0, 0xFFFFFFFF));
        }
    };
    word("nicType", adapter.nicType);
    word("flags", adapter.flags);
    word("capabilities", adapter.capabilities);
    if (field.Has("name")) {
        adapter.name = RecordText(field["name"]);
    }
    if (field.Has("asfText")) {
        adapter.asfText = RecordText(field["asfText"]);
    }
    if (field.Has("driverLoaded")) {
        adapter.driverLoaded = field["driverLoaded"].Bool();
    }
    if (field.Has("driverVersion")) {
        adapter.driverVersion = Numbers<4>(field["driverVersion"]);
    }
    if (field.Has("firmwareEnabled")) {
        adapter.firmwareEnabled = field["firmwareEnabled"].Bool();
    }
    if (field.Has("asfTable")) {
        std::vector<uint8_t> table = Bytes(field["asfTable"], folder, adapter.asfTableFile);
        // A shorter table fills only the start of the 1604-byte array; the rest keeps its zeros.
        if (table.size() > kBmapiAsfTableSize) {
            field["asfTable"].Fail("longer than the 1604 bytes of an ASF table");
        }
        std::copy(table.begin(), table.end(), adapter.asfTable.begin());
    }
    // The configuration is read before "configLength" so that the length can be checked against
    // it.
    if (field.Has("config")) {
        adapter.config = Bytes(field["config"], folder, adapter.configFile);
    }
    if (field.Has("configLength")) {
        // The length may be at most kBytesFileLimit and never below the given bytes. For example,
        // config "01 02" with configLength 4 becomes 01 02 FF FF; without the key, the
        // configuration is exactly as long as given.
        auto length = static_cast<size_t>(field["configLength"].Unsigned(kBytesFileLimit));
        if (length < adapter.config.size()) {
            field["configLength"].Fail("shorter than the configuration given");
        }
        adapter.config.resize(length, kErasedByte);
    }
    if (field.Has("statuses")) {
        adapter.statuses = StatusesOf(field["statuses"], true);
    }
    return adapter;
}

// Lower-case digit pairs joined by single blanks: {0x0A, 0xFF} gives "0a ff", and no bytes give
// "".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Without the bytes that the loader fills in by itself.
std::vector<uint8_t> WithoutTrailing(std::vector<uint8_t> bytes, uint8_t filler) {
    while (!bytes.empty() && bytes.back() == filler) {
        bytes.pop_back();
    }
    return bytes;
}

}  // namespace

void LoadBmapiFile(const JsonField& root, const FolderFiles& folder, BroadcomLibrary& library) {
    root.Object({"present", "version", "statuses", "adapters", "comment"});
    // A missing "present" means the library is there; only an explicit false removes it.
    library.present = !root.Has("present") || root["present"].Bool();
    if (root.Has("version")) {
        library.version = Numbers<3>(root["version"]);
    }
    if (root.Has("statuses")) {
        library.statuses = StatusesOf(root["statuses"], false);
    }
    // Cleared first so that a second load replaces the adapters instead of adding to them.
    library.adapters.clear();
    if (root.Has("adapters")) {
        JsonField list = root["adapters"];
        std::set<uint32_t> handles;
        for (size_t i = 0; i < list.Array().size(); ++i) {
            BroadcomAdapter adapter = AdapterOf(list.At(i), folder, i);
            // std::set::insert reports false for a handle already taken by an earlier adapter.
            if (!handles.insert(adapter.handle).second) {
                list.At(i).Fail("the handle " + std::to_string(adapter.handle) + " is given twice");
            }
            library.adapters.push_back(std::move(adapter));
        }
    }
}

void SaveBmapiFile(const FolderFiles& folder, const BroadcomLibrary& library) {
    // The file is read again, so keys this code never touches, such as "comment", survive.
    // adapters[i] is written into entry i, which matches because LoadBmapiFile pushes adapters in
    // array order.
    json document = ReadJsonFile(folder, "bmapi.json", kJsonFileLimit).document;
    for (size_t i = 0; i < library.adapters.size(); ++i) {
        const BroadcomAdapter& adapter = library.adapters[i];
        json& entry = document["adapters"][i];
        if (adapter.asfTableWritten) {
            if (adapter.asfTableFile) {
                // A table named by a file is written whole, all 1604 bytes, with nothing trimmed.
                folder.Replace(*adapter.asfTableFile, AsText(adapter.asfTable));
            } else {
                // Trailing zeros are left out because loading refills the table with zeros.
                entry["asfTable"] = Hex(WithoutTrailing(adapter.asfTable, 0));
            }
        }
        if (adapter.configWritten) {
            if (adapter.configFile) {
                folder.Replace(*adapter.configFile, AsText(adapter.config));
            } else {
                // An existing "configLength" is kept. Otherwise the full size is written, so the
                // trimmed FF bytes come back on the next load.
                if (!entry.contains("configLength")) {
                    entry["configLength"] = adapter.config.size();
                }
                entry["config"] = Hex(WithoutTrailing(adapter.config, kErasedByte));
            }
        }
        if (adapter.firmwareSwitched) {
            entry["firmwareEnabled"] = adapter.firmwareEnabled;
        }
    }
    WriteJsonFile(folder, "bmapi.json", document);
}

namespace {

// Each name must be non-empty and appear once; try_emplace refuses a second entry with the same
// name. Without "held", the fact keeps its default.
void LoadNamedMutexes(const JsonField& list, std::map<std::u16string, NamedMutexFact>& mutexes) {
    for (size_t i = 0; i < list.Array().size(); ++i) {
        JsonField item = list.At(i);
        item.Object({"name", "held", "comment"});
        std::u16string name = item["name"].Text();
        if (name.empty()) {
            item["name"].Fail("expected a name");
        }
        NamedMutexFact mutex;
        if (item.Has("held")) {
            mutex.heldByAnotherProgram = item["held"].Bool();
        }
        if (!mutexes.try_emplace(name, mutex).second) {
            item["name"].Fail("the mutex \"" + ToUtf8(name) + "\" is listed twice");
        }
    }
}

}  // namespace

void LoadNamedObjectsFile(const JsonField& root, NamedObjects& objects) {
    root.Object({"events", "mutexes", "comment"});
    // Both lists are cleared even when their keys are missing, so an absent key means no objects
    // of that kind.
    objects.events.clear();
    objects.mutexes.clear();
    if (root.Has("mutexes")) {
        LoadNamedMutexes(root["mutexes"], objects.mutexes);
    }
    if (!root.Has("events")) {
        return;
    }
    JsonField list = root["events"];
    for (size_t i = 0; i < list.Array().size(); ++i) {
        JsonField item = list.At(i);
        item.Object({"name", "signalled", "comment"});
        NamedEventFact event{item["name"].Text()};
        if (event.name.empty()) {
            item["name"].Fail("expected a name");
        }
        // Each new name is compared with every event already loaded, so a repeated name is
        // reported at its second occurrence.
        for (const NamedEventFact& listed : objects.events) {
            if (listed.name == event.name) {
                item["name"].Fail("the event \"" + ToUtf8(event.name) + "\" is listed twice");
            }
        }
        if (item.Has("signalled")) {
            event.signalled = item["signalled"].Bool();
        }
        objects.events.push_back(std::move(event));
    }
}

void SaveNamedObjectsFile(const FolderFiles& folder, const NamedObjects& objects) {
    json document = ReadJsonFile(folder, "named-objects.json", kJsonFileLimit).document;
    for (size_t i = 0; i < objects.events.size(); ++i) {
        // Only events the run set at least once are written, by the index they were loaded at; the
        // others keep whatever the file said, including no "signalled" at all.
        if (objects.events[i].timesSet != 0) {
            document["events"][i]["signalled"] = objects.events[i].signalled;
        }
    }
    WriteJsonFile(folder, "named-objects.json", document);
}

}  // namespace orbhelm::platform::host
